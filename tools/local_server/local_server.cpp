/*
 * Serves a point-of-sale HTTP API from one JSON document held in memory. Each request that reaches
 * handle is recorded, matched against the failure rules and, unless a rule replaces the answer,
 * passed through routeSafely to route, which reads or changes m_store. One mutex guards the store,
 * the rules, the shapes, the caches and the request list. Changes only set a dirty flag, and a
 * second thread copies the store to disk, so the locks are taken in the order file, then store.
 * The constructor returns once the server is listening, and stop ends the server thread before the
 * writer thread so that the last changes still reach the file.
 */
#include "local_server/local_server.h"

#include "local_server/table_sessions.h"
#include "local_server/uploads.h"

#include <httplib.h>

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainter>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace tallyra::localserver {

// What route hands back to handle. When raw is set, body is ignored; contentType goes out with
// either of them.
struct detail::Answer {
    int status = 200;
    Json body;
    // Sent as it is instead of `body`.
    std::optional<std::string> raw;
    std::string contentType = "application/json";
};

namespace {

using detail::Answer;

// Written into every new store and compared on loading. Raising it makes the constructor refuse
// the stores already on disk.
constexpr int storeFormat = 1;

// Gives 0 to 15, or -1 for a character that is no hex digit; decoded relies on the -1 to leave
// malformed escapes alone.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Form decoding, as web servers read a query: "+" is a blank, "%XX" a byte.
std::string decoded(const std::string &text) {
    // Decoded bytes go straight to the output and are not looked at again, so "a%2Bb" gives "a+b"
    // and not "a b". An incomplete or malformed escape is kept as text: "100%" and "%4" come out
    // unchanged.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

Answer json(int status, Json body) {
    Answer answer;
    answer.status = status;
    answer.body = std::move(body);
    return answer;
}

Answer message(int status, const std::string &text) {
    return json(status, Json{{"message", text}});
}

Answer rawJson(std::string text) {
    Answer answer;
    answer.raw = std::move(text);
    return answer;
}

std::string randomToken() {
    // The generator is shared by all threads and has a mutex of its own, because issueToken calls
    // this without holding m_mutex while the sign-in calls it with m_mutex held.
    static std::mutex mutex;
    static std::mt19937_64 generator{std::random_device{}()};
    std::lock_guard lock(mutex);
    static constexpr char digits[] = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 40; ++i)
        token += digits[generator() % 16];
    return token;
}

// A product picture: a coloured frame around a block, in the product's own colours, of one of three sizes (one
// larger than the register keeps), coded in the format its path names.
std::string pictureBytes(long long id, const std::string &extension) {
    // The picture follows from the id alone, so a product looks the same in each run. For id 4, 4
    // % 3 is 1, which gives 500 x 900; the frame hue is 4 * 37 = 148 and the block hue is 148 +
    // 180 = 328, the opposite colour.
    const QSize size = id % 3 == 0 ? QSize(1200, 800) : id % 3 == 1 ? QSize(500, 900) : QSize(400, 300);
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(int(id * 37 % 360), 140, 230));
    QPainter painter(&image);
    painter.fillRect(QRect(size.width() / 4, size.height() / 4, size.width() / 2, size.height() / 2),
                     QColor::fromHsv(int((id * 37 + 180) % 360), 200, 120));
    // The painter has to let go of the image before it is saved.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const char *format = extension == "png" ? "PNG" : extension == "webp" ? "WEBP" : "JPEG";
    // A quality of -1 leaves PNG at Qt's default; the other two formats are coded at 85. Saving
    // fails when Qt has no writer for the format, and the exception then becomes a 500 answer in
    // routeSafely.
    if (!image.save(&buffer, format, extension == "png" ? -1 : 85))
        throw std::runtime_error(std::string("cannot code a picture as ") + format);
    return bytes.toStdString();
}

// A body that is empty or not an object counts as lacking the key. A key that is present with a
// null value counts as given.
bool requiredKeyMissing(const Json &body, const char *key) {
    return !body.is_object() || !body.contains(key);
}

// Maps an Authorization header to the user id stored under its token. The prefix has to match
// exactly, including case and the single blank. An unknown token, or one whose stored value is no
// integer, gives none.
std::optional<std::int64_t> userOfToken(const Json &store, const std::string &authorization) {
    const std::string prefix = "Bearer ";
    if (authorization.rfind(prefix, 0) != 0)
        return std::nullopt;
    const Json &tokens = store.at("tokens");
    const auto it = tokens.find(authorization.substr(prefix.size()));
    if (it == tokens.end() || !it->is_number_integer())
        return std::nullopt;
    return it->get<std::int64_t>();
}

// The time of a change, in UTC with milliseconds. Every change gets a later time than the one before, so
// "changed since" never misses one.
std::string nowText(std::int64_t &lastMillis) {
    const auto now = std::chrono::system_clock::now();
    // Taking the larger of the clock and the last value plus one keeps times rising even if the
    // clock stands still or is set back: two calls within millisecond 5000 give 5000 and 5001. The
    // caller must hold the lock that guards lastMillis.
    const std::int64_t millis = std::max<std::int64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count(), lastMillis + 1);
    lastMillis = millis;
    const std::time_t seconds = std::time_t(millis / 1000);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, int(millis % 1000));
    return text;
}

} // namespace

// Walks the process's descriptors, since the handler is not given the socket, and picks the IPv4
// one whose peer port is the client's and whose local port is the server's. If the client lives in
// the same process, its own socket has the two ports the other way round and is not taken.
void closeConnectionOf(const httplib::Request &request, int serverPort) {
    for (int fd = 3; fd < 65536; ++fd) {
        sockaddr_in peer{};
        sockaddr_in local{};
        socklen_t peerLength = sizeof peer;
        socklen_t localLength = sizeof local;
        if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerLength) != 0 || peer.sin_family != AF_INET)
            continue;
        if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localLength) != 0)
            continue;
        // The socket is shut down but not closed: the descriptor still belongs to httplib, which
        // closes it later. Closing it here could let the number be reused while httplib still
        // holds it.
        if (ntohs(peer.sin_port) == request.remote_port && ntohs(local.sin_port) == serverPort) {
            ::shutdown(fd, SHUT_RDWR);
            return;
        }
    }
}

FailureRule FailureRule::answering(std::string path, int status, std::optional<Json> body, int times) {
    FailureRule rule;
    rule.path = std::move(path);
    rule.status = status;
    rule.body = std::move(body);
    rule.times = times;
    return rule;
}

// The rule's status stays at its default of 500 but plays no part, because handle takes the normal
// branch when editAnswer is set.
FailureRule FailureRule::editing(std::string path, std::function<void(Json &answer)> edit, int times) {
    FailureRule rule;
    rule.path = std::move(path);
    rule.editAnswer = std::move(edit);
    rule.times = times;
    return rule;
}

// With a repeated key the first value wins. A key sent without "=" gives an empty string, which
// differs from none.
std::optional<std::string> ReceivedRequest::queryValue(const std::string &key) const {
    for (const auto &[name, value] : query)
        if (name == key)
            return value;
    return std::nullopt;
}

// Loads or creates the store, binds the port and then starts both threads. Throws when the store
// cannot be parsed, has another format, or the port cannot be bound. The threads come last, so
// none of these exceptions leaves a running std::thread behind, whose destructor would end the
// program.
LocalServer::LocalServer(LocalServerOptions options)
    : m_options(std::move(options))
    , m_random(m_options.seed) {
    // A write to a connection the client already closed must fail, not end the program.
    std::signal(SIGPIPE, SIG_IGN);

    std::filesystem::create_directories(m_options.dataFolder);
    const std::filesystem::path path = storePath();
    if (std::filesystem::exists(path)) {
        std::ifstream file(path, std::ios::binary);
        try {
            m_store = Json::parse(file);
        } catch (const Json::exception &e) {
            throw std::runtime_error("cannot read " + path.string() + ": " + e.what());
        }
        if (!m_store.is_object() || m_store.value("format", 0) != storeFormat)
            throw std::runtime_error(path.string() + " is not a store of this server");
    } else {
        m_store = Json{{"format", storeFormat}};
        m_store.update(sampleStore(m_options.sample));
        // Written directly, as the writer thread does not run yet; a folder that cannot be written
        // to therefore shows up here as an exception.
        writeStore();
    }

    m_server = std::make_unique<httplib::Server>();
    installRoutes(*m_server);
    // An idle kept-alive connection occupies one of the server's worker threads, so it is given up
    // after one second.
    m_server->set_keep_alive_timeout(1);
    m_server->set_tcp_nodelay(true);
    // 64 MiB, or 67,108,864 bytes. httplib refuses larger bodies itself, so they do not reach
    // handle and are not recorded.
    m_server->set_payload_max_length(64 * 1024 * 1024);
    // A fixed port that is taken gives -1, as does a failed search for a free one, so the single
    // check below covers both.
    m_port = m_options.port > 0 ? (m_server->bind_to_port(m_options.host, m_options.port) ? m_options.port : -1)
                                : m_server->bind_to_any_port(m_options.host);
    if (m_port <= 0)
        throw std::runtime_error("the local server cannot listen on " + m_options.host + ":" +
                                 std::to_string(m_options.port));
    m_writer = std::thread([this] { writerLoop(); });
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // Waits until the server accepts requests, so a caller can connect as soon as the constructor
    // returns.
    while (!m_server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LocalServer::~LocalServer() {
    stop();
}

std::string LocalServer::baseUrl() const {
    return "http://" + m_options.host + ":" + std::to_string(m_port) + "/";
}

std::filesystem::path LocalServer::storePath() const {
    return m_options.dataFolder / storeFileName;
}

void LocalServer::installRoutes(httplib::Server &server) {
    // The handler keeps a pointer to this object, so another server given these routes must stop
    // serving before this object is destroyed. Paths are not told apart here: every path of the
    // five methods goes to handle, and route does the choosing.
    const auto handler = [this](const httplib::Request &request, httplib::Response &response) {
        handle(request, response);
    };
    const std::string any = ".*";
    server.Get(any, handler);
    server.Post(any, handler);
    server.Put(any, handler);
    server.Patch(any, handler);
    server.Delete(any, handler);
}

// The order matters. Waiting answers are woken first, or joining the server thread would have to
// sit out their delays. The writer is told to end only after that join, when no request of this
// server can change the store any more. Joined threads are skipped, so the destructor may call
// this again after an explicit stop.
void LocalServer::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_stopped.notify_all();
    if (m_server)
        m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
    {
        std::lock_guard lock(m_writeMutex);
        m_writerStopping = true;
    }
    m_writeWanted.notify_all();
    if (m_writer.joinable())
        m_writer.join();
}

void LocalServer::failWith(FailureRule rule) {
    std::lock_guard lock(m_mutex);
    m_failures.push_back(std::move(rule));
    // m_failureMatches runs parallel to m_failures: every insertion or removal has to touch both
    // at the same index.
    m_failureMatches.push_back(0);
}

void LocalServer::clearFailures() {
    std::lock_guard lock(m_mutex);
    m_failures.clear();
    m_failureMatches.clear();
}

void LocalServer::setUploadAnswer(UploadAnswer style) {
    std::lock_guard lock(m_mutex);
    m_uploadAnswer = style;
}

void LocalServer::setDocumentCheck(DocumentCheck check) {
    std::lock_guard lock(m_mutex);
    m_documentCheck = std::move(check);
}

void LocalServer::setShape(const std::string &path, Shape shape) {
    std::lock_guard lock(m_mutex);
    m_shapes[path] = shape;
}

// Takes no lock, as route calls it with m_mutex already held; any other caller must hold it too.
Shape LocalServer::shapeOf(const std::string &path, Shape fallback) const {
    const auto it = m_shapes.find(path);
    return it == m_shapes.end() ? fallback : it->second;
}

Json LocalServer::store() const {
    std::lock_guard lock(m_mutex);
    return m_store;
}

// The change runs while m_mutex is held, so it must not call store, requests, setShape or another
// member that takes the same lock, or it would wait for itself. The answer cache is dropped
// because the change may have touched the lists it was made from.
void LocalServer::updateStore(const std::function<void(Json &store)> &change) {
    {
        std::lock_guard lock(m_mutex);
        change(m_store);
        m_answerCache.clear();
    }
    markChanged();
}

std::string LocalServer::issueToken(std::int64_t userId) {
    const std::string token = randomToken();
    updateStore([&](Json &store) { store["tokens"][token] = userId; });
    return token;
}

std::vector<ReceivedRequest> LocalServer::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::size_t LocalServer::requestCount() const {
    std::lock_guard lock(m_mutex);
    return m_requests.size();
}

void LocalServer::clearRequests() {
    std::lock_guard lock(m_mutex);
    m_requests.clear();
    // Starts a new generation of the list, so requests still being answered no longer match their
    // old positions.
    ++m_requestsCleared;
}

void LocalServer::recordAnswer(std::pair<std::uint64_t, std::size_t> request, std::optional<int> status,
                               const std::string &body) {
    std::lock_guard lock(m_mutex);
    // The pair holds the generation and the index handle noted on arrival. A request noted as {0,
    // 5} is ignored once clearRequests has raised the generation to 1; otherwise its answer could
    // land on a newer request that now sits at index 5.
    if (request.first != m_requestsCleared || request.second >= m_requests.size())
        return;
    m_requests[request.second].answerStatus = status;
    m_requests[request.second].answerBody = body;
}

// Takes only m_writeMutex, so route may call it while holding m_mutex. No code here takes m_mutex
// while holding m_writeMutex, which keeps the two from blocking each other.
void LocalServer::markChanged() {
    {
        std::lock_guard lock(m_writeMutex);
        m_dirty = true;
    }
    m_writeWanted.notify_all();
}

void LocalServer::flush() {
    {
        std::lock_guard lock(m_writeMutex);
        if (!m_dirty)
            return;
        // The flag is cleared before the store is copied, so a change made during the write sets
        // it again and is not lost. After stop there is no writer thread, and a later change stays
        // in memory until this is called.
        m_dirty = false;
    }
    writeStore();
}

void LocalServer::writerLoop() {
    for (;;) {
        {
            std::unique_lock lock(m_writeMutex);
            m_writeWanted.wait(lock, [this] { return m_dirty || m_writerStopping; });
            // Awake with nothing dirty means stopping. A change that is still waiting when the
            // stop arrives is written first, and the next round then ends the loop.
            if (!m_dirty)
                return;
            m_dirty = false;
        }
        try {
            // A failed write is reported and the loop goes on, since an exception leaving the
            // thread would end the program. The next change tries again with the whole store.
            writeStore();
        } catch (const std::exception &e) {
            std::fprintf(stderr, "local server: %s\n", e.what());
        }
    }
}

// Copies the store to text under m_mutex and writes it with that lock released, so requests wait
// for the copying but not for the disk. It must not be called with m_mutex held, because it takes
// that lock itself.
void LocalServer::writeStore() {
    // Whoever holds the file writes the newest store, so an older copy never lands last.
    std::lock_guard fileLock(m_fileMutex);
    std::string text;
    {
        std::lock_guard lock(m_mutex);
        // Text that is not valid UTF-8 gets replacement characters here, where dump would
        // otherwise throw and nothing would be saved.
        text = m_store.dump(1, ' ', false, Json::error_handler_t::replace);
    }
    const std::filesystem::path path = storePath();
    std::filesystem::path partial = path;
    partial += ".partial";
    {
        std::ofstream file(partial, std::ios::binary | std::ios::trunc);
        file << text << '\n';
        if (!file)
            throw std::runtime_error("cannot write " + partial.string());
    }
    // The stream's block has ended, so the file is closed before it is renamed. The rename swaps
    // it in as a whole: a reader sees the old store or the new one, not a half-written file.
    std::filesystem::rename(partial, path);
}

void LocalServer::waitUnlessStopped(std::chrono::milliseconds delay) {
    std::unique_lock lock(m_mutex);
    // The lock is released during the wait, so other requests are served meanwhile. If the server
    // is already stopping, this returns at once.
    m_stopped.wait_for(lock, delay, [this] { return m_stopping; });
}

// Finds the first rule that applies and uses up one of its times. Runs under m_mutex, which also
// guards the random generator.
std::optional<FailureRule> LocalServer::takeFailure(const std::string &method, const std::string &path) {
    std::lock_guard lock(m_mutex);
    for (std::size_t i = 0; i < m_failures.size(); ++i) {
        FailureRule &candidate = m_failures[i];
        const bool methodMatches = candidate.method.empty() || candidate.method == method;
        // A trailing "*" is cut off and the rest compared as a prefix: "/api/table*" matches both
        // "/api/tables" and "/api/table-halls". Without it the whole path has to be equal.
        const bool pathMatches = !candidate.path.empty() && candidate.path.back() == '*'
                                     ? path.rfind(candidate.path.substr(0, candidate.path.size() - 1), 0) == 0
                                     : candidate.path == path;
        if (!methodMatches || !pathMatches)
            continue;
        // A rule that does not apply this time leaves the request to the next one.
        const int seen = ++m_failureMatches[i];
        // With every = 3, the third, sixth and ninth matching requests pass. The count covers
        // matching requests, including those the chance below then lets go.
        if (candidate.every > 1 && seen % candidate.every != 0)
            continue;
        // The draw lies from 0 up to but not including 1, so a chance of 0 never applies. At 1 or
        // more no number is drawn, which leaves the seeded sequence untouched for the other rules.
        if (candidate.chance < 1.0 && std::uniform_real_distribution<double>(0.0, 1.0)(m_random) >= candidate.chance)
            continue;
        // Copied before the erase below, because candidate refers to an element of the vector. The
        // count goes down only when the rule really applies, and a rule with times = 2 is removed
        // on its second use; at 0 or below it stays until clearFailures.
        FailureRule rule = candidate;
        if (candidate.times > 0 && --candidate.times == 0) {
            m_failures.erase(m_failures.begin() + std::ptrdiff_t(i));
            m_failureMatches.erase(m_failureMatches.begin() + std::ptrdiff_t(i));
        }
        return rule;
    }
    return std::nullopt;
}

// Turns one request into its recorded, possibly spoilt answer. When a rule sets several options,
// the delay comes first, then a dropped connection beats a cut-off body, which beats a replaced
// answer; an edited or normal answer comes last. The first two return early, so the recorded
// request keeps no answer status.
void LocalServer::handle(const httplib::Request &request, httplib::Response &response) {
    ReceivedRequest received;
    received.receivedAt = std::chrono::system_clock::now();
    received.method = request.method;
    received.path = request.path;
    // The query is taken from the raw target so that the order and any repeated keys are kept as
    // sent.
    const std::size_t mark = request.target.find('?');
    if (mark != std::string::npos) {
        received.rawQuery = request.target.substr(mark + 1);
        received.query = formQuery(received.rawQuery);
    }
    received.authorization = request.get_header_value("Authorization");
    received.body = request.body;
    std::pair<std::uint64_t, std::size_t> recorded;
    {
        std::lock_guard lock(m_mutex);
        // Remembers where the request will stand in the list, for recordAnswer. It has to be read
        // under the same lock as the push, or another thread could take that index.
        recorded = {m_requestsCleared, m_requests.size()};
        m_requests.push_back(received);
    }
    // The request object is the server's own; taking the header away turns compression off for this answer.
    // Brotli is never used: its default quality takes seconds for a catalogue.
    auto &headers = const_cast<httplib::Headers &>(request.headers);
    for (auto it = headers.begin(); it != headers.end();) {
        std::string name = it->first;
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (name == "accept-encoding" && !m_options.compressAnswers) {
            it = headers.erase(it);
            continue;
        }
        if (name == "accept-encoding")
            it->second = it->second.find("gzip") != std::string::npos ? "gzip" : "";
        ++it;
    }

    Answer answer;
    const std::optional<FailureRule> failure = takeFailure(request.method, request.path);
    const bool handledFirst = failure && failure->afterHandling;
    // With afterHandling the store has already changed before the delay and before the rule's
    // answer, so the client sees a failure for something that was saved.
    if (handledFirst)
        answer = routeSafely(request, received);
    if (failure && failure->delay.count() > 0)
        waitUnlessStopped(failure->delay);
    if (failure && failure->dropConnection) {
        closeConnectionOf(request, m_port);
        return;
    }
    if (failure && failure->cutOffBody) {
        // The status line and headers go out, then the connection closes without the body.
        response.status = 200;
        response.set_content_provider(1024, "application/json",
                                      [](std::size_t, std::size_t, httplib::DataSink &) { return false; });
        return;
    }
    if (failure && !failure->answerNormally && !failure->editAnswer) {
        answer = Answer{};
        answer.status = failure->status;
        if (failure->rawBody) {
            answer.raw = failure->rawBody;
            answer.contentType = failure->contentType;
        } else {
            answer.body = failure->body.value_or(Json{{"message", "Server Error"}});
        }
    } else {
        if (!handledFirst)
            answer = routeSafely(request, received);
        // Only successful JSON answers are edited; pictures and error answers pass unchanged.
        // Cached reads arrive as text, so they are parsed first, and raw is cleared because it
        // would otherwise be sent in place of the edited body. The edit runs without m_mutex held.
        if (failure && failure->editAnswer && answer.status < 300 && answer.contentType == "application/json") {
            if (answer.raw)
                answer.body = Json::parse(*answer.raw);
            answer.raw.reset();
            failure->editAnswer(answer.body);
        }
    }
    response.status = answer.status;
    if (answer.raw)
        response.set_content(*answer.raw, answer.contentType);
    else
        response.set_content(answer.body.dump(-1, ' ', false, Json::error_handler_t::replace), answer.contentType);
    recordAnswer(recorded, answer.status, response.body);
}

// Keeps exceptions from the routing inside the answer: a key missing from the store, or an id too
// long for std::stoll, becomes a 500 with the reason in its message.
Answer LocalServer::routeSafely(const httplib::Request &request, const ReceivedRequest &received) {
    try {
        return route(request, received);
    } catch (const std::exception &e) {
        return message(500, std::string("Server Error: ") + e.what());
    }
}

Answer LocalServer::route(const httplib::Request &request, const ReceivedRequest &received) {
    const std::string &method = request.method;
    const std::string &path = request.path;
    Json body = nullptr;
    if (!request.body.empty()) {
        // Parsed without exceptions, so broken JSON gives a discarded value and a 400 answer. An
        // empty body stays null, which the checks further down treat as having no keys.
        body = Json::parse(request.body, nullptr, false);
        if (body.is_discarded())
            return message(400, "The body is not JSON.");
    }

    // Pictures need no token, like the web server in front of a real one.
    static const std::regex picture(R"(^/storage/products/(\d+)\.(jpg|jpeg|png|webp)$)");
    std::smatch parts;
    if (method == "GET" && std::regex_match(path, parts, picture)) {
        const long long id = std::stoll(parts[1].str());
        const std::string extension = parts[2].str();
        const std::string key = parts[1].str() + "." + extension;
        // Each way through this block returns, so the lock taken here is gone before the one
        // further down is asked for; m_mutex cannot be locked twice by the same thread.
        std::lock_guard lock(m_mutex);
        bool known = false;
        for (const Json &product : m_store.at("products"))
            known = known || product.at("id") == id;
        if (!known)
            return message(404, "Not found.");
        // Looking up a missing key creates an empty entry, which marks a picture still to be made.
        // Each extension has its own entry, so "7.jpg" and "7.png" are coded separately.
        std::string &bytes = m_pictureCache[key];
        if (bytes.empty())
            bytes = pictureBytes(id, extension);
        Answer answer;
        answer.raw = bytes;
        answer.contentType = extension == "png" ? "image/png" : extension == "webp" ? "image/webp" : "image/jpeg";
        return answer;
    }

    // Held until the answer is ready, so a request sees and changes the store as one step. Code
    // called from here, including a document check if the upload runs one, must not call members
    // that take m_mutex.
    std::lock_guard lock(m_mutex);
    // Taken under the lock, so a later request gets a later time: a change made after a poll
    // carries a time above the one that poll was given.
    const std::string now = nowText(m_lastMillis);
    const auto user = userOfToken(m_store, received.authorization);
    if (path.rfind("/api/", 0) == 0 && path != "/api/login" && m_options.requireToken && !user)
        return message(401, "Unauthenticated.");
    // Without a valid token, which gets this far only at the sign-in, outside "/api/" or when
    // tokens are not required, user 1 stands in.
    const std::int64_t userId = user.value_or(1);

    if (method == "POST" && path == "/api/login") {
        // The credentials are read from the query, not from the body.
        const auto username = received.queryValue("username");
        const auto password = received.queryValue("password");
        if (!username || !password || !received.queryValue("device_id"))
            return json(422,
                        Json{{"status", false}, {"message", "The username, password and device id are required."}});
        for (const Json &candidate : m_store.at("users")) {
            if (candidate.at("username") != *username || candidate.at("password") != *password)
                continue;
            const std::string token = randomToken();
            m_store["tokens"][token] = candidate.at("id");
            markChanged();
            // Works on a copy, so the password is left out of the answer but stays in the store
            // for the next sign-in.
            Json shown = candidate;
            shown.erase("password");
            return json(200, Json{{"timestamp", now},
                                  {"status", true},
                                  {"message", "Login successful"},
                                  {"data", {{"token", token}, {"user", std::move(shown)}}}});
        }
        return json(401, Json{{"status", false}, {"message", "These credentials do not match our records."}});
    }

    // A list answer in the shape asked for by setShape.
    const auto listAnswer = [this, &path](const Json &list, Shape fallback) {
        switch (shapeOf(path, fallback)) {
        case Shape::bareList:
            return json(200, list);
        case Shape::nestedDataList:
            return json(200, Json{{"data", {{"data", list}}}});
        case Shape::namedList:
            return json(200, Json{{"pos_templates", list}});
        // Covers dataList as well as the shapes a list does not have, such as bareSession.
        default:
            return json(200, Json{{"status", true}, {"data", list}});
        }
    };
    // The large reads are serialised once until the store changes.
    const auto cached = [this, &path](const std::function<Json()> &make) {
        // The shape is part of the key, so a call of setShape does not bring back text made for
        // another shape: "/api/products" with no shape set is kept as "/api/products#1". An empty
        // entry means not made yet.
        std::string &text = m_answerCache[path + "#" + std::to_string(int(shapeOf(path, Shape::dataList)))];
        if (text.empty())
            text = make().dump(-1, ' ', false, Json::error_handler_t::replace);
        return rawJson(text);
    };

    if (method == "GET") {
        if (path == "/api/products")
            return cached([this] {
                return Json{{"products", m_store.at("products")},
                            {"brands", m_store.at("brands")},
                            {"units", m_store.at("units")},
                            {"category", m_store.at("categories")},
                            {"typesOfService", m_store.at("types_of_service")}};
            });
        if (path == "/api/modifier-group")
            return json(200, m_store.at("modifier_groups"));
        if (path == "/api/products-storing")
            return cached([&] {
                const Json &stock = m_store.at("stock");
                return shapeOf(path, Shape::dataList) == Shape::bareList ? stock : Json{{"data", stock}};
            });
        if (path == "/api/selling-price-group")
            return listAnswer(m_store.at("price_groups"), Shape::dataList);
        if (path == "/api/get-pos-template")
            return listAnswer(m_store.at("pos_templates"), Shape::dataList);
        if (path == "/api/contactapi") {
            const std::string type = received.queryValue("type").value_or("customer");
            return json(200, Json{{"data", type == "customer" ? m_store.at("customers") : Json::array()}});
        }
        if (path == "/api/business-details") {
            if (!received.queryValue("device_id"))
                return message(422, "The device id field is required.");
            Json data = m_store.at("business");
            const Json &rights = m_store.at("permissions");
            const auto mine = rights.find(std::to_string(userId));
            // Rights are stored under the user id as text, since JSON keys are strings. A user
            // without an entry gets null.
            data["user_permissions"] = mine == rights.end() ? Json() : *mine;
            return json(200, Json{{"status", true}, {"data", std::move(data)}});
        }
        if (path == "/api/get-visa-types")
            return listAnswer(m_store.at("visa_types"), Shape::bareList);
        if (path == "/api/table-halls" || path == "/api/tables") {
            const auto location = received.queryValue("location_id");
            Json list = Json::array();
            for (const Json &entry : m_store.at(path == "/api/tables" ? "tables" : "halls")) {
                // The stored id is compared as JSON text, so the number 3 matches "location_id=3".
                // Entries without a location are listed for every location, and without the
                // parameter nothing is left out.
                const bool elsewhere = location && entry.is_object() && entry.contains("location_id") &&
                                       entry.at("location_id").dump() != *location;
                if (!elsewhere)
                    list.push_back(entry);
            }
            return listAnswer(list, Shape::dataList);
        }
        if (path == "/api/cupons") {
            if (!received.queryValue("device_id"))
                return message(422, "The device id field is required.");
            return listAnswer(m_store.at("coupons"), Shape::dataList);
        }
        if (path == "/api/get-tenant-database") {
            const Json years = m_store.value("tenant_databases", Json::array());
            if (shapeOf(path, Shape::dataList) == Shape::dataNamedList)
                return json(200, Json{{"status", true}, {"data", {{"databases", years}}}});
            return listAnswer(years, Shape::dataList);
        }
    }
    if (method == "POST" && uploads::isUploadPath(path)) {
        uploads::Outcome outcome = uploads::upload(m_store, path, body, m_uploadAnswer, m_documentCheck, now);
        markChanged();
        return json(outcome.status, std::move(outcome.answer));
    }
    if (method == "POST" && path == "/api/contactapi") {
        // A body that is no object, or a name that is no string, becomes an empty name and so ends
        // in the same 422 as a blank one.
        const std::string name = body.is_object() && body.value("name", Json()).is_string()
                                     ? body.at("name").get<std::string>()
                                     : std::string();
        if (name.find_first_not_of(' ') == std::string::npos)
            return json(422, Json{{"message", "The name field is required."},
                                  {"errors", {{"name", {"The name field is required."}}}}});
        // The new id is one above the highest in use: customers 3 and 7 lead to 8, and an empty
        // list to 1.
        std::int64_t id = 0;
        for (const Json &existing : m_store.at("customers"))
            id = std::max(id, existing.at("id").get<std::int64_t>());
        // Keeps whatever fields the client sent except "type", then overwrites those the server
        // decides, so an id in the body has no effect.
        Json customer = body;
        customer.erase("type");
        customer["id"] = id + 1;
        customer["supplier_business_name"] = nullptr;
        customer["is_disable"] = 0;
        customer["customer_group_id"] = nullptr;
        customer["group"] = nullptr;
        m_store["customers"].push_back(customer);
        markChanged();
        return json(201, Json{{"status", true}, {"message", "Contact added successfully"}, {"data", customer}});
    }

    static const std::regex sessionPath(R"(^/api/table-sessions/(\d+)(?:/([a-z-]+))?$)");
    const bool sessions = path == "/api/table-sessions";
    // The plain path is tested first, and the regex then does not run, so parts may be read only
    // when sessions is false. parts[1] is the session id and parts[2] the action, unmatched when
    // the path ends after the id.
    if (sessions || std::regex_match(path, parts, sessionPath)) {
        const bool post = method == "POST";
        // A POST carries the device id in its body, other methods in the query.
        if (post ? requiredKeyMissing(body, "device_id") : !received.queryValue("device_id"))
            return message(422, "The device id field is required.");
        if (sessions && method == "GET")
            return json(200,
                        Json{{"data", table_sessions::poll(m_store, received.queryValue("since").value_or(""), now)}});
        table_sessions::Outcome outcome;
        if (sessions && post)
            outcome = table_sessions::open(m_store, body, now, userId);
        else if (!sessions && (post || (method == "GET" && !parts[2].matched)))
            outcome =
                table_sessions::act(m_store, std::stoll(parts[1].str()), post ? parts[2].str() : "", body, now, userId);
        else
            return message(404, "Not found.");
        if (post && outcome.status < 300)
            markChanged();
        if (outcome.session.is_null())
            return message(outcome.status, outcome.message);
        Json shaped;
        // One setting under "/api/table-sessions" shapes the answers of all single-session paths;
        // the poll above does not use it. A second session goes inside "data" for nestedSession
        // and at the top level otherwise.
        switch (shapeOf("/api/table-sessions", Shape::dataSession)) {
        case Shape::bareSession:
            shaped = outcome.session;
            if (!outcome.targetSession.is_null())
                shaped["target_session"] = outcome.targetSession;
            break;
        case Shape::nestedSession:
            shaped = Json{{"data", {{"session", outcome.session}}}};
            if (!outcome.targetSession.is_null())
                shaped["data"]["target_session"] = outcome.targetSession;
            break;
        default:
            shaped = Json{{"data", outcome.session}};
            if (!outcome.targetSession.is_null())
                shaped["target_session"] = outcome.targetSession;
            break;
        }
        if (!outcome.message.empty())
            shaped["message"] = outcome.message;
        return json(outcome.status, std::move(shaped));
    }

    return message(404, "Not found.");
}

std::vector<std::pair<std::string, std::string>> formQuery(const std::string &raw) {
    std::vector<std::pair<std::string, std::string>> items;
    // Splits at "&" and "=" before decoding, so escaped separators stay part of the value:
    // "x=a%26b&&y" gives {"x", "a&b"} and {"y", ""}. Only the first "=" divides a part, so "k=1=2"
    // has the value "1=2".
    std::stringstream parts(raw);
    std::string part;
    while (std::getline(parts, part, '&')) {
        if (part.empty())
            continue;
        const std::size_t equals = part.find('=');
        if (equals == std::string::npos)
            items.emplace_back(decoded(part), std::string());
        else
            items.emplace_back(decoded(part.substr(0, equals)), decoded(part.substr(equals + 1)));
    }
    return items;
}

} // namespace tallyra::localserver
