#include "presentation/pages/auth/login_notifier.h"

#include "core/network/app_connectivity.h"
#include "core/network/http_service.h"
#include "core/services/document_id_sequence_service.h"
#include "core/storage/keychain_secret_store.h"
#include "core/storage/local_storage.h"
#include "core/storage/local_storage_tables.h"
#include "core/storage/localization.h"
#include "repository/impl/auth_repository_impl.h"
#include "support/database_test.h"
#include "support/memory_secret_store.h"
#include "support/test_server.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTcpServer>
#include <QUuid>

using namespace tallyra;
using tallyra::test::runTask;
using tallyra::test::ScriptedResponse;
using tallyra::test::TestServer;

namespace {

const QString password = QStringLiteral("p@ss wörd ");

Json acceptedAnswer() {
    return Json{{"status", true},
                {"message", "Welcome"},
                {"data",
                 {{"token", "signed-token-123"},
                  {"user",
                   {{"id", 12},
                    {"first_name", "Sara"},
                    {"last_name", "Ali"},
                    {"username", "sara"},
                    {"language", "1"},
                    {"invoice_count", 41},
                    {"refund_count", 7},
                    {"sell_payment", 3}}}}}};
}

struct Outcome {
    int offline = 0;
    int success = 0;
    std::vector<QString> failures;
};

class LoginNotifierTest : public tallyra::test::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        useServer(server.baseUrl());
        preferences = std::make_shared<KeyValueStore>(tempPath(QStringLiteral("prefs")));
    }

    void useServer(const QString &baseUrl) {
        m_notifier.reset();
        auth.reset();
        DeploymentSettings settings;
        settings.setServerBaseUrl(baseUrl);
        // Short, so a server that never answers is given up on quickly.
        const std::chrono::milliseconds limit(1500);
        const HttpTimeouts timeouts{limit, limit, limit};
        http = std::make_unique<HttpService>(
            settings, [this] { return storage.getToken(); }, timeouts);
        auth = std::make_unique<AuthRepositoryImpl>(*http, [] { return QStringLiteral("device-7"); });
    }

    void open(std::shared_ptr<SecretStore> store) {
        secrets = std::move(store);
        storage.setTables(localStorageTables());
        ASSERT_TRUE(runTask(storage.open(preferences, secrets)).ok());
    }
    void openWithKeyring() {
        open(std::make_shared<KeychainSecretStore>(QStringLiteral("tallyra-login-test-") +
                                                   QUuid::createUuid().toString(QUuid::Id128)));
    }

    LoginNotifier &notifier(bool online = true) {
        connectivity = std::make_unique<AppConnectivity>(true, [online] { return ConnectivityReport{{}, online}; });
        m_notifier = std::make_unique<LoginNotifier>(LoginNotifier::Dependencies{
            .auth = *auth,
            .connectivity = *connectivity,
            .storage = storage,
            .seedCounters = DocumentIdSequenceService::ensureBaselinesFromUser,
            .userChanged = [this] { ++userChanges; },
            .storageRefusal = {},
        });
        return *m_notifier;
    }

    Outcome signIn(LoginNotifier &login) {
        Outcome outcome;
        auto run = runTask(login.login([&] { ++outcome.offline; }, [&] { ++outcome.success; },
                                       [&](const QString &message) { outcome.failures.push_back(message); }),
                           std::chrono::seconds(20));
        EXPECT_TRUE(run.ok()) << run.error.value_or("timed out");
        return outcome;
    }

    std::optional<QString> storedToken() {
        auto reading = runTask(secrets->read(QStringLiteral("keyToken")));
        return reading.ok() ? *reading.value : std::nullopt;
    }

    QByteArray preferencesText() const {
        QFile file(preferences->filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    TestServer server;
    std::unique_ptr<HttpService> http;
    std::unique_ptr<AuthRepositoryImpl> auth;
    std::shared_ptr<KeyValueStore> preferences;
    std::shared_ptr<SecretStore> secrets;
    LocalStorage storage;
    std::unique_ptr<AppConnectivity> connectivity;
    int userChanges = 0;

private:
    std::unique_ptr<LoginNotifier> m_notifier;
};

} // namespace

TEST_F(LoginNotifierTest, signingInStoresTokenAndUserAndSeedsTheCounters) {
    openWithKeyring();
    server.route("POST", "/api/login", ScriptedResponse::json(200, acceptedAnswer()));
    LoginNotifier &login = notifier();
    login.setUsername(QStringLiteral("  sara "));
    login.setPassword(password);
    std::vector<bool> loading;
    QObject::connect(&login, &NotifierBase::changed, [&] { loading.push_back(login.state().isLoading); });

    const Outcome outcome = signIn(login);

    EXPECT_EQ(outcome.success, 1);
    EXPECT_TRUE(outcome.failures.empty())
        << (outcome.failures.empty() ? std::string() : outcome.failures[0].toStdString());
    EXPECT_EQ(loading, (std::vector<bool>{true, false}));
    EXPECT_FALSE(login.state().isLoginError);
    // The request: the user name trimmed, the password exactly as typed.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto query = requests[0].query;
    EXPECT_NE(std::find(query.begin(), query.end(), std::pair<std::string, std::string>("username", "sara")),
              query.end());
    EXPECT_NE(
        std::find(query.begin(), query.end(), std::pair<std::string, std::string>("password", password.toStdString())),
        query.end());
    // Token in the secret store only; the user in the preferences and the table; counters at the user's counts.
    EXPECT_EQ(storedToken(), QStringLiteral("signed-token-123"));
    EXPECT_EQ(storage.getToken(), QStringLiteral("signed-token-123"));
    ASSERT_TRUE(storage.readUserFromPrefs());
    EXPECT_EQ(storage.readUserFromPrefs()->id, 12);
    EXPECT_FALSE(preferencesText().contains("signed-token-123"));
    EXPECT_FALSE(preferencesText().contains(password.toUtf8()));
    EXPECT_EQ(*runTask(DocumentIdSequenceService::nextSequence(DocumentKind::invoices, 0)).value, 42);
    EXPECT_EQ(*runTask(DocumentIdSequenceService::nextSequence(DocumentKind::refunds, 0)).value, 8);
    EXPECT_EQ(userChanges, 1) << "the rights of a previous user are dropped";
}

TEST_F(LoginNotifierTest, refusalsShowTheServersMessageOrTheStandardOne) {
    openWithKeyring();
    struct Case {
        ScriptedResponse answer;
        QString message;
    };
    const std::vector<Case> cases{
        {ScriptedResponse::json(200, Json{{"status", false}, {"message", " Wrong password "}}),
         QStringLiteral("Wrong password")},
        {ScriptedResponse::json(401, Json{{"message", "Account locked"}}), QStringLiteral("Account locked")},
        {ScriptedResponse::json(200, Json{{"status", false}}), QString()}, // "login_failed" counts as none
    };
    for (const Case &c : cases) {
        server.route("POST", "/api/login", c.answer);
        LoginNotifier &login = notifier();
        login.setUsername(QStringLiteral("sara"));
        login.setPassword(password);
        const Outcome outcome = signIn(login);
        ASSERT_EQ(outcome.failures.size(), 1u);
        EXPECT_EQ(outcome.failures[0], c.message);
        EXPECT_TRUE(login.state().isLoginError);
        EXPECT_FALSE(login.state().isLoading);
        EXPECT_EQ(login.state().loginErrorMessage, c.message);
        EXPECT_FALSE(login.state().toString().contains(password.trimmed())) << "never the password";
        EXPECT_EQ(storedToken(), std::nullopt);
    }
}

TEST_F(LoginNotifierTest, emptyFieldsAreNotCheckedHereTheServerDecides) {
    open(std::make_shared<MemorySecretStore>());
    server.route("POST", "/api/login", ScriptedResponse::json(200, Json{{"status", false}}));
    LoginNotifier &login = notifier();
    login.setUsername(QStringLiteral("   "));
    const Outcome outcome = signIn(login);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u) << "the request is sent";
    const auto query = requests[0].query;
    EXPECT_NE(std::find(query.begin(), query.end(), std::pair<std::string, std::string>("username", "")), query.end());
    EXPECT_NE(std::find(query.begin(), query.end(), std::pair<std::string, std::string>("password", "")), query.end());
    EXPECT_EQ(outcome.failures, std::vector<QString>{QString()}) << "the standard credentials message";
    EXPECT_TRUE(login.state().isLoginError);
}

TEST_F(LoginNotifierTest, unreachableAndSilentServersFailWithAClearMessage) {
    openWithKeyring();
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const int port = closed.serverPort();
    closed.close();
    useServer(QStringLiteral("http://127.0.0.1:%1/").arg(port));
    Outcome outcome = signIn(notifier());
    ASSERT_EQ(outcome.failures.size(), 1u);
    EXPECT_EQ(outcome.failures[0], NetworkExceptions::noInternetConnection().errorMessage());

    useServer(server.baseUrl());
    ScriptedResponse silent = ScriptedResponse::json(200, acceptedAnswer());
    silent.delay = std::chrono::seconds(6);
    server.route("POST", "/api/login", silent);
    outcome = signIn(notifier());
    ASSERT_EQ(outcome.failures.size(), 1u);
    EXPECT_FALSE(outcome.failures[0].isEmpty());
    EXPECT_EQ(storedToken(), std::nullopt);
}

TEST_F(LoginNotifierTest, offlineLeavesTheStateAsItWas) {
    openWithKeyring();
    LoginNotifier &login = notifier(/*online=*/false);
    login.setUsername(QStringLiteral("sara"));
    const LoginState before = login.state();
    const Outcome outcome = signIn(login);
    EXPECT_EQ(outcome.offline, 1);
    EXPECT_EQ(login.state(), before);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(LoginNotifierTest, aLockedSecretStoreFailsTheSignInAndKeepsNothing) {
    auto locked = std::make_shared<MemorySecretStore>();
    open(locked);
    locked->setReachable(false);
    server.route("POST", "/api/login", ScriptedResponse::json(200, acceptedAnswer()));
    LoginNotifier &login = notifier();
    const Outcome outcome = signIn(login);
    EXPECT_EQ(outcome.success, 0);
    ASSERT_EQ(outcome.failures.size(), 1u);
    EXPECT_EQ(outcome.failures[0], localized("login_secret_store_error"));
    EXPECT_TRUE(login.state().isLoginError);
    EXPECT_EQ(storage.getToken(), QString()) << "not even for this session";
    EXPECT_FALSE(storage.readUserFromPrefs());
    EXPECT_FALSE(preferencesText().contains("signed-token-123"));
    EXPECT_EQ(userChanges, 0);
}

TEST_F(LoginNotifierTest, aUserTheDatabaseRefusesFailsTheSignInAndTakesTheTokenBack) {
    openWithKeyring();
    Json answer = acceptedAnswer();
    answer["data"]["user"].erase("first_name"); // the `users` table requires one
    server.route("POST", "/api/login", ScriptedResponse::json(200, answer));
    LoginNotifier &login = notifier();
    const Outcome outcome = signIn(login);
    EXPECT_EQ(outcome.success, 0);
    ASSERT_EQ(outcome.failures.size(), 1u);
    EXPECT_EQ(outcome.failures[0], localized("login_save_failed"));
    EXPECT_EQ(storedToken(), std::nullopt) << "a restart must not open the main screen without a stored user";
    EXPECT_EQ(storage.getToken(), QString());
}

TEST_F(LoginNotifierTest, typingClearsAShownErrorButTheEyeKeepsIt) {
    openWithKeyring();
    server.route("POST", "/api/login", ScriptedResponse::json(200, Json{{"status", false}, {"message", "No"}}));
    LoginNotifier &login = notifier();
    signIn(login);
    ASSERT_TRUE(login.state().isLoginError);
    login.setShowPassword(true);
    EXPECT_TRUE(login.state().isLoginError);
    EXPECT_TRUE(login.state().showPassword);
    login.setPassword(QStringLiteral("x"));
    EXPECT_FALSE(login.state().isLoginError);
    EXPECT_EQ(login.state().loginErrorMessage, QString());
    EXPECT_TRUE(login.state().showPassword);
}
