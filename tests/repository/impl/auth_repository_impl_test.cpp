/*
 * Runs the sign-in repository against a scripted local server and checks what it sends and how it
 * judges the answers. Each test sets an answer for the sign-in route, runs the login task to its
 * end and compares the whole result, success or failure. A sign-in counts as accepted only with an
 * accepted status and a usable text token; otherwise the failure carries the best message found in
 * the answer. The last tests cover a server that cannot be reached and keep the password out of
 * logs and error texts.
 */
#include "repository/impl/auth_repository_impl.h"

#include "core/network/http_service.h"
#include "support/log_capture.h"
#include "support/task_runner.h"
#include "support/test_server.h"

#include <gtest/gtest.h>

#include <QTcpServer>

#include <memory>

using namespace tallyra;
using tallyra::test::LogCapture;
using tallyra::test::runTask;
using tallyra::test::ScriptedResponse;
using tallyra::test::TestServer;

namespace {

// The plus, space, ampersand, equals sign, hash and non-ASCII letter would all change or cut the
// query if they were sent unencoded.
const QString password = QStringLiteral("s3cr+t &=#ü");

class AuthRepositoryImplTest : public ::testing::Test {
protected:
    AuthRepositoryImplTest() { useServer(server.baseUrl()); }

    // Builds the service and the repository anew for an address. The repository goes first because
    // it was built on the old service, which the next assignment destroys.
    void useServer(const QString &baseUrl) {
        m_repository.reset();
        DeploymentSettings settings;
        settings.setServerBaseUrl(baseUrl);
        // The token is read through the fixture when the service asks for it, so a stored token is
        // available during sign-in and its absence from the request means something.
        m_http = std::make_unique<HttpService>(settings, [this] { return storedToken; });
        m_repository = std::make_unique<AuthRepositoryImpl>(*m_http, [] { return QStringLiteral("device-1"); });
    }

    // A task that throws or times out is a test failure here, apart from a login that merely
    // returns a failure. The unexpected error stands in so that the caller still has a result to
    // compare.
    ApiResult<LoginResponse> login(const QString &username = QStringLiteral("cashier")) {
        auto outcome = runTask(m_repository->login(password, username));
        EXPECT_TRUE(outcome.ok()) << outcome.error.value_or("timed out");
        return outcome.ok() ? *outcome.value : ApiResult<LoginResponse>::failure(NetworkExceptions::unexpectedError());
    }

    // Setting the route again replaces the answer, which lets a table of cases share one server.
    ApiResult<LoginResponse> loginAnswered(const ScriptedResponse &answer) {
        server.route("POST", "/api/login", answer);
        return login();
    }

    TestServer server;
    QString storedToken = QStringLiteral("old-token");

private:
    std::unique_ptr<HttpService> m_http;
    std::unique_ptr<AuthRepositoryImpl> m_repository;
};

ApiResult<LoginResponse> failed(const char *text) {
    return ApiResult<LoginResponse>::failure(NetworkExceptions::defaultError(QString::fromUtf8(text)));
}

} // namespace

TEST_F(AuthRepositoryImplTest, acceptedAnswerWithATokenSucceeds) {
    const Json answer{{"timestamp", "2025-01-01 12:00:00"},
                      {"status", "OK"},
                      {"message", "Welcome"},
                      {"data", {{"token", "new-token"}, {"user", {{"id", 3}, {"username", "sara"}}}}}};
    const auto result = loginAnswered(ScriptedResponse::json(200, answer));
    ASSERT_TRUE(result.isSuccess()) << result.toString().toStdString();
    EXPECT_EQ(*result.data(), LoginResponse::fromJson(answer));
    EXPECT_EQ(result.data()->data->token, QStringLiteral("new-token"));
    EXPECT_EQ(result.data()->data->user->id, 3);
    EXPECT_EQ(result.data()->message, QStringLiteral("Welcome"));
    // The text form of a result may reach a log: it names the record but never shows the token.
    const QString text = result.toString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("ApiResult<LoginResponse>.success(data: LoginResponse(")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("new-token"))) << text.toStdString();
}

TEST_F(AuthRepositoryImplTest, requestCarriesTheCredentialsOnlyInTheQuery) {
    server.route("POST", "/api/login", ScriptedResponse::json(200, Json{{"data", {{"token", "t"}}}}));
    ASSERT_TRUE(login().isSuccess());

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto &request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/api/login");
    // A vector keeps the order of the parameters, so the comparison also fixes that order. The
    // password must come out of the query exactly as it went in.
    const std::vector<std::pair<std::string, std::string>> query{
        {"username", "cashier"}, {"password", password.toStdString()}, {"device_id", "device-1"}};
    EXPECT_EQ(request.query, query);
    EXPECT_TRUE(request.body.empty());
    EXPECT_FALSE(request.hasHeader("Authorization")) << "a stored token must not go with the sign-in";
    EXPECT_EQ(request.header("Accept"), "application/json");
}

TEST_F(AuthRepositoryImplTest, answersThatRefuseOrLackATokenFail) {
    struct Row {
        const char *name;
        ScriptedResponse answer;
        ApiResult<LoginResponse> expected;
    };
    // Bodies are written as JSON text so that null, 1, 1.0 and "1" stay different cases.
    const auto json = [](int status, const char *body) {
        return ScriptedResponse::json(status, parseJson(std::string_view(body)));
    };
    const auto tokenAnswer = [](const char *status) {
        return Json{{"status", parseJson(std::string_view(status))}, {"data", {{"token", "t"}}}};
    };
    // A refusal's text is trimmed (" Closed " gives "Closed"), and an empty message gives way to
    // the errors list, to data that is a plain text, or to a message inside a list body. A plain
    // text body is shown as it is, but an HTML page is not, and login_failed is left when nothing
    // usable is found. A refused status wins even when a token is present.
    const Row rows[] = {
        {"accepted without data", json(200, R"({"status": true})"), failed("login_failed")},
        {"accepted without data, with a message", json(200, R"({"status": true, "message": " Closed "})"),
         failed("Closed")},
        {"empty token, message elsewhere",
         json(200, R"({"status": true, "message": "", "data": {"token": ""}, "errors": ["Shift closed"]})"),
         failed("Shift closed")},
        {"data that is not an object", json(200, R"({"status": 1, "data": "no token"})"), failed("no token")},
        {"status 0 with a reason", json(200, R"({"status": 0, "message": "Wrong password"})"),
         failed("Wrong password")},
        {"status text refused", json(200, R"({"status": "fail", "data": {"token": "t"}})"), failed("login_failed")},
        {"status null", json(200, R"({"status": null, "data": {"token": "t"}})"), failed("login_failed")},
        {"token that is not a text", json(200, R"({"status": true, "data": {"token": 5}})"), failed("login_failed")},
        {"non-empty text body", ScriptedResponse::text(200, "Account locked"), failed("Account locked")},
        {"empty body", ScriptedResponse::text(200, "", ""), failed("login_failed")},
        {"list body", json(200, R"([{"message": "Try later"}])"), failed("Try later")},
        {"html page", ScriptedResponse::text(200, "<html><body>Sign in</body></html>", "text/html"),
         failed("login_failed")},
        {"401 with a message", json(401, R"({"message": "Invalid credentials"})"), failed("Invalid credentials")},
        {"401 without a message", json(401, "{}"),
         ApiResult<LoginResponse>::failure(NetworkExceptions::unauthorisedRequest())},
        {"invalid JSON", ScriptedResponse::text(200, R"({"status": "OK", "data": {)", "application/json"),
         ApiResult<LoginResponse>::failure(NetworkExceptions::formatException())},
    };
    for (const Row &row : rows)
        EXPECT_EQ(loginAnswered(row.answer), row.expected) << row.name;

    // True, the number 1 and the texts "1", "success", "true" and "ok" are accepted, whatever
    // their letter case and surrounding blanks.
    for (const char *status : {"true", "1", "1.0", "\"1\"", "\" Success \"", "\"TRUE\"", "\"ok\""}) {
        const auto result = loginAnswered(ScriptedResponse::json(200, tokenAnswer(status)));
        ASSERT_TRUE(result.isSuccess()) << status;
        EXPECT_EQ(result.data()->data->token, QStringLiteral("t")) << status;
    }
    // A status that is missing altogether is accepted with a token, unlike the null status in the
    // table above, which is refused.
    const auto withoutStatus = loginAnswered(ScriptedResponse::json(200, Json{{"data", {{"token", "t"}}}}));
    ASSERT_TRUE(withoutStatus.isSuccess());
    EXPECT_EQ(withoutStatus.data()->data->token, QStringLiteral("t"));
    EXPECT_EQ(withoutStatus.data()->data->user, std::nullopt);
}

TEST_F(AuthRepositoryImplTest, unreachableServerIsNoInternet) {
    // Port 0 lets the system choose a free port. Closing the probe leaves that port with no
    // listener, so the connection is refused at once and the test need not wait for a timeout.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    useServer(QStringLiteral("http://127.0.0.1:%1/").arg(port));
    EXPECT_EQ(login(), ApiResult<LoginResponse>::failure(NetworkExceptions::noInternetConnection()));
}

TEST_F(AuthRepositoryImplTest, passwordReachesNeitherLogsNorErrorTexts) {
    // An answer cut short, a redirect and a bare 500 are failures that arise below the reading of
    // the answer, where the request's address, with the password in its query, could slip into a
    // message.
    ScriptedResponse truncated = ScriptedResponse::json(200, Json{{"data", std::string(5000, 'x')}});
    truncated.truncateAt = 100;
    ScriptedResponse redirect = ScriptedResponse::text(302, "", "");
    redirect.headers = {{"Location", server.localhostUrl().toStdString() + "api/login"}};

    // Must exist before the requests are made, since their log lines are what it has to collect.
    LogCapture log;
    std::vector<ApiResult<LoginResponse>> results;
    results.push_back(loginAnswered(truncated));
    results.push_back(loginAnswered(redirect));
    results.push_back(loginAnswered(ScriptedResponse::text(500, "", "")));
    for (const auto &result : results) {
        ASSERT_TRUE(result.isFailure());
        // Only the first four characters are searched for. The rest would be percent-encoded
        // inside an address, so a search for the whole password would miss a leak there.
        EXPECT_FALSE(result.error()->errorMessage().contains(QStringLiteral("s3cr")))
            << result.toString().toStdString();
        EXPECT_FALSE(result.error()->errorMessage().contains(QStringLiteral("password")));
    }
    // Log lines may use the word password, so only the form it has in a query, with the equals
    // sign, is ruled out here.
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(QStringLiteral("s3cr")) || line.contains(QStringLiteral("password=")))
            << line.toStdString();
}
