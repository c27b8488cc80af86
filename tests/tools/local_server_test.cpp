/*
 * Runs the local server inside the test and calls it through the register's own HTTP client, so
 * each check covers both the server's answer and how the client reads it. A test takes the
 * fixture's options, builds a server, points a client at it and passes its requests to call(),
 * which gives either a JSON body or an error text. Asking std::get for the wrong one of the two
 * throws and so fails the test. The token and the data folder are shared by the servers and
 * clients of a test. The last test starts the server as a separate program instead.
 */
#include "local_server/local_server.h"

#include "core/network/http_service.h"
#include "core/network/network_exceptions.h"

#include "support/task_runner.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <fstream>

using namespace tallyra;
using namespace std::chrono_literals;
using localserver::FailureRule;
using localserver::LocalServer;
using localserver::LocalServerOptions;
using tallyra::test::runTask;

namespace {

class LocalServerTest : public tallyra::test::TempDirTest {
protected:
    // Each call names the same folder, so servers built one after another in a test work on one
    // store. The restart test depends on that.
    LocalServerOptions options() {
        LocalServerOptions options;
        options.dataFolder = tempFsPath(QStringLiteral("server"));
        options.sample.products = 20;
        options.sample.customers = 3;
        return options;
    }

    // A client of the register pointed at the server, sending `token`.
    std::unique_ptr<HttpService> clientFor(const LocalServer &server) {
        DeploymentSettings settings;
        settings.setServerBaseUrl(QString::fromStdString(server.baseUrl()));
        // The lambda reads the fixture's token when it is called, so a token set after the client
        // was built still goes out with later requests. The sign-in test uses one client before
        // and after it has a token.
        return std::make_unique<HttpService>(
            settings, [this] { return token; }, HttpTimeouts{2s, 2s, 2s});
    }

    // The answer's body, or the mapped error's display text.
    std::variant<Json, QString> call(const HttpService &http, const QByteArray &method, const QString &path,
                                     const QueryParameters &query = {}, std::optional<Json> body = std::nullopt) {
        auto outcome = runTask(http.client(true).send(method, path, query, body));
        // The body is alternative 0 and the error text alternative 1. Tests that only ask whether
        // a request was answered compare index() with 0.
        if (outcome.ok())
            return outcome.value->body;
        return NetworkExceptions::getClientException(outcome.exception).errorMessage();
    }

    QString token;
};

} // namespace

TEST_F(LocalServerTest, signInGivesTheTokenEveryOtherCallNeeds) {
    LocalServer server(options());
    auto http = clientFor(server);
    const QString products = QStringLiteral("/api/products");
    EXPECT_EQ(std::get<QString>(call(*http, "GET", products)), QStringLiteral("Unauthenticated."));

    const QueryParameters wrong{{"username", "cashier"}, {"password", "nope"}, {"device_id", "d"}};
    EXPECT_EQ(std::get<QString>(call(*http, "POST", QStringLiteral("/api/login"), wrong)),
              QStringLiteral("These credentials do not match our records."));
    const QueryParameters right{{"username", "cashier"}, {"password", "1234"}, {"device_id", "d"}};
    const Json signedIn = std::get<Json>(call(*http, "POST", QStringLiteral("/api/login"), right));
    EXPECT_EQ(signedIn.at("data").at("user").at("id"), 2);
    // The user record in the answer must not carry the password it was checked against.
    EXPECT_FALSE(signedIn.at("data").at("user").contains("password"));

    token = QString::fromStdString(signedIn.at("data").at("token").get<std::string>());
    const Json catalogue = std::get<Json>(call(*http, "GET", products));
    EXPECT_EQ(catalogue.at("products").size(), 20u);
    EXPECT_EQ(catalogue.at("products").at(0).at("variations").size(), 3u);
}

TEST_F(LocalServerTest, whatTheRegisterSentIsInTheStoreAfterARestart) {
    {
        // The block ends the first server before its file is read and before a second server opens
        // the same folder.
        LocalServer server(options());
        // Gives a valid token without the sign-in call, which has its own test.
        token = QString::fromStdString(server.issueToken());
        auto http = clientFor(server);
        const Json created = std::get<Json>(
            call(*http, "POST", QStringLiteral("/api/contactapi"), {}, Json{{"type", "customer"}, {"name", "Huda"}}));
        EXPECT_EQ(created.at("data").at("id"), 5);
        const Json opened = std::get<Json>(call(*http, "POST", QStringLiteral("/api/table-sessions"), {},
                                                Json{{"device_id", "d"}, {"table_id", 2}, {"client_open_uuid", "u"}}));
        EXPECT_EQ(opened.at("data").at("version"), 1);
    }
    std::ifstream file(tempFsPath(QStringLiteral("server/store.json")));
    const Json stored = Json::parse(file);
    EXPECT_EQ(stored.at("customers").back().at("name"), "Huda");
    EXPECT_EQ(stored.at("table_sessions").size(), 1u);

    LocalServer again(options());
    auto http = clientFor(again);
    // The token is still the one the first server issued. The restarted server accepts it, or
    // std::get would throw here.
    const Json customers = std::get<Json>(call(*http, "GET", QStringLiteral("/api/contactapi?type=customer")));
    EXPECT_EQ(customers.at("data").back().at("name"), "Huda");
}

TEST_F(LocalServerTest, failureRulesApplyToTheirRequestsAsOftenAsAsked) {
    LocalServerOptions withoutToken = options();
    withoutToken.requireToken = false;
    LocalServer server(withoutToken);
    auto http = clientFor(server);
    const QString groups = QStringLiteral("/api/modifier-group");
    // Both rules match this path. The one added first applies until its two uses are spent, so
    // requests one and two get the 503 and the third falls to the cut-off body.
    server.failWith(FailureRule::answering("/api/modifier*", 503, std::nullopt, 2));
    FailureRule cut;
    cut.path = groups.toStdString();
    cut.cutOffBody = true;
    server.failWith(cut);

    EXPECT_EQ(std::get<QString>(call(*http, "GET", groups)), QStringLiteral("Service unavailable"));
    EXPECT_EQ(std::get<QString>(call(*http, "GET", groups)), QStringLiteral("Service unavailable"));
    EXPECT_EQ(std::get<QString>(call(*http, "GET", groups)), QStringLiteral("Connection closed while receiving data"));
    // Without this the rule for the cut body would still stand in the way of the normal answer
    // below.
    server.clearFailures();
    EXPECT_TRUE(std::get<Json>(call(*http, "GET", groups)).is_array());

    FailureRule dropped;
    dropped.path = groups.toStdString();
    dropped.dropConnection = true;
    server.failWith(dropped);
    EXPECT_EQ(std::get<QString>(call(*http, "GET", groups)), QStringLiteral("No internet connection"))
        << "not a byte of an answer";
    server.clearFailures();

    FailureRule slow;
    slow.path = groups.toStdString();
    // Longer than the client's timeouts of 2 seconds, so the client gives up before the answer is
    // sent. As the rule otherwise answers normally, the delay alone causes the error.
    slow.delay = 5s;
    slow.answerNormally = true;
    server.failWith(slow);
    EXPECT_EQ(std::get<QString>(call(*http, "GET", groups)), QStringLiteral("Connection request timeout"));
}

// Each number is held once per tenant database; each answer style names the documents the register can read.
TEST_F(LocalServerTest, uploadsAreKeptOncePerNumberAndAnsweredInEachStyle) {
    LocalServerOptions withoutToken = options();
    withoutToken.requireToken = false;
    LocalServer server(withoutToken);
    auto http = clientFor(server);
    // Sends one batch with an invoice per number. Without a database the db_name key is left out
    // altogether, and the store files such documents under "default".
    const auto sell = [&](std::initializer_list<const char *> numbers, const char *database = nullptr) {
        Json envelope{{"device_id", "d"}};
        if (database)
            envelope["db_name"] = database;
        envelope["invoices"] = Json::array();
        for (const char *number : numbers)
            envelope["invoices"].push_back(Json{{"ref_no", number}, {"total", 10}});
        return call(*http, "POST", QStringLiteral("/api/sell"), {}, envelope);
    };

    const Json first = std::get<Json>(sell({"A", "B"}));
    EXPECT_EQ(first.at("results").at(1),
              (Json{{"success", true}, {"ref_no", "B"}, {"invoice_index", 1}, {"msg", "Saved"}}));
    const Json again = std::get<Json>(sell({"B", "C"}));
    // Each document is judged by itself: B was held from the first batch and is refused, while C
    // beside it is saved.
    EXPECT_EQ(again.at("results").at(0).at("msg"), "The ref no has already been taken.");
    EXPECT_TRUE(again.at("results").at(1).at("success").get<bool>());
    EXPECT_TRUE(std::get<Json>(sell({"A"}, "fy_other")).at("success").get<bool>()) << "another database";

    server.setUploadAnswer(localserver::UploadAnswer::savedIds);
    // A returned text refuses the document with that reason, and nullopt lets it through.
    server.setDocumentCheck([](const std::string &, const Json &document, std::size_t) -> std::optional<std::string> {
        if (document.at("ref_no") == "BAD")
            return "The total is wrong.";
        return std::nullopt;
    });
    const Json saved = std::get<Json>(sell({"D", "A", "BAD"}));
    EXPECT_EQ(saved.at("saved_ids"), Json::array({"D"}));
    // The dotted name is one flat key, not a path into nested objects, and its number is the place
    // in the batch counted from 0. A is at 1 as a duplicate, BAD at 2 by the document check.
    EXPECT_EQ(saved.at("errors").at("invoices.1.ref_no").at(0), "The invoices.1.ref_no has already been taken.");
    EXPECT_TRUE(saved.at("errors").contains("invoices.2"));
    // With D saved, the refusals came inside a body. Here nothing is saved, so the request itself
    // fails and call() gives the error text.
    EXPECT_EQ(std::get<QString>(sell({"A"})), QStringLiteral("The given data was invalid.")) << "422 without saves";

    server.setUploadAnswer(localserver::UploadAnswer::batchMessage);
    EXPECT_EQ(std::get<Json>(sell({"E"})), (Json{{"success", true}, {"msg", "تم ارسال الفواتير بنجاح"}}));

    const Json held = server.store().at("uploads").at("sell");
    std::vector<std::string> numbers;
    for (const Json &entry : held)
        numbers.push_back(entry.at("db_name").get<std::string>() + "/" +
                          entry.at("document").at("ref_no").get<std::string>());
    // Documents stand in the order they were first saved. Repeats add no entry, and the refused
    // BAD is absent.
    EXPECT_EQ(numbers, (std::vector<std::string>{"default/A", "default/B", "default/C", "fy_other/A", "default/D",
                                                 "default/E"}));
    // Entry 1 is default/B, sent in the first batch and again in the second. The refused repeat
    // still counts as received.
    EXPECT_EQ(held.at(1).at("times_received"), 2);
}

// A rule can apply after the request was handled, to every n-th request, or by a seeded chance.
TEST_F(LocalServerTest, failureRulesCanApplyAfterSavingEveryNthTimeOrByChance) {
    LocalServerOptions withoutToken = options();
    withoutToken.requireToken = false;
    LocalServer server(withoutToken);
    auto http = clientFor(server);
    FailureRule dropThird;
    dropThird.path = "/api/sell";
    dropThird.every = 3;
    dropThird.afterHandling = true;
    dropThird.cutOffBody = true;
    server.failWith(dropThird);
    std::vector<bool> answered;
    for (int i = 0; i < 6; ++i) {
        // The innermost pair becomes an object and the braces around it an array, so invoices
        // holds one document, such as N0.
        const Json envelope{{"device_id", "d"}, {"invoices", {{{"ref_no", "N" + std::to_string(i)}}}}};
        answered.push_back(call(*http, "POST", QStringLiteral("/api/sell"), {}, envelope).index() == 0);
    }
    // With every = 3 the rule strikes the third and sixth requests, i = 2 and i = 5.
    EXPECT_EQ(answered, (std::vector<bool>{true, true, false, true, true, false}));
    EXPECT_EQ(server.store().at("uploads").at("sell").size(), 6u) << "a dropped answer came after saving";
    const auto requests = server.requests();
    // Index 2 is the third request. Its answer was cut off, so the log holds no status for it.
    EXPECT_FALSE(requests.at(2).answerStatus.has_value());
    EXPECT_EQ(requests.at(3).answerStatus, 200);

    // The same seed gives the same moments.
    const auto moments = [this](std::uint64_t seed) {
        LocalServerOptions seeded = options();
        seeded.requireToken = false;
        seeded.seed = seed;
        // A new server for each run starts the chance sequence from the seed again.
        LocalServer chancy(seeded);
        auto client = clientFor(chancy);
        FailureRule sometimes = FailureRule::answering("/api/modifier-group", 500);
        sometimes.chance = 0.5;
        chancy.failWith(sometimes);
        std::string pattern;
        for (int i = 0; i < 16; ++i)
            pattern += call(*client, "GET", QStringLiteral("/api/modifier-group")).index() == 0 ? '.' : 'x';
        return pattern;
    };
    const std::string pattern = moments(7);
    EXPECT_EQ(moments(7), pattern);
    // Both outcomes must occur, since a rule that applied to every request or to none would also
    // repeat its pattern.
    EXPECT_NE(pattern.find('x'), std::string::npos);
    EXPECT_NE(pattern.find('.'), std::string::npos);
}

TEST_F(LocalServerTest, theProgramServesAStoreInTheGivenFolderUntilItIsStopped) {
    QProcess program;
    // Port 0 lets the system choose a free port, so the test must learn the real one from the
    // program's first line.
    program.start(QStringLiteral(TALLYRA_LOCAL_SERVER),
                  {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"),
                   tempPath(QStringLiteral("demo")), QStringLiteral("--products"), QStringLiteral("12"),
                   QStringLiteral("--no-token")});
    ASSERT_TRUE(program.waitForStarted(10000));
    QByteArray line;
    // Output can arrive in pieces, so it is gathered up to a line end. The loop also stops if
    // nothing comes for 20 seconds.
    while (!line.contains('\n') && program.waitForReadyRead(20000))
        line += program.readAllStandardOutput();
    ASSERT_TRUE(line.startsWith("listening on http://127.0.0.1:")) << line.toStdString();
    // "listening on " is 13 characters long. What follows, up to the next space, is the address
    // with its port.
    const QString baseUrl = QString::fromUtf8(line.mid(13)).section(QLatin1Char(' '), 0, 0);

    DeploymentSettings settings;
    settings.setServerBaseUrl(baseUrl);
    HttpService http(settings, {}, HttpTimeouts{5s, 5s, 5s});
    const Json catalogue = std::get<Json>(call(http, "GET", QStringLiteral("/api/products")));
    EXPECT_EQ(catalogue.at("products").size(), 12u);

    program.terminate();
    ASSERT_TRUE(program.waitForFinished(10000));
    // terminate() sends SIGTERM, and a process killed by an unhandled signal would be reported as
    // CrashExit. A normal exit with code 0 shows that the program ended by itself.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(QFile::exists(tempPath(QStringLiteral("demo/store.json"))));
}
