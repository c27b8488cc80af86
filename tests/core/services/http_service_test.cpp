/*
 * Sends real requests through the HTTP service to a scripted local server and checks both what
 * arrives there and what the caller gets back. Successful answers are compared as decoded JSON,
 * while failures are turned into NetworkExceptions the way a repository would do it. Most tests
 * script the routes first, then build the service through the fixture and run each call to its
 * end. Timeouts, broken answers, redirects and certificates each get a setup in which only the
 * behaviour under test can end the call.
 */
#include "core/services/http_service.h"

#include "core/handlers/network_exceptions.h"
#include "support/task_runner.h"
#include "support/test_server.h"

#include <gtest/gtest.h>

#include <QTcpServer>

#include <memory>

using namespace tallyra;
using namespace std::chrono_literals;
using tallyra::test::RecordedRequest;
using tallyra::test::runTask;
using tallyra::test::ScriptedResponse;
using tallyra::test::TestServer;

namespace {

// Parameters are taken by value because a coroutine keeps its own copies across suspension,
// whereas references to a caller's temporaries could dangle.
QCoro::Task<HttpResponse> call(HttpClient client, QByteArray method, QString path, QueryParameters query = {},
                               std::optional<Json> body = std::nullopt) {
    auto request = client.send(method, path, query, body);
    co_return co_await std::move(request);
}

// What a repository would return for the call: the mapped failure, or nothing when the call succeeded.
QCoro::Task<std::optional<NetworkExceptions>> failureOf(HttpClient client, QByteArray method, QString path) {
    try {
        auto request = client.send(method, path, {}, std::nullopt);
        co_await std::move(request);
    } catch (...) {
        // The mapping reads the exception in flight, so it must happen inside the handler; outside
        // it std::current_exception would be null.
        co_return NetworkExceptions::getClientException(std::current_exception());
    }
    co_return std::nullopt;
}

// Listening on port 0 lets the system choose a free port. Once the probe is closed nothing listens
// there, so a connection is refused at once, as long as no other process takes the port.
int refusedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    return port;
}

// With no exempt hosts given, certificates are checked for every host.
DeploymentSettings settingsFor(const QString &baseUrl, QStringList exemptHosts = {}) {
    DeploymentSettings settings;
    settings.setServerBaseUrl(baseUrl);
    settings.certificateExemptHosts = std::move(exemptHosts);
    return settings;
}

// Holds the server, the token and the service of one test. Tests change the token directly, and
// the service sees the change through the function it was given.
class HttpServiceTest : public ::testing::Test {
protected:
    // Each call replaces the service and destroys the previous one, so a test must keep the
    // returned reference and not call this again while using it.
    HttpService &service(HttpTimeouts timeouts = {}) {
        // The function captures the fixture and not the token's value, so it returns whatever the
        // token is when the service asks.
        m_service = std::make_unique<HttpService>(
            settingsFor(server.baseUrl()), [this] { return token; }, timeouts);
        return *m_service;
    }

    // Returns nullopt when the request succeeded. A task that itself failed or ran out of time
    // gives a distinct error instead, so it is not mistaken for a success.
    std::optional<NetworkExceptions> failure(const HttpService &http, const char *method, const char *path) {
        auto outcome = runTask(failureOf(http.client(true), method, path), std::chrono::seconds(120));
        EXPECT_TRUE(outcome.ok()) << outcome.error.value_or("timed out");
        return outcome.ok() ? *outcome.value : NetworkExceptions::defaultError(QStringLiteral("task failed"));
    }

    TestServer server;
    QString token;

private:
    // Declared after the token and the server, so it is destroyed before them and its token
    // function never outlives what it reads.
    std::unique_ptr<HttpService> m_service;
};

} // namespace

TEST_F(HttpServiceTest, sendsJsonHeadersAndTheTokenOnlyWhenAskedForAndNotEmpty) {
    server.route("GET", "/api/ping", ScriptedResponse::json(200, Json{{"ok", true}}));
    HttpService &http = service();

    token = QStringLiteral("abc");
    ASSERT_TRUE(runTask(call(http.client(true), "GET", QStringLiteral("/api/ping"))).ok());
    ASSERT_TRUE(runTask(call(http.client(false), "GET", QStringLiteral("/api/ping"))).ok());
    token.clear();
    ASSERT_TRUE(runTask(call(http.client(true), "GET", QStringLiteral("/api/ping"))).ok());
    // The token is read when each request starts.
    token = QStringLiteral("next");
    ASSERT_TRUE(runTask(call(http.client(true), "GET", QStringLiteral("/api/ping"))).ok());

    // In order: asked for with "abc", not asked for, asked for while empty, and asked for after
    // the change to "next".
    const auto requests = server.requests();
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
    // The names are out of alphabetical order to expose any sorting. The first value holds
    // characters with a meaning in a URL; an unescaped plus, for instance, is often read back as a
    // space. The empty value must still arrive as a parameter.
    const QueryParameters query{{QStringLiteral("z"), QStringLiteral("p+ss &=#?/%ü")},
                                {QStringLiteral("a"), QStringLiteral("x y")},
                                {QStringLiteral("device_id"), QString()}};
    auto outcome =
        runTask(call(service().client(true), "POST", QStringLiteral("/api/items"), query, Json{{"name", "Tea"}}));
    ASSERT_TRUE(outcome.ok()) << outcome.error.value_or("timed out");
    EXPECT_EQ(outcome.value->status, 201);
    EXPECT_EQ(outcome.value->body, (Json{{"id", 7}}));

    const auto request = server.requests().at(0);
    const std::vector<std::pair<std::string, std::string>> expected{
        {"z", "p+ss &=#?/%ü"}, {"a", "x y"}, {"device_id", ""}};
    EXPECT_EQ(request.query, expected);
    EXPECT_EQ(parseJson(request.body), (Json{{"name", "Tea"}}));
}

TEST_F(HttpServiceTest, decodesAnswersInThe200s) {
    server.route("GET", "/api/json", ScriptedResponse::json(200, Json{{"a", 1.5}}));
    server.route("GET", "/api/text", ScriptedResponse::text(200, "plain words"));
    // Valid JSON is decoded even when the server declares it as HTML, while text that is not JSON
    // comes back as a string.
    server.route("GET", "/api/undeclared", ScriptedResponse::text(200, R"({"a": 1})", "text/html"));
    // An answer without a body gives a null value and not an empty string.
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
    EXPECT_EQ(body("/api/empty"), Json());
}

TEST_F(HttpServiceTest, mapsErrorAnswersThroughTheirBodies) {
    struct Row {
        const char *path;
        ScriptedResponse response;
        const char *message;
    };
    // For 401 a message in the body replaces the default text, but for 503 the fixed text wins
    // over "down". Validation errors are joined by a comma within a field and by a line break
    // between fields, so a: [x, y] and b: z give "x, y" and then "z". An empty message does not
    // fall through to msg. A body that is broken JSON is shown as its raw text, without the
    // trailing space.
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
    };
    for (const Row &row : rows)
        server.route("GET", row.path, row.response);
    HttpService &http = service();
    for (const Row &row : rows) {
        const auto error = failure(http, "GET", row.path);
        ASSERT_TRUE(error.has_value()) << row.path;
        EXPECT_EQ(error->errorMessage(), QString::fromUtf8(row.message)) << row.path;
    }
}

TEST_F(HttpServiceTest, refusedConnectionIsNoInternet) {
    // The empty token function is accepted even though failure() asks for authorisation; the
    // refused connection is what gets reported.
    HttpService http(settingsFor(QStringLiteral("http://127.0.0.1:%1/").arg(refusedPort())), {});
    EXPECT_EQ(failure(http, "GET", "/api/ping"), NetworkExceptions::noInternetConnection());
}

TEST_F(HttpServiceTest, unansweredRequestTimesOut) {
    ScriptedResponse silent = ScriptedResponse::json(200, Json::object());
    // Far longer than the one-second limits but shorter than the 120 seconds failure() waits. If
    // the limits did not work, the answer would arrive and the call would count as a success.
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
    // Default settings carry no base address. The user sees that cause and not a message about the
    // connection.
    HttpService http(DeploymentSettings{}, {});
    EXPECT_EQ(failure(http, "GET", "/api/ping"),
              NetworkExceptions::defaultError(QStringLiteral("The server address is not set")));
}

TEST_F(HttpServiceTest, badAnswersMapWithoutThrowing) {
    // Declared as JSON, so failing to parse is an error here. The same kind of text declared as
    // plain text would be returned as a string.
    ScriptedResponse html = ScriptedResponse::text(200, "<html><body>login page</body></html>", "application/json");
    ScriptedResponse invalid = ScriptedResponse::text(200, R"({"a": [1, 2)", "application/json");
    // About ten million open brackets: a parser that recursed once per level would exhaust the
    // stack instead of reporting a format error.
    ScriptedResponse nested = ScriptedResponse::text(200, std::string(10 * 1024 * 1024, '['), "application/json");
    ScriptedResponse truncated = ScriptedResponse::json(200, Json{{"data", std::string(100000, 'x')}});
    // The body is over 100000 bytes long, so cutting it at 1000 breaks the connection after the
    // answer has begun. The dropped connection below fails before any answer and maps to a
    // different error.
    truncated.truncateAt = 1000;
    ScriptedResponse dropped;
    dropped.dropConnection = true;
    ScriptedResponse loop = ScriptedResponse::text(302, "", "");
    loop.headers = {{"Location", "/loop"}};
    ScriptedResponse elsewhere = ScriptedResponse::text(302, "", "");
    // This leads to the same server under its other host name. A different name is enough to count
    // as another address.
    elsewhere.headers = {{"Location", server.localhostUrl().toStdString() + "other"}};
    server.route("GET", "/html", html);
    server.route("GET", "/invalid", invalid);
    server.route("GET", "/nested", nested);
    server.route("GET", "/truncated", truncated);
    server.route("GET", "/dropped", dropped);
    server.route("GET", "/loop", loop);
    server.route("GET", "/elsewhere", elsewhere);
    // The target would answer with success, so a redirect that was followed would show up both as
    // a missing failure and in the recorded requests.
    server.route("GET", "/other", ScriptedResponse::json(200, Json::object()));
    HttpService &http = service();

    EXPECT_EQ(failure(http, "GET", "/html"), NetworkExceptions::formatException());
    EXPECT_EQ(failure(http, "GET", "/invalid"), NetworkExceptions::formatException());
    EXPECT_EQ(failure(http, "GET", "/nested"), NetworkExceptions::formatException());
    EXPECT_EQ(failure(http, "GET", "/truncated"),
              NetworkExceptions::defaultError(QStringLiteral("Connection closed while receiving data")));
    EXPECT_EQ(failure(http, "GET", "/dropped"), NetworkExceptions::noInternetConnection());
    EXPECT_EQ(failure(http, "GET", "/loop"), NetworkExceptions::defaultError(QStringLiteral("Too many redirects")));
    // A redirect never carries a request (and its query) to another address.
    EXPECT_EQ(failure(http, "GET", "/elsewhere"),
              NetworkExceptions::defaultError(QStringLiteral("Redirect to another address refused")));
    for (const RecordedRequest &request : server.requests())
        EXPECT_NE(request.path, "/other");
}

TEST_F(HttpServiceTest, readsLargeAnswers) {
    // Varied text, as real data is: the platform refuses bodies that inflate far beyond their compressed size.
    std::string big(10 * 1024 * 1024, ' ');
    // A fixed seed gives the same text on every run. The letters come from the higher bits because
    // the low bits of such a generator repeat after very short periods.
    std::uint32_t state = 12345;
    for (char &c : big) {
        state = state * 1103515245u + 12345u;
        c = char('a' + (state >> 16) % 26);
    }
    server.route("GET", "/big", ScriptedResponse::json(200, Json{{"data", big}}));
    // The same length as the readable answer, so size alone cannot explain the refusal. One
    // repeated letter compresses extremely well and exceeds the platform's limit.
    server.route("GET", "/bomb", ScriptedResponse::json(200, Json{{"data", std::string(big.size(), 'x')}}));
    HttpService &http = service();

    auto outcome = runTask(call(http.client(true), "GET", QStringLiteral("/big")), 120s);
    ASSERT_TRUE(outcome.ok()) << outcome.error.value_or("timed out");
    // Takes a reference to the stored string, which avoids copying ten megabytes just to compare
    // lengths.
    EXPECT_EQ(outcome.value->body.at("data").get_ref<const std::string &>().size(), big.size());

    EXPECT_EQ(failure(http, "GET", "/bomb"),
              NetworkExceptions::defaultError(QStringLiteral("The answer could not be read")));
}

TEST_F(HttpServiceTest, keepsNoCookies) {
    ScriptedResponse withCookie = ScriptedResponse::json(200, Json::object());
    withCookie.headers = {{"Set-Cookie", "session=abc; Path=/"}};
    server.route("GET", "/api/ping", withCookie);
    HttpService &http = service();
    ASSERT_TRUE(runTask(call(http.client(true), "GET", QStringLiteral("/api/ping"))).ok());
    ASSERT_TRUE(runTask(call(http.client(true), "GET", QStringLiteral("/api/ping"))).ok());
    // The first answer set a cookie for every path, so a client with a cookie store would have
    // sent it back on this second request.
    EXPECT_FALSE(server.requests().at(1).hasHeader("Cookie"));
}

TEST(HttpServiceTls, selfSignedCertificateIsRefusedUnlessItsHostIsExempt) {
    TestServer server(TestServer::Transport::tls);
    server.route("GET", "/api/ping", ScriptedResponse::json(200, Json{{"ok", true}}));

    // Builds a new service for each case, so no open connection or accepted certificate from an
    // earlier case can affect the next.
    const auto outcomeFor = [](const QString &baseUrl, QStringList exempt) {
        HttpService http(settingsFor(baseUrl, std::move(exempt)), {});
        auto outcome = runTask(failureOf(http.client(true), "GET", QStringLiteral("/api/ping")));
        EXPECT_TRUE(outcome.ok());
        return outcome.ok() ? *outcome.value : NetworkExceptions::defaultError(QStringLiteral("task failed"));
    };
    const auto badCertificate = NetworkExceptions::defaultError(QStringLiteral("Bad SSL certificate"));
    EXPECT_EQ(outcomeFor(server.baseUrl(), {}), badCertificate);
    // The base address uses 127.0.0.1. Exemptions match the host as written in the address, so
    // "localhost" does not cover it although both reach the same machine.
    EXPECT_EQ(outcomeFor(server.baseUrl(), {QStringLiteral("localhost")}), badCertificate);
    // The refusal comes during the TLS handshake, before any request, with its path and headers,
    // has reached the server.
    EXPECT_EQ(server.requestCount(), 0u);

    EXPECT_EQ(outcomeFor(server.baseUrl(), {QStringLiteral("127.0.0.1")}), std::nullopt);
    // Host names are compared without regard to case.
    EXPECT_EQ(outcomeFor(server.localhostUrl(), {QStringLiteral("LocalHost")}), std::nullopt);
    EXPECT_EQ(server.requestCount(), 2u);
}
