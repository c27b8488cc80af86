/*
 * Runs the HTTP service against a scripted server on this machine and checks both sides: what the
 * server recorded and what the caller got back. Most tests register routes, build a service
 * through the fixture and run a coroutine to its end with runTask. Failures are compared after
 * getClientException has turned the exception into a NetworkExceptions value, where an empty
 * optional stands for success. The recorded requests accumulate for the life of a server, so
 * counts and indexes in a test include its earlier calls.
 */
#include "core/network/http_service.h"

#include "core/network/http_error.h"
#include "core/network/network_exceptions.h"
#include "support/task_runner.h"
#include "support/test_server.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTimer>

#include <zlib.h>

#include <memory>
#include <set>

using namespace tallyra;
using namespace std::chrono_literals;
using tallyra::test::RecordedRequest;
using tallyra::test::runTask;
using tallyra::test::ScriptedResponse;
using tallyra::test::TestServer;

namespace {

// The parameters are taken by value so that they live in the coroutine frame; references to a
// caller's temporaries could dangle once the coroutine is suspended.
QCoro::Task<HttpResponse> call(HttpClient client, QByteArray method, QString path, QueryParameters query = {},
                               std::optional<Json> body = std::nullopt) {
    auto request = client.send(method, path, query, body);
    co_return co_await std::move(request);
}

// What a repository would return for the call: the mapped failure, or nothing when the call succeeded.
QCoro::Task<std::optional<NetworkExceptions>> failureOf(HttpClient client, QByteArray method, QString path,
                                                        std::optional<Json> body = std::nullopt) {
    // Creating the request and awaiting it both sit inside the try, so a failure at either point
    // is mapped the same way.
    try {
        auto request = client.send(method, path, {}, body);
        co_await std::move(request);
    } catch (...) {
        co_return NetworkExceptions::getClientException(std::current_exception());
    }
    co_return std::nullopt;
}

// A gzip stream of `size` zero bytes, made piece by piece so the inflated form is never held.
std::string gzippedZeros(std::size_t size) {
    z_stream stream{};
    // The 15 + 16 asks zlib for its largest window with a gzip wrapper, matching the
    // Content-Encoding under which the stream is sent.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    std::vector<unsigned char> zeros(1 << 20, 0);
    std::vector<unsigned char> out(1 << 16);
    std::string result;
    std::size_t left = size;
    int flush = Z_NO_FLUSH;
    do {
        const std::size_t piece = std::min(left, zeros.size());
        left -= piece;
        // Only the last piece may carry Z_FINISH. With 300 MiB and pieces of 1 MiB that is round
        // 300; a size of zero still runs one round and gives a complete, empty stream.
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = zeros.data();
        stream.avail_in = uInt(piece);
        // A completely filled output buffer means deflate may hold more, so it is called again
        // with the same flush mode until it leaves room. Moving on earlier would overwrite input
        // that is not yet consumed.
        do {
            stream.next_out = out.data();
            stream.avail_out = uInt(out.size());
            deflate(&stream, flush);
            result.append(reinterpret_cast<const char *>(out.data()), out.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&stream);
    return result;
}

// Lets the system pick a free port, then closes the listener and returns the number, so that a
// connection to it finds nobody listening.
int refusedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    return port;
}

// The address goes through the setter and is normalised there, while the exempt hosts are assigned
// exactly as given, without the lower-casing that loading a file does. The TLS test relies on this
// to pass a host in mixed case.
DeploymentSettings settingsFor(const QString &baseUrl, QStringList exemptHosts = {}) {
    DeploymentSettings settings;
    settings.setServerBaseUrl(baseUrl);
    settings.certificateExemptHosts = std::move(exemptHosts);
    return settings;
}

// Holds one scripted server and at most one current service for a test. The service is declared
// last and therefore destroyed first, while the server and the token it reads through the fixture
// still exist.
class HttpServiceTest : public ::testing::Test {
protected:
    // Each call replaces the service and destroys the one before, so a reference from an earlier
    // call must not be used afterwards. The token source reads the fixture's member at the time it
    // is called, which lets a test change the token between requests.
    HttpService &service(HttpTimeouts timeouts = {}) {
        m_service = std::make_unique<HttpService>(
            settingsFor(server.baseUrl()), [this] { return token; }, timeouts);
        return *m_service;
    }

    // Gives the mapped failure, or nothing when the call succeeded. If the task itself did not
    // finish, a placeholder error is returned instead of reading an empty value, so a test that
    // expects success does not pass by accident.
    std::optional<NetworkExceptions> failure(const HttpService &http, const char *method, const char *path) {
        auto outcome = runTask(failureOf(http.client(true), method, path), std::chrono::seconds(120));
        EXPECT_TRUE(outcome.ok()) << outcome.error.value_or("timed out");
        return outcome.ok() ? *outcome.value : NetworkExceptions::defaultError(QStringLiteral("task failed"));
    }

    TestServer server;
    QString token;

private:
    std::unique_ptr<HttpService> m_service;
};

} // namespace

TEST_F(HttpServiceTest, sendsJsonHeadersAndTheTokenOnlyWhenAskedForAndNotEmpty) {
    server.route("GET", "/api/ping", ScriptedResponse::json(200, Json{{"ok", true}}));
    HttpService &http = service();

    // The calls differ in the client's flag and in the token: asked for and present, not asked
    // for, asked for but empty, then asked for with a new value.
    token = QStringLiteral("abc");
    ASSERT_TRUE(runTask(call(http.client(true), "GET", QStringLiteral("/api/ping"))).ok());
    ASSERT_TRUE(runTask(call(http.client(false), "GET", QStringLiteral("/api/ping"))).ok());
    token.clear();
    ASSERT_TRUE(runTask(call(http.client(true), "GET", QStringLiteral("/api/ping"))).ok());
    // The token is read when each request starts.
    token = QStringLiteral("next");
    ASSERT_TRUE(runTask(call(http.client(true), "GET", QStringLiteral("/api/ping"))).ok());

    const auto requests = server.requests();
    // This must stop the test on a mismatch, because the lines below index four requests.
    ASSERT_EQ(requests.size(), 4u);
    for (const RecordedRequest &request : requests) {
        EXPECT_EQ(request.header("Accept"), "application/json");
        EXPECT_EQ(request.header("Content-Type"), "application/json");
    }
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer abc");
    EXPECT_FALSE(requests[1].hasHeader("Authorization"));
    EXPECT_FALSE(requests[2].hasHeader("Authorization"));
    EXPECT_EQ(requests[3].header("Authorization"), "Bearer next");
}

TEST_F(HttpServiceTest, sendsQueryInOrderAndBodyAsJson) {
    server.route("POST", "/api/items", ScriptedResponse::json(201, Json{{"id", 7}}));
    // The names are deliberately not in alphabetical order, the first value is full of characters
    // that have a meaning in an address, and the last value is a null string, which must still
    // arrive as a parameter with an empty value.
    const QueryParameters query{{QStringLiteral("z"), QStringLiteral("p+ss &=#?/%ü")},
                                {QStringLiteral("a"), QStringLiteral("x y")},
                                {QStringLiteral("device_id"), QString()}};
    auto outcome =
        runTask(call(service().client(true), "POST", QStringLiteral("/api/items"), query, Json{{"name", "Tea"}}));
    ASSERT_TRUE(outcome.ok()) << outcome.error.value_or("timed out");
    EXPECT_EQ(outcome.value->status, 201);
    EXPECT_EQ(outcome.value->body, (Json{{"id", 7}}));

    const auto request = server.requests().at(0);
    // A vector of pairs keeps the order, so sorting the parameters on the way would fail here; a
    // map would hide it.
    const std::vector<std::pair<std::string, std::string>> expected{
        {"z", "p+ss &=#?/%ü"}, {"a", "x y"}, {"device_id", ""}};
    EXPECT_EQ(request.query, expected);
    EXPECT_EQ(parseJson(request.body), (Json{{"name", "Tea"}}));
}

TEST_F(HttpServiceTest, decodesAnswersInThe200s) {
    server.route("GET", "/api/json", ScriptedResponse::json(200, Json{{"a", 1.5}}));
    server.route("GET", "/api/text", ScriptedResponse::text(200, "plain words"));
    // Declared as HTML but valid JSON: the body is parsed all the same.
    server.route("GET", "/api/undeclared", ScriptedResponse::text(200, R"({"a": 1})", "text/html"));
    server.route("GET", "/api/empty", ScriptedResponse::text(204, "", ""));
    HttpService &http = service();

    const auto body = [&](const char *path) {
        auto outcome = runTask(call(http.client(true), "GET", QString::fromLatin1(path)));
        EXPECT_TRUE(outcome.ok()) << path << ": " << outcome.error.value_or("timed out");
        return outcome.ok() ? outcome.value->body : Json("failed");
    };
    EXPECT_EQ(body("/api/json"), (Json{{"a", 1.5}}));
    EXPECT_EQ(body("/api/text"), Json("plain words"));
    EXPECT_EQ(body("/api/undeclared"), (Json{{"a", 1}}));
    // An empty body gives a null value, not an empty string or object.
    EXPECT_EQ(body("/api/empty"), Json());
}

TEST_F(HttpServiceTest, mapsErrorAnswersThroughTheirBodies) {
    // The message is the text the user-facing error must have. In the rows whose path ends in
    // huge-number it serves as the response body as well, since an unreadable body is expected to
    // be shown as it came.
    struct Row {
        const char *path;
        ScriptedResponse response;
        const char *message;
    };
    // The rows also fix which text wins. A 503 ignores the message in its body, and an empty
    // message is not replaced by msg. For 422, the messages of one field are joined by a comma and
    // the fields by a line break, so a with x and y and b with z give "x, y", then "z" on the next
    // line.
    const Row rows[] = {
        {"/401-empty", ScriptedResponse::json(401, Json::object()), "Unauthorised request"},
        {"/401-message", ScriptedResponse::json(401, Json{{"message", "X"}}), "X"},
        {"/404-html", ScriptedResponse::text(404, "<!DOCTYPE html><html><body>Not Found</body></html>", "text/html"),
         "Not found"},
        {"/418", ScriptedResponse::text(418, "", ""), "Received invalid status code: 418"},
        {"/503", ScriptedResponse::json(503, Json{{"message", "down"}}), "Service unavailable"},
        {"/500-no-body", ScriptedResponse::text(500, "", ""), "Internal Server Error"},
        {"/422-errors",
         ScriptedResponse::json(422, parseJson(std::string_view(R"({"errors":{"a":["x","y"],"b":"z"}})"))), "x, y\nz"},
        {"/422-empty-message", ScriptedResponse::json(422, Json{{"message", ""}, {"msg", "m"}}), "Validation error"},
        {"/400-data", ScriptedResponse::json(400, Json{{"data", {{"error", "e"}}}}), "e"},
        {"/500-broken-json", ScriptedResponse::text(500, R"({"message": )", "application/json"), R"({"message":)"},
        // A number beyond the range of a double makes the body unreadable, like any broken body; the status stays.
        {"/401-huge-number", ScriptedResponse::json(401, Json::object()), R"({"message":"X","code":1e400})"},
        {"/422-huge-number", ScriptedResponse::json(422, Json::object()), R"({"n":-1e400})"},
    };
    // Each row is copied because the body may be replaced. The number 1e400 does not fit a double,
    // so it has to be put in as raw text and cannot be built as a Json value.
    for (Row row : rows) {
        if (std::string_view(row.path).ends_with("huge-number"))
            row.response.body = row.message;
        server.route("GET", row.path, row.response);
    }
    HttpService &http = service();
    for (const Row &row : rows) {
        const auto error = failure(http, "GET", row.path);
        ASSERT_TRUE(error.has_value()) << row.path;
        EXPECT_EQ(error->errorMessage(), QString::fromUtf8(row.message)) << row.path;
    }
    // The mapped text alone does not show the status, so these two calls are made again and the
    // exception itself is inspected: it keeps the status and carries the unreadable body as a
    // string.
    for (const auto &[path, status] : {std::pair{"/401-huge-number", 401}, std::pair{"/422-huge-number", 422}}) {
        auto outcome = runTask(call(http.client(true), "GET", QString::fromLatin1(path)));
        try {
            std::rethrow_exception(outcome.exception);
        } catch (const HttpError &e) {
            ASSERT_TRUE(e.answer()) << path;
            EXPECT_EQ(e.answer()->status, status);
            EXPECT_TRUE(e.answer()->body.is_string()) << path;
        } catch (...) {
            ADD_FAILURE() << path << ": " << outcome.error.value_or("no error");
        }
    }
}

TEST_F(HttpServiceTest, refusedConnectionIsNoInternet) {
    // The service gets an empty token source although the client is asked to send a token, so a
    // missing source has to be tolerated.
    HttpService http(settingsFor(QStringLiteral("http://127.0.0.1:%1/").arg(refusedPort())), {});
    EXPECT_EQ(failure(http, "GET", "/api/ping"), NetworkExceptions::noInternetConnection());
}

TEST_F(HttpServiceTest, unansweredRequestTimesOut) {
    ScriptedResponse silent = ScriptedResponse::json(200, Json::object());
    // The answer would come after 60 seconds, far beyond the limits of one second but within the
    // 120 seconds the helper waits, so the time-out seen here is the service's own.
    silent.delay = 60s;
    server.route("GET", "/api/slow", silent);
    HttpService &http = service(HttpTimeouts{1s, 1s, 1s});
    EXPECT_EQ(failure(http, "GET", "/api/slow"), NetworkExceptions::requestTimeout());
}

TEST_F(HttpServiceTest, serverThatNeverAcceptsTimesOut) {
    // A listener whose backlog takes the connection but which never reads from it.
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    listener.pauseAccepting();
    HttpService http(settingsFor(QStringLiteral("http://127.0.0.1:%1/").arg(listener.serverPort())), {},
                     HttpTimeouts{1s, 1s, 1s});
    EXPECT_EQ(failure(http, "GET", "/api/ping"), NetworkExceptions::requestTimeout());
}

TEST_F(HttpServiceTest, missingServerAddressFailsWithItsOwnText) {
    // Default settings hold no address. The failure has to arrive through the awaited call like
    // any other, so that callers need no separate check.
    HttpService http(DeploymentSettings{}, {});
    EXPECT_EQ(failure(http, "GET", "/api/ping"),
              NetworkExceptions::defaultError(QStringLiteral("The server address is not set")));
}

TEST_F(HttpServiceTest, badAnswersMapWithoutThrowing) {
    ScriptedResponse html = ScriptedResponse::text(200, "<html><body>login page</body></html>", "application/json");
    ScriptedResponse invalid = ScriptedResponse::text(200, R"({"a": [1, 2)", "application/json");
    // Ten MiB of opening brackets would exhaust the stack of a parser that recurses without a
    // depth limit; here it must end as an ordinary format error.
    ScriptedResponse nested = ScriptedResponse::text(200, std::string(10 * 1024 * 1024, '['), "application/json");
    ScriptedResponse hugeNumber = ScriptedResponse::text(200, R"({"index":1e400})", "application/json");
    std::string manyKeys = "{";
    // The inclusive bound writes keys 0 to maxJsonObjectKeys, which is one key more than the
    // limit.
    for (std::size_t i = 0; i <= maxJsonObjectKeys; ++i)
        manyKeys += (i ? ",\"" : "\"") + std::to_string(i) + "\":0";
    ScriptedResponse wide = ScriptedResponse::text(200, manyKeys + "}", "application/json");
    ScriptedResponse truncated = ScriptedResponse::json(200, Json{{"data", std::string(100000, 'x')}});
    // The body is about 100,000 bytes long and stops after 1000. This must be reported as a broken
    // connection and not as invalid JSON, though the part received would not parse either.
    truncated.truncateAt = 1000;
    ScriptedResponse dropped;
    dropped.dropConnection = true;
    ScriptedResponse loop = ScriptedResponse::text(302, "", "");
    loop.headers = {{"Location", "/loop"}};
    ScriptedResponse elsewhere = ScriptedResponse::text(302, "", "");
    // This leads to the same server under its other host name, so a redirect that was followed
    // would show up as a recorded request for /other.
    elsewhere.headers = {{"Location", server.localhostUrl().toStdString() + "other"}};
    server.route("GET", "/html", html);
    server.route("GET", "/invalid", invalid);
    server.route("GET", "/nested", nested);
    server.route("GET", "/huge-number", hugeNumber);
    server.route("GET", "/wide", wide);
    server.route("GET", "/truncated", truncated);
    server.route("GET", "/dropped", dropped);
    server.route("GET", "/loop", loop);
    server.route("GET", "/elsewhere", elsewhere);
    server.route("GET", "/other", ScriptedResponse::json(200, Json::object()));
    HttpService &http = service();

    EXPECT_EQ(failure(http, "GET", "/html"), NetworkExceptions::formatException());
    EXPECT_EQ(failure(http, "GET", "/invalid"), NetworkExceptions::formatException());
    EXPECT_EQ(failure(http, "GET", "/nested"), NetworkExceptions::formatException());
    EXPECT_EQ(failure(http, "GET", "/huge-number"), NetworkExceptions::formatException());
    EXPECT_EQ(failure(http, "GET", "/wide"), NetworkExceptions::formatException());
    EXPECT_EQ(failure(http, "GET", "/truncated"),
              NetworkExceptions::defaultError(QStringLiteral("Connection closed while receiving data")));
    EXPECT_EQ(failure(http, "GET", "/dropped"), NetworkExceptions::noInternetConnection());
    EXPECT_EQ(failure(http, "GET", "/loop"), NetworkExceptions::defaultError(QStringLiteral("Too many redirects")));
    // A redirect never carries a request (and its query) to another address.
    EXPECT_EQ(failure(http, "GET", "/elsewhere"),
              NetworkExceptions::defaultError(QStringLiteral("Redirect to another address refused")));
    // The error text alone would not prove that nothing was sent, so the recorded paths are
    // checked too.
    for (const RecordedRequest &request : server.requests())
        EXPECT_NE(request.path, "/other");
}

TEST_F(HttpServiceTest, readsLargeAnswers) {
    // Varied text, as real data is: the platform refuses bodies that inflate far beyond their compressed size.
    std::string big(10 * 1024 * 1024, ' ');
    // A fixed seed gives the same text on every run. The letter is taken from the bits above the
    // lowest 16, because the low bits of such a generator repeat after a short cycle.
    std::uint32_t state = 12345;
    for (char &c : big) {
        state = state * 1103515245u + 12345u;
        c = char('a' + (state >> 16) % 26);
    }
    server.route("GET", "/big", ScriptedResponse::json(200, Json{{"data", big}}));
    server.route("GET", "/repetitive", ScriptedResponse::json(200, Json{{"data", std::string(big.size(), 'x')}}));
    // Past the 256 MiB bound an answer that inflates a thousandfold is a bomb. Sent as is: the server compresses
    // no octet stream itself.
    ScriptedResponse bomb =
        ScriptedResponse::text(200, gzippedZeros(std::size_t(300) << 20), "application/octet-stream");
    bomb.headers = {{"Content-Encoding", "gzip"}};
    // The packed form must stay under 1 MiB, so that the failure expected below can only stem from
    // the inflated size of 300 MiB.
    ASSERT_LT(bomb.body.size(), 1u << 20);
    server.route("GET", "/bomb", bomb);
    HttpService &http = service();

    auto outcome = runTask(call(http.client(true), "GET", QStringLiteral("/big")), 120s);
    ASSERT_TRUE(outcome.ok()) << outcome.error.value_or("timed out");
    EXPECT_EQ(outcome.value->body.at("data").get_ref<const std::string &>().size(), big.size());

    // A catalogue compresses far beyond the platform's usual limit; it must still be read.
    outcome = runTask(call(http.client(true), "GET", QStringLiteral("/repetitive")), 120s);
    ASSERT_TRUE(outcome.ok()) << outcome.error.value_or("timed out");
    EXPECT_EQ(outcome.value->body.at("data").get_ref<const std::string &>().size(), big.size());

    // The repetitive answer above inflates to 10 MiB and is read, while this one passes the bound
    // and fails, so the total size decides and not the ratio alone.
    EXPECT_EQ(failure(http, "GET", "/bomb"),
              NetworkExceptions::defaultError(QStringLiteral("The answer could not be read")));
}

// A kept-open connection may already be closed by the server when a request goes out on it, and a request that
// changes data is never sent again: each takes a new connection and closes it after the answer.
TEST_F(HttpServiceTest, requestsThatChangeDataTakeAConnectionOfTheirOwnAndCloseIt) {
    for (const char *method : {"GET", "POST", "PUT", "DELETE"})
        server.route(method, "/api/sell", ScriptedResponse::json(200, Json{{"status", "OK"}}));
    HttpService &http = service();
    // Sends one request and returns it as the server recorded it. Exactly one record must have
    // been added, which also makes the last record the one that belongs to this call. A GET goes
    // without a body, the others carry the JSON number 1.
    const auto send = [&](const char *method) {
        const std::size_t before = server.requestCount();
        const auto outcome = runTask(call(http.client(true), method, QStringLiteral("/api/sell"), {},
                                          std::string_view(method) == "GET" ? std::nullopt : std::optional(Json(1))));
        EXPECT_TRUE(outcome.ok()) << method << ": " << outcome.error.value_or("timed out");
        const auto requests = server.requests();
        EXPECT_EQ(requests.size(), before + 1);
        return requests.back();
    };

    const RecordedRequest read = send("GET");
    // The client's port, as the server sees it, identifies the connection: the same port means the
    // same connection was used again.
    EXPECT_EQ(send("GET").remotePort, read.remotePort) << "reading calls keep their connection open";
    // The set starts with the port of the reading calls and gains one port per change. An insert
    // that reports false means that the port was already there, so the connection was not a new
    // one.
    std::set<int> ports{read.remotePort};
    for (const char *method : {"POST", "POST", "PUT", "DELETE"}) {
        const RecordedRequest change = send(method);
        EXPECT_EQ(change.header("Connection"), "close") << method;
        EXPECT_TRUE(ports.insert(change.remotePort).second) << method << " went out on a connection used before";
    }
    // The reading connection outlives the four changing requests between, which neither use it nor
    // close it.
    EXPECT_EQ(send("GET").remotePort, read.remotePort);
}

// The platform sends a request again when its connection closes before an answer; a request that changes data
// reaches the server once and fails as the closed connection it met.
TEST_F(HttpServiceTest, requestThatChangesDataIsNeverSentTwice) {
    ScriptedResponse dropped;
    dropped.dropConnection = true;
    server.route("POST", "/api/sell", dropped);
    server.route("POST", "/api/empty", dropped);
    server.route("PUT", "/api/sell", dropped);
    server.route("DELETE", "/api/sell", dropped);
    server.route("GET", "/api/ping", ScriptedResponse::json(200, Json::object()));

    // Counts over everything the server has recorded since the test began, across all services.
    // The rows below therefore use distinct pairs of method and path, so that each count of 1
    // speaks for its own row.
    const auto countOf = [&](const std::string &method, const std::string &path) {
        std::size_t count = 0;
        for (const RecordedRequest &request : server.requests())
            count += request.method == method && request.path == path;
        return count;
    };
    const auto outcomeOf = [&](HttpService &http, const char *method, const char *path, std::optional<Json> body) {
        auto outcome = runTask(failureOf(http.client(true), method, QString::fromLatin1(path), body), 120s);
        EXPECT_TRUE(outcome.ok()) << outcome.error.value_or("timed out");
        return outcome.ok() ? *outcome.value : NetworkExceptions::defaultError(QStringLiteral("task failed"));
    };
    const Json sale{{"invoice_no", "S-1"}, {"total", 12.5}};
    struct Row {
        const char *method;
        const char *path;
        std::optional<Json> body;
    };
    const Row rows[] = {
        {"POST", "/api/sell", sale},
        {"POST", "/api/empty", std::nullopt},
        {"PUT", "/api/sell", sale},
        {"DELETE", "/api/sell", std::nullopt},
    };
    for (const Row &row : rows) {
        // A fresh service each time: the platform's resend allowance is kept per connection slot.
        HttpService &http = service();
        // A connection kept open by a reading call is not taken for the upload.
        ASSERT_TRUE(runTask(call(http.client(true), "GET", QStringLiteral("/api/ping"))).ok());
        EXPECT_EQ(outcomeOf(http, row.method, row.path, row.body), NetworkExceptions::noInternetConnection())
            << row.method << " " << row.path;
        EXPECT_EQ(countOf(row.method, row.path), 1u) << row.method << " " << row.path;
    }
    // A dropped request was still received, so its body can be checked: the sale for POST and PUT,
    // and nothing for /api/empty and DELETE.
    for (const RecordedRequest &request : server.requests()) {
        if (request.method == "GET")
            continue;
        EXPECT_EQ(request.body, request.method == "POST" || request.method == "PUT"
                                    ? (request.path == "/api/empty" ? std::string() : dumpJson(sale))
                                    : std::string());
    }

    // Nor does a redirect carry the body to another path.
    ScriptedResponse moved = ScriptedResponse::text(307, "", "");
    // A 307 asks the client to repeat the same method and body at the new location, which here
    // would record a second sale. The status is returned as an error instead.
    moved.headers = {{"Location", "/api/sell"}};
    server.route("POST", "/api/moved", moved);
    HttpService &http = service();
    EXPECT_EQ(outcomeOf(http, "POST", "/api/moved", sale),
              NetworkExceptions::defaultError(QStringLiteral("Received invalid status code: 307")));
    // The one sale counted here is the dropped one from the first row.
    EXPECT_EQ(countOf("POST", "/api/sell"), 1u);

    // Later uploads still go through.
    server.route("POST", "/api/sell", ScriptedResponse::json(200, Json{{"status", "OK"}}));
    EXPECT_EQ(outcomeOf(http, "POST", "/api/sell", sale), std::nullopt);
    EXPECT_EQ(outcomeOf(http, "POST", "/api/sell", sale), std::nullopt);
    // One dropped sale and the two accepted ones make three.
    EXPECT_EQ(countOf("POST", "/api/sell"), 3u);
}

TEST_F(HttpServiceTest, callEndsCancelledWhenTheServiceGoesAway) {
    ScriptedResponse slow = ScriptedResponse::json(200, Json::object());
    slow.delay = 60s;
    server.route("GET", "/api/slow", slow);
    server.route("POST", "/api/slow", slow);
    for (const char *method : {"GET", "POST"}) {
        auto http = std::make_unique<HttpService>(settingsFor(server.baseUrl()), TokenSource{});
        // A QCoro coroutine starts running when it is called, so the request is already under way
        // before the timer is set.
        auto task = failureOf(http->client(true), method, QStringLiteral("/api/slow"));
        // The reply goes with the service's network manager while the call waits for it.
        QTimer::singleShot(200ms, [&http] { http.reset(); });
        auto outcome = runTask(std::move(task), 120s);
        ASSERT_TRUE(outcome.ok()) << method << ": " << outcome.error.value_or("timed out");
        EXPECT_EQ(*outcome.value, NetworkExceptions::requestCancelled()) << method;
    }
}

TEST(HttpServiceDefaults, timeOutsAreSixtySecondsEach) {
    // Both the plain structure and a service built without time-outs are checked, so the defaults
    // cannot differ between the two.
    const HttpTimeouts defaults;
    EXPECT_EQ(defaults.connect, 60s);
    EXPECT_EQ(defaults.send, 60s);
    EXPECT_EQ(defaults.receive, 60s);
    HttpService http(settingsFor(QStringLiteral("https://pos.example.com/")), {});
    EXPECT_EQ(http.timeouts().connect, 60s);
    EXPECT_EQ(http.timeouts().send, 60s);
    EXPECT_EQ(http.timeouts().receive, 60s);
}

TEST_F(HttpServiceTest, byteDownloadGivesTheBodyOfAnAbsoluteAddressAsItCame) {
    // The lengths are given explicitly because the data contains a zero byte, at which a plain C
    // string would end. The 8 + 4 + 5000 = 5012 bytes are not valid text either, so any conversion
    // on the way would change them.
    std::string picture("\x89PNG\r\n\x1a\n", 8);
    picture += std::string("\0\1\2\3", 4) + std::string(5000, '\xff');
    server.route("GET", "/storage/p/1.png", ScriptedResponse::text(200, picture, "image/png"));
    token = QStringLiteral("abc");
    auto outcome = runTask(service().downloadBytes(server.baseUrl() + QStringLiteral("storage/p/1.png")));
    ASSERT_TRUE(outcome.ok()) << outcome.error.value_or("timed out");
    EXPECT_EQ(outcome.value->status, 200);
    EXPECT_EQ(outcome.value->bytes.toStdString(), picture);
    EXPECT_EQ(outcome.value->contentType, QStringLiteral("image/png"));
    // A picture address may lead anywhere: the bearer token never goes with it.
    EXPECT_FALSE(server.requests().at(0).hasHeader("Authorization"));
}

TEST_F(HttpServiceTest, byteDownloadFailsByKindWithinItsOwnLimits) {
    ScriptedResponse slow = ScriptedResponse::text(200, "late", "image/jpeg");
    slow.delay = 30s;
    server.route("GET", "/slow.jpg", slow);
    server.route("GET", "/large.jpg", ScriptedResponse::text(200, std::string(4096, 'x'), "image/jpeg"));
    server.route("GET", "/gone.jpg", ScriptedResponse::json(404, Json{{"message", "No such file"}}));
    HttpService &http = service();
    // Each route breaks one limit by a wide margin: 30 seconds against 300 ms, and 4096 bytes
    // against 1024.
    const ByteDownloadLimits limits{300ms, 1024};
    const auto failureOf = [&](const QString &address) -> std::optional<NetworkExceptions> {
        auto outcome = runTask(http.downloadBytes(address, limits), 20s);
        EXPECT_FALSE(outcome.timedOut) << address.toStdString();
        // An unexpected success gives an empty optional, which equals none of the errors expected
        // below.
        if (outcome.ok())
            return std::nullopt;
        return NetworkExceptions::getClientException(outcome.exception);
    };
    const QString base = server.baseUrl();
    // The download's own time-out, far below the client's 60 seconds.
    EXPECT_EQ(failureOf(base + QStringLiteral("slow.jpg")), NetworkExceptions::requestTimeout());
    EXPECT_EQ(failureOf(base + QStringLiteral("large.jpg")),
              NetworkExceptions::defaultError(QStringLiteral("The answer is larger than 1024 bytes")));
    // The message in the body of the 404 is not used; the fixed text takes its place.
    EXPECT_EQ(failureOf(base + QStringLiteral("gone.jpg")), NetworkExceptions::notFound(QStringLiteral("Not found")));
    // A path without scheme and host is refused and is not completed with the server's base
    // address.
    EXPECT_EQ(failureOf(QStringLiteral("storage/p/1.jpg")),
              NetworkExceptions::defaultError(QStringLiteral("Invalid download address")));
}

TEST_F(HttpServiceTest, keepsNoCookies) {
    ScriptedResponse withCookie = ScriptedResponse::json(200, Json::object());
    withCookie.headers = {{"Set-Cookie", "session=abc; Path=/"}};
    server.route("GET", "/api/ping", withCookie);
    HttpService &http = service();
    ASSERT_TRUE(runTask(call(http.client(true), "GET", QStringLiteral("/api/ping"))).ok());
    ASSERT_TRUE(runTask(call(http.client(true), "GET", QStringLiteral("/api/ping"))).ok());
    // Only the second request can show a stored cookie, because the first went out before any had
    // been received.
    EXPECT_FALSE(server.requests().at(1).hasHeader("Cookie"));
}

TEST(HttpServiceTls, selfSignedCertificateIsRefusedUnlessItsHostIsExempt) {
    TestServer server(TestServer::Transport::tls);
    server.route("GET", "/api/ping", ScriptedResponse::json(200, Json{{"ok", true}}));

    // Builds a new service for each case, so no open connection or accepted certificate carries
    // over from one to the next.
    const auto outcomeFor = [](const QString &baseUrl, QStringList exempt) {
        HttpService http(settingsFor(baseUrl, std::move(exempt)), {});
        auto outcome = runTask(failureOf(http.client(true), "GET", QStringLiteral("/api/ping")));
        EXPECT_TRUE(outcome.ok());
        return outcome.ok() ? *outcome.value : NetworkExceptions::defaultError(QStringLiteral("task failed"));
    };
    const auto badCertificate = NetworkExceptions::defaultError(QStringLiteral("Bad SSL certificate"));
    EXPECT_EQ(outcomeFor(server.baseUrl(), {}), badCertificate);
    EXPECT_EQ(outcomeFor(server.baseUrl(), {QStringLiteral("localhost")}), badCertificate);
    // The refusal comes during the handshake, before any request, and with it a token, has reached
    // the server.
    EXPECT_EQ(server.requestCount(), 0u);

    EXPECT_EQ(outcomeFor(server.baseUrl(), {QStringLiteral("127.0.0.1")}), std::nullopt);
    // The exempt host matches whatever its case. These two calls are the only ones the server
    // records.
    EXPECT_EQ(outcomeFor(server.localhostUrl(), {QStringLiteral("LocalHost")}), std::nullopt);
    EXPECT_EQ(server.requestCount(), 2u);
}
