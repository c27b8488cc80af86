#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace tallyra::localserver {

// Shuts the server's end of the request's connection, found by its two ports: the client reads no answer at all.
// For a server of httplib on this machine that answers `request` on `serverPort`.
void closeConnectionOf(const httplib::Request &request, int serverPort);

using Json = nlohmann::ordered_json;

namespace detail {
struct Answer;
} // namespace detail

// The pairs of a request's query, decoded as web servers read a form: "+" is a blank, "%XX" a byte, empty parts
// are skipped. The test server reads its requests with the same rule.
std::vector<std::pair<std::string, std::string>> formQuery(const std::string &raw);

// How much sample data a new store gets.
struct SampleSize {
    int products = 2000;
    int variationsPerProduct = 3;
    int customers = 300;
    int tables = 24;
    // Every n-th product has a picture on the server (a path under "storage/products/"); the others have a
    // placeholder or nothing. 0: no product has one.
    int pictureEvery = 10;
};

struct LocalServerOptions {
    // Holds "store.json". A missing store is made from sample data of `sample`'s size.
    std::filesystem::path dataFolder;
    std::string host = "127.0.0.1";
    // 0 takes any free port.
    int port = 0;
    SampleSize sample;
    // Every "/api/" call but the sign-in needs a bearer token the sign-in (or issueToken) gave out.
    bool requireToken = true;
    // Answers are compressed when the client accepts it, as web servers do.
    bool compressAnswers = true;
    // Seeds the failure rules that apply by chance, so a run can be repeated.
    std::uint64_t seed = 1;
};

// Shapes an answer can take. Each kind of answer has the shapes the register accepts; a shape a kind does not
// have is ignored.
enum class Shape {
    bareList,       // [...]
    dataList,       // {"data": [...]}
    nestedDataList, // {"data": {"data": [...]}} (halls and tables)
    namedList,      // {"pos_templates": [...]} (presets)
    dataSession,    // {"data": {...session}} (table sessions)
    bareSession,    // {...session}
    nestedSession,  // {"data": {"session": {...}}}
    dataNamedList,  // {"data": {"databases": [...]}} (tenant databases)
};

// How the document uploads ("/api/sell", "/api/sell-return", "/api/sell-payment") are answered. Every style stores
// the same: each new number once per tenant database; a number already held is a duplicate.
enum class UploadAnswer {
    // {"success", "msg", "results": [one item per document: "success", "ref_no", its index key, "msg"]}
    results,
    // {"success", "msg", "saved_ids": [...], "errors": {"<list>.<n>.<field>": [...]}}; 422 when nothing was saved
    savedIds,
    // {"success": true, "msg": <the batch message>}, naming no document
    batchMessage,
};

// A way to answer the requests a rule matches instead of the normal answer.
struct FailureRule {
    // Empty matches any method.
    std::string method;
    // An exact path, or a prefix ending in "*".
    std::string path;
    int status = 500;
    // The body to send: JSON, or a raw text with its content type. Neither: {"message": "Server Error"}.
    std::optional<Json> body;
    std::optional<std::string> rawBody;
    std::string contentType = "application/json";
    // Waits this long first (cut short when the server stops).
    std::chrono::milliseconds delay{0};
    // After the delay, answer as usual (a slow server rather than a failing one).
    bool answerNormally = false;
    // Changes the normal answer before it is sent (a wrong shape, a broken entry); implies answering normally.
    std::function<void(Json &answer)> editAnswer;
    // Sends the status line and headers, then closes the connection before the body.
    bool cutOffBody = false;
    // Closes the connection without a byte of an answer, as a link that drops would.
    bool dropConnection = false;
    // How many matching requests it applies to; -1 for all.
    int times = -1;
    // The request is handled first (what it sends is stored), then answered by the rule: a failure after saving.
    bool afterHandling = false;
    // Applies to every n-th matching request only.
    int every = 1;
    // Applies to a matching request with this chance, drawn from the server's seeded generator.
    double chance = 1.0;

    // Answers the requests to `path` with `status` and `body` (or {"message": "Server Error"}).
    static FailureRule answering(std::string path, int status, std::optional<Json> body = std::nullopt, int times = -1);
    // Changes the normal answer to the requests to `path`.
    static FailureRule editing(std::string path, std::function<void(Json &answer)> edit, int times = -1);
};

// Rejects an uploaded document: gets the path, the document and its position in the upload and gives the reason,
// or none to accept it.
using DocumentCheck =
    std::function<std::optional<std::string>(const std::string &path, const Json &document, std::size_t position)>;

// One request as the server received it.
struct ReceivedRequest {
    std::string method;
    std::string path;
    std::string rawQuery;
    // Decoded query parameters in the order they were sent.
    std::vector<std::pair<std::string, std::string>> query;
    std::string authorization;
    std::string body;
    std::chrono::system_clock::time_point receivedAt;
    // The answer sent back; none when the connection was cut before it.
    std::optional<int> answerStatus;
    std::string answerBody;

    std::optional<std::string> queryValue(const std::string &key) const;
};

// A server on this machine that speaks the register's server API from a store of its own: sign-in, the
// master-data pulls (catalogue, modifier groups, stock, price lists, presets, customers, settings with rights,
// card types, halls, tables, coupons), product pictures, shared table sessions with versions and conflicts, the
// tenant databases of the fiscal years and the uploads of invoices, refunds and receipts (under
// store["uploads"]).
// Its store is "store.json" in the data folder, written after every change, so what the register sent can be
// read after a run. Requests are served on threads of its own; every member may be called from any thread.
class LocalServer {
public:
    static constexpr const char *storeFileName = "store.json";

    explicit LocalServer(LocalServerOptions options);
    ~LocalServer();
    LocalServer(const LocalServer &) = delete;
    LocalServer &operator=(const LocalServer &) = delete;

    int port() const { return m_port; }
    // "http://<host>:<port>/", ready to be the register's base address.
    std::string baseUrl() const;

    // Rules are tried in the order they were added; the first that matches applies.
    void failWith(FailureRule rule);
    void clearFailures();
    // The shape of one kind of answer, named by its path ("/api/tables", "/api/table-sessions", ...).
    void setShape(const std::string &path, Shape shape);
    // How the document uploads are answered (results by default).
    void setUploadAnswer(UploadAnswer style);
    // Rejects the uploaded documents the check gives a reason for; a rejected document is not stored.
    void setDocumentCheck(DocumentCheck check);

    // A copy of the whole store.
    Json store() const;
    // Changes the store under the server's lock, then writes it.
    void updateStore(const std::function<void(Json &store)> &change);
    std::filesystem::path storePath() const;
    // Writes the store now when a change is still waiting to be written.
    void flush();
    // A bearer token for the user, as a sign-in would give.
    std::string issueToken(std::int64_t userId = 1);

    std::vector<ReceivedRequest> requests() const;
    std::size_t requestCount() const;
    void clearRequests();

    // Serves the same API on another server as well (for example one with TLS).
    void installRoutes(httplib::Server &server);
    // Stops listening, cuts short every waiting answer and writes the store; called by the destructor.
    void stop();

    // A new store of the given size, as a fresh data folder gets it.
    static Json sampleStore(const SampleSize &size);

private:
    void handle(const httplib::Request &request, httplib::Response &response);
    detail::Answer route(const httplib::Request &request, const ReceivedRequest &received);
    std::optional<FailureRule> takeFailure(const std::string &method, const std::string &path);
    detail::Answer routeSafely(const httplib::Request &request, const ReceivedRequest &received);
    void recordAnswer(std::pair<std::uint64_t, std::size_t> request, std::optional<int> status,
                      const std::string &body);
    Shape shapeOf(const std::string &path, Shape fallback) const;
    void waitUnlessStopped(std::chrono::milliseconds delay);
    void markChanged();
    void writerLoop();
    void writeStore();

    LocalServerOptions m_options;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;

    mutable std::mutex m_mutex;
    std::condition_variable m_stopped;
    bool m_stopping = false;
    Json m_store;
    // Answers of the large reads, kept until the store changes.
    std::map<std::string, std::string> m_answerCache;
    std::map<std::string, std::string> m_pictureCache;
    std::vector<FailureRule> m_failures;
    std::vector<int> m_failureMatches; // per rule, the matching requests seen
    std::mt19937_64 m_random;
    UploadAnswer m_uploadAnswer = UploadAnswer::results;
    DocumentCheck m_documentCheck;
    std::map<std::string, Shape> m_shapes;
    std::vector<ReceivedRequest> m_requests;
    std::uint64_t m_requestsCleared = 0; // so an answer is never recorded on a request of a cleared list
    std::int64_t m_lastMillis = 0;

    // The store is written on a thread of its own, so requests never wait for the disk.
    std::mutex m_writeMutex;
    std::condition_variable m_writeWanted;
    bool m_dirty = false;
    bool m_writerStopping = false;
    std::thread m_writer;
    std::mutex m_fileMutex;
};

} // namespace tallyra::localserver
