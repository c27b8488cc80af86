// The real host code in its own process (tallyra_host_probe), offscreen, against a scripted server on
// 127.0.0.1, with the real secret store of the test session.
#include "run_host.h"

#include "DB/sqlite/sqlite_connection.h"
#include "core/di/app_main.h"
#include "core/storage/device_id_service.h"
#include "core/storage/key_value_store.h"
#include "core/storage/keychain_secret_store.h"
#include "core/storage/local_storage.h"
#include "support/memory_secret_store.h"
#include "support/task_runner.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QUuid>

#include <csignal>
#include <map>
#include <memory>

using namespace tallyra;
using tallyra::test::runTask;
using tallyra::test::ScriptedResponse;
using tallyra::test::TestServer;

namespace {

// What a finished probe left behind. exitCode stays -1 for a probe that was killed or crashed, so
// it never passes for a normal end.
struct ProbeRun {
    int exitCode = -1;
    QStringList lines;

    // Matches a whole line, not a part of one, so the expected text must be complete.
    bool has(const QString &line) const { return lines.contains(line); }
    // Keeps the order of printing, so tests can compare the whole path through the pages, e.g. /,
    // /login, /main.
    QStringList routes() const { return lines.filter(QRegularExpression(QStringLiteral("^route "))); }
};

// Starts the probe as a child process with folders and a server of the test's own, drives it by a
// script of "route:step" entries and reads its events from standard output. Tests use run() for a
// start that ends by itself, or start(), waitForLine() and finish() when several probes overlap.
// What a probe stored is then read from the same folders and the secret store.
class HostStartTest : public tallyra::test::TempDirTest {
protected:
    void SetUp() override {
        // Two of these values are looked for later: the token in the secret store, and
        // invoice_count 120 as the seed of the local invoice counter.
        server.route("POST", "/api/login",
                     ScriptedResponse::json(200, Json{{"status", true},
                                                      {"data",
                                                       {{"token", "host-token-1"},
                                                        {"user",
                                                         {{"id", 5},
                                                          {"first_name", "Sara"},
                                                          {"last_name", "Ali"},
                                                          {"username", "cashier"},
                                                          {"language", "1"},
                                                          {"invoice_count", 120}}}}}}));
    }

    ProbeRun run(const QString &script, int expectedExitCode = 0) {
        std::unique_ptr<QProcess> probe = start(script);
        return finish(*probe, expectedExitCode);
    }

    // Deeper than a Unix socket's path may be (107 bytes), as in a nested test run: nothing of the register's may
    // need a socket there.
    QString tmpFolder() const { return tempPath(QStringLiteral("tmp/") + QString(100, QLatin1Char('t'))); }

    // A probe started, not waited for.
    std::unique_ptr<QProcess> start(const QString &script) {
        // The session's environment is copied first and then overridden, so the probe keeps what
        // it needs from the session while its folders lie under the test's temporary one.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"home", "data", "config", "cache"})
            QDir().mkpath(tempPath(QString::fromLatin1(name)));
        QDir().mkpath(tmpFolder());
        env.insert(QStringLiteral("HOME"), tempPath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), tempPath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), tempPath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), tempPath(QStringLiteral("cache")));
        env.insert(QStringLiteral("TMPDIR"), tmpFolder());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TALLYRA_SERVER_URL"), server.baseUrl());
        env.insert(QStringLiteral("TALLYRA_PROBE_APP_NAME"), appName);
        env.insert(QStringLiteral("TALLYRA_PROBE_SCRIPT"), script);
        // Empty unless a test names a step that must fail.
        env.insert(QStringLiteral("TALLYRA_PROBE_FAIL"), failingStep);
        env.insert(QStringLiteral("TALLYRA_PROBE_GO_FILE"), goFile());
        auto probe = std::make_unique<QProcess>();
        probe->setProcessEnvironment(env);
        // Events come on standard output and the console on standard error. Merged, console text
        // would land among the events and break the checks that a probe printed nothing.
        probe->setProcessChannelMode(QProcess::SeparateChannels);
        probe->start(QStringLiteral(TALLYRA_HOST_PROBE), {QStringLiteral("--ignored-by-the-application")});
        return probe;
    }

    // Waits until a running probe has printed `line`.
    bool waitForLine(QProcess &probe, const QString &line) {
        // Text read here is gone from the process, so it is kept per probe: a later wait still
        // finds earlier lines, and finish() can return the full output.
        QByteArray &seen = m_seen[&probe];
        // At most 300 waits of 100 ms, about 30 seconds; output that arrives sooner ends a wait
        // early.
        for (int i = 0; i < 300; ++i) {
            // The text is searched before the state is looked at, so a line read in the last turn
            // counts even if the probe has ended since.
            if (QString::fromUtf8(seen).split(QLatin1Char('\n')).contains(line))
                return true;
            if (probe.state() == QProcess::NotRunning)
                return false;
            probe.waitForReadyRead(100);
            seen += probe.readAllStandardOutput();
        }
        return false;
    }

    // Gives the probe up to 30 seconds to end and returns all it printed, including what
    // waitForLine() already took. A time-out or another exit code than expected is recorded as a
    // failure with events and console, but the run is still returned and the test goes on.
    ProbeRun finish(QProcess &probe, int expectedExitCode = 0) {
        // Well within the test's own time-out, so that a probe that waits for nothing says where it stopped.
        const bool ended = probe.state() == QProcess::NotRunning || probe.waitForFinished(30000);
        // A hanging probe is killed and waited for, so that its output can be collected and no
        // process outlives the test.
        if (!ended) {
            probe.kill();
            probe.waitForFinished();
        }
        ProbeRun result;
        // Qt's exitCode() means something only after a normal exit, so a crash is reported as -1
        // too.
        result.exitCode = ended && probe.exitStatus() == QProcess::NormalExit ? probe.exitCode() : -1;
        // The bytes are joined before they are decoded, so an Arabic letter split between two
        // reads stays whole. Empty parts are dropped: a probe that printed nothing gives an empty
        // list, not one empty line.
        result.lines = QString::fromUtf8(m_seen[&probe] + probe.readAllStandardOutput())
                           .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The map is keyed by address. A later QProcess could get the same address and would
        // otherwise start with this one's text.
        m_seen.erase(&probe);
        if (!ended || result.exitCode != expectedExitCode)
            ADD_FAILURE() << (ended ? "the probe ended with " + std::to_string(result.exitCode)
                                    : "the probe did not end")
                          << "\nits events:\n"
                          << result.lines.join(QLatin1Char('\n')).toStdString() << "\nits console:\n"
                          << QString::fromUtf8(probe.readAllStandardError()).right(3000).toStdString();
        return result;
    }

    // Lies under the XDG_DATA_HOME given to the probe, so the test opens the very preferences,
    // database and lock file the probe used. It follows appName: a new name is a new profile.
    QString supportFolder() const { return tempPath(QStringLiteral("data/Tallyra/") + appName); }
    // The file a probe's "wait" step waits for.
    QString goFile() const { return tempPath(QStringLiteral("go")); }
    // The file stays once made. A test that starts another waiting probe has to remove it first,
    // or that probe finds it at once.
    void letProbesGo() const {
        QFile file(goFile());
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    }

    // Reads the real secret store, as the probe does. No entry and a failed read both return
    // nullopt, but the failed read also fails the test, so a check for "no token" can't pass by
    // accident.
    std::optional<QString> storedToken() {
        KeychainSecretStore keyring(appName);
        auto reading = runTask(keyring.read(QStringLiteral("keyToken")));
        EXPECT_TRUE(reading.ok()) << reading.error.value_or("timed out");
        return reading.ok() ? *reading.value : std::nullopt;
    }

    // The secret store is not in the temporary folder, so its entries outlast the test unless they
    // are removed.
    void removeStoredToken() {
        KeychainSecretStore keyring(appName);
        runTask(keyring.remove(QStringLiteral("keyToken")));
    }

    // What the user is told, in the language of a first start.
    static QString arabicText(const char *key) {
        QFile file(QStringLiteral(TALLYRA_SOURCE_DIR "/assets/translations/ar.json"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QString::fromStdString(Json::parse(file.readAll().toStdString()).value(key, std::string()));
    }

    // The log lies in the TMPDIR given to the probe. A log that was never written reads as empty
    // text, which then fails the count of reports.
    QString crashLog() const {
        QFile file(tmpFolder() + QStringLiteral("/Tallyra/crash_logs.txt"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // A start whose step `failing` fails: the user is told why, the window never shows and the log has it.
    ProbeRun failedStart(const QString &failing, const char *toldKey, const char *errorType) {
        // Stays set for later starts in the same test.
        failingStep = failing;
        // "this->" is needed: the variable run already hides the method within its own
        // initialiser. The script would close the login page normally, so reaching that page shows
        // up as a wrong exit code.
        const ProbeRun run = this->run(QStringLiteral("/login:close"), exitCodeStartupFailed);
        EXPECT_EQ(run.exitCode, exitCodeStartupFailed);
        EXPECT_TRUE(run.lines.filter(QRegularExpression(QStringLiteral("^(shown|route) "))).isEmpty())
            << run.lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(run.has(QStringLiteral("failed visible=0 ") + arabicText(toldKey)))
            << run.lines.join(QLatin1Char('\n')).toStdString();
        const QString log = crashLog();
        // Exactly one report: a failure logged again on its way up would count as 2.
        EXPECT_EQ(log.count(QStringLiteral("CRASH REPORT - ")), 1) << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("start-up guard")));
        EXPECT_TRUE(log.contains(QLatin1String(errorType))) << log.toStdString();
        return run;
    }

    // Serves all starts of one test and keeps their requests, so sign-ins can be counted across
    // restarts.
    TestServer server;
    QString failingStep;
    std::map<QProcess *, QByteArray> m_seen;
    // Each test has its own secret-store entries and folders.
    QString appName = QStringLiteral("TallyraProbe-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
};

} // namespace

TEST_F(HostStartTest, coldStartSignInRestartAndSignOut) {
    // A cold start without a token shows the login page; signing in opens the main route.
    const ProbeRun first = run(QStringLiteral("/login:signin:cashier: s3cret;/main:close"));
    EXPECT_EQ(first.exitCode, 0) << "a normal close";
    ASSERT_FALSE(first.lines.isEmpty());
    EXPECT_EQ(first.lines.first(), QStringLiteral("opened visible=0")) << "hidden until the application shows it";
    EXPECT_TRUE(first.has(QStringLiteral("shown title=تاليرا لنقاط البيع v1.0.7 min=1024x600 size=1366x768")))
        << first.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(first.has(QStringLiteral("kitchen-queue started=1"))) << "the start-up starts the kitchen print queue";
    EXPECT_EQ(first.routes(),
              (QStringList{QStringLiteral("route /"), QStringLiteral("route /login"), QStringLiteral("route /main")}));
    // The main screen's start-up reads the catalogue and the tables from the server after the sign-in.
    const auto signIns = [this] {
        // Counts over every request since the test began, so 1 after the restart means that the
        // restart sent none.
        std::size_t count = 0;
        for (const auto &request : server.requests())
            count += request.path == "/api/login" ? 1 : 0;
        return count;
    };
    // An assertion, since front() below needs at least one request.
    ASSERT_EQ(signIns(), 1u);
    EXPECT_EQ(server.requests().front().path, "/api/login");
    EXPECT_EQ(storedToken(), QStringLiteral("host-token-1"));

    KeyValueStore preferences(supportFolder());
    EXPECT_TRUE(preferences.contains(PreferenceKeys::user));
    EXPECT_FALSE(preferences.contains(PreferenceKeys::token)) << "the token is never in the preferences";
    // Kept for the end of the test, where the id must be the same after a restart and a sign-out.
    const auto deviceId = preferences.getText(PreferenceKeys::uniqueDeviceId);
    ASSERT_TRUE(deviceId);
    {
        // The block closes the connection before the next probe opens this database.
        SqliteConnection db(
            std::filesystem::path((supportFolder() + QStringLiteral("/databases/Tallyra.db")).toStdString()));
        // SQLite keeps the highest number given out by an AUTOINCREMENT table here. With seq at
        // 120, the server's invoice_count, the next local invoice gets 121.
        const auto rows = db.query("SELECT seq FROM sqlite_sequence WHERE name = 'invoices'");
        ASSERT_EQ(rows.size(), 1u) << "the invoice counter was seeded";
        EXPECT_EQ(rows[0]["seq"].get<std::int64_t>(), 120);
    }

    // The register keeps an open bag and the chosen language.
    {
        // The test writes what a register in use would have stored between two starts.
        // LocalStorage gets a secret store other than the keychain, so the token the restart
        // depends on is left alone.
        auto stored = std::make_shared<KeyValueStore>(supportFolder());
        LocalStorage storage;
        ASSERT_TRUE(runTask(storage.open(stored, std::make_shared<MemorySecretStore>())).ok());
        BagData bag = LocalStorage::emptyBag();
        bag.caller_name = QStringLiteral("Table 3");
        storage.setBags({bag});
        // Makes the next start English, which shows in its window title.
        stored->setText(PreferenceKeys::locale, QStringLiteral("en"));
    }

    // A restart with the token opens the main route directly; signing out returns to login.
    const ProbeRun second = run(QStringLiteral("/main:signout;/login:close"));
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_TRUE(second.has(QStringLiteral("shown title=Tallyra POS v1.0.7 min=1024x600 size=1366x768")))
        << "the user's language is English";
    EXPECT_EQ(second.routes(),
              (QStringList{QStringLiteral("route /"), QStringLiteral("route /main"), QStringLiteral("route /login")}));
    EXPECT_TRUE(second.has(QStringLiteral("signed-out ok=1")));
    EXPECT_EQ(signIns(), 1u) << "the splash never signs in again";
    EXPECT_EQ(storedToken(), std::nullopt);

    // Opened anew, because the second run changed the stored preferences after the first reading.
    KeyValueStore after(supportFolder());
    // Signing out drops the user and the token but keeps what belongs to the register: language,
    // device id and open bags.
    EXPECT_FALSE(after.contains(PreferenceKeys::user));
    EXPECT_EQ(after.getText(PreferenceKeys::locale), QStringLiteral("en"));
    EXPECT_EQ(after.getText(PreferenceKeys::uniqueDeviceId), deviceId);
    ASSERT_TRUE(after.getStringList(PreferenceKeys::bags));
    EXPECT_TRUE(
        QString::fromStdString(after.getStringList(PreferenceKeys::bags)->front()).contains(QStringLiteral("Table 3")));

    // And the next start shows the login page again.
    const ProbeRun third = run(QStringLiteral("/login:close"));
    EXPECT_EQ(third.routes(), (QStringList{QStringLiteral("route /"), QStringLiteral("route /login")}));
    removeStoredToken();
}

TEST_F(HostStartTest, aDeviceIdThatCannotBeReadStopsTheStartWithoutMakingANewOne) {
    failedStart(QStringLiteral("device-id"), "startup_error_device_id", "DeviceIdError");
    // An id could have been written in three places: under two preference keys and in the secret
    // store. All of them must be empty, as a new id would replace the one that could merely not be
    // read.
    KeyValueStore preferences(supportFolder());
    EXPECT_FALSE(preferences.contains(PreferenceKeys::uniqueDeviceId));
    EXPECT_FALSE(preferences.contains(PreferenceKeys::deviceId));
    KeychainSecretStore keyring(appName);
    const auto stored = runTask(keyring.read(DeviceIdService::secretKey));
    // The read must succeed first: only then does nullopt mean that there is no entry.
    ASSERT_TRUE(stored.ok()) << stored.error.value_or("timed out");
    EXPECT_EQ(*stored.value, std::nullopt) << "no new id in the secret store";
}

TEST_F(HostStartTest, theLastStepBeforeTheWindowShowsFailingLeavesItHidden) {
    failedStart(QStringLiteral("root-view"), "startup_error_generic", "runtime_error");
}

// One register per profile. A second start brings the running one's window to the front and ends without a
// window of its own; when the running one does not answer (it hangs), the second says so in the cashier's
// language. A register that crashed leaves its lock behind, and the next start takes it over.
TEST_F(HostStartTest, aSecondStartOnTheSameProfileRaisesTheRunningRegisterInsteadOfOpeningAnother) {
    // The first probe holds at its login page until the go file appears, then closes by the second
    // step.
    std::unique_ptr<QProcess> first = start(QStringLiteral("/login:wait;/login:close"));
    // Wait for the page before starting another probe, or the second start could become the
    // running register itself.
    ASSERT_TRUE(waitForLine(*first, QStringLiteral("route /login")));

    const ProbeRun second = run(QStringLiteral("/login:close"), host::exitCodeAlreadyRunning);
    EXPECT_TRUE(second.lines.isEmpty()) << "no window, no message: "
                                        << second.lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(waitForLine(*first, QStringLiteral("raised")));

    ::kill(pid_t(first->processId()), SIGSTOP);
    // Stopped by SIGSTOP, the first process still exists and holds its profile but can't answer.
    // It is continued before the results are checked, so it can still end normally below.
    const ProbeRun third = run(QStringLiteral("/login:close"), host::exitCodeAlreadyRunning);
    ::kill(pid_t(first->processId()), SIGCONT);
    // The whole output is this one line, title and message parted by "|", so no window was opened
    // either.
    EXPECT_EQ(third.lines, QStringList{QStringLiteral("already-running ") + arabicText("already_running_title") +
                                       QLatin1Char('|') + arabicText("already_running_message")});

    letProbesGo();
    EXPECT_EQ(finish(*first).exitCode, 0);

    // Left from the first half; with it in place the next probe would run past its wait.
    QFile::remove(goFile());
    std::unique_ptr<QProcess> crashed = start(QStringLiteral("/login:wait"));
    ASSERT_TRUE(waitForLine(*crashed, QStringLiteral("route /login")));
    // kill() sends SIGKILL on Unix, so the probe gets no chance to clean up, as in a crash.
    crashed->kill();
    crashed->waitForFinished();
    // finish() would report the killed probe as a failure, so its text is dropped by hand.
    m_seen.erase(crashed.get());
    EXPECT_TRUE(QFile::exists(supportFolder() + QStringLiteral("/tallyra_pos.lock"))) << "left by the crash";
    const ProbeRun after = run(QStringLiteral("/login:close"));
    EXPECT_TRUE(after.has(QStringLiteral("route /login")));
}

TEST_F(HostStartTest, twoStartsAtTheSameInstantOnANewProfileRunOneRegister) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // A new name gives each round an unused support folder, so both probes meet a profile
        // without a lock or data.
        appName = QStringLiteral("TallyraProbe-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
        // The go file of the round before would let the new probes run past their wait.
        QFile::remove(goFile());
        std::unique_ptr<QProcess> a = start(QStringLiteral("/login:wait;/login:close"));
        std::unique_ptr<QProcess> b = start(QStringLiteral("/login:wait;/login:close"));
        // The one that loses ends by itself; the other waits on its login page.
        QProcess *loser = nullptr;
        // Takes turns waiting 50 ms for each probe, up to 300 times, so about 30 seconds in all.
        // The first to end is kept, and the inner check stops the other from replacing it.
        for (int i = 0; i < 300 && !loser; ++i) {
            for (QProcess *probe : {a.get(), b.get()})
                if (!loser && probe->waitForFinished(50))
                    loser = probe;
        }
        ASSERT_NE(loser, nullptr) << "both still run";
        QProcess *winner = loser == a.get() ? b.get() : a.get();
        // The process has already ended, so this only collects its output and checks its exit
        // code.
        const ProbeRun lost = finish(*loser, host::exitCodeAlreadyRunning);
        // Only a window or a page is ruled out.
        EXPECT_TRUE(lost.lines.filter(QRegularExpression(QStringLiteral("^(opened|route) "))).isEmpty());
        EXPECT_TRUE(waitForLine(*winner, QStringLiteral("route /login")));
        letProbesGo();
        EXPECT_EQ(finish(*winner).exitCode, 0);
    }
}
