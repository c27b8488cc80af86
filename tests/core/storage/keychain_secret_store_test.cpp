#include "core/storage/keychain_secret_store.h"

#include "core/storage/local_storage.h"
#include "support/task_runner.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QUuid>

#include <qt6keychain/keychain.h>

using namespace tallyra;
using tallyra::test::runTask;
using tallyra::test::TempDirTest;

namespace {

std::optional<QString> readSecret(SecretStore &store, const QString &key) {
    auto outcome = runTask(store.read(key));
    EXPECT_TRUE(outcome.ok()) << outcome.error.value_or("timed out");
    return outcome.ok() ? *outcome.value : std::nullopt;
}

// These tests talk to a real Secret Service; scripts/test starts one in a private D-Bus session.
class KeychainSecretStoreTest : public TempDirTest {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "no D-Bus session: run through scripts/with-keyring";
    }

    // Tests run side by side in one keyring: each keeps its entries under a service of its own.
    static QString freshService() {
        return QStringLiteral("tallyra-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    }

    static QStringList filesHolding(const QString &root, const QByteArray &needle) {
        QStringList found;
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle))
                found << path;
        }
        return found;
    }

    QString helper() const { return QStringLiteral(TALLYRA_STORAGE_HELPER); }
};

TEST_F(KeychainSecretStoreTest, writesReadsAndRemovesBySecretKey) {
    KeychainSecretStore store(freshService());
    EXPECT_EQ(readSecret(store, QStringLiteral("keyToken")), std::nullopt);
    ASSERT_TRUE(runTask(store.write(QStringLiteral("keyToken"), QStringLiteral("tok-1"))).ok());
    ASSERT_TRUE(runTask(store.write(QStringLiteral("keyToken"), QStringLiteral("tok-2"))).ok());
    EXPECT_EQ(readSecret(store, QStringLiteral("keyToken")), QStringLiteral("tok-2"));
    ASSERT_TRUE(runTask(store.remove(QStringLiteral("keyToken"))).ok());
    EXPECT_EQ(readSecret(store, QStringLiteral("keyToken")), std::nullopt);
    EXPECT_TRUE(runTask(store.remove(QStringLiteral("keyToken"))).ok());
}

TEST_F(KeychainSecretStoreTest, theSignInTokenLivesOnlyInTheSecretStore) {
    const QString token = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOjEyfQ.") + QUuid::createUuid().toString();
    const QString service = freshService();
    {
        LocalStorage storage;
        auto secrets = std::make_shared<KeychainSecretStore>(service);
        ASSERT_TRUE(runTask(storage.open(std::make_shared<KeyValueStore>(tempPath()), secrets)).ok());
        ASSERT_TRUE(runTask(storage.setToken(token)).ok());
        storage.setActiveLocale();
        storage.setBags({LocalStorage::emptyBag()});
    }
    LocalStorage reopened;
    auto secrets = std::make_shared<KeychainSecretStore>(service);
    ASSERT_TRUE(runTask(reopened.open(std::make_shared<KeyValueStore>(tempPath()), secrets)).ok());
    EXPECT_EQ(reopened.getToken(), token);

    const QByteArray needle = token.toUtf8();
    EXPECT_EQ(filesHolding(tempPath(), needle), QStringList());
    EXPECT_EQ(filesHolding(qEnvironmentVariable("HOME"), needle), QStringList());
    EXPECT_EQ(filesHolding(qEnvironmentVariable("XDG_DATA_HOME"), needle), QStringList());

    ASSERT_TRUE(runTask(reopened.clearStore()).ok());
    EXPECT_EQ(readSecret(*secrets, QStringLiteral("keyToken")), std::nullopt);
}

TEST_F(KeychainSecretStoreTest, aClearTextTokenLeftInThePreferencesMovesIntoTheSecretStore) {
    // An empty one too: it replaces an older token there, so the next start is not signed in with that one.
    for (const QString &plain : {QStringLiteral("plain-token-7"), QString()}) {
        SCOPED_TRACE(plain.toStdString());
        const QString service = freshService();
        const QString folder = tempPath(QStringLiteral("prefs-") + QString::number(plain.size()));
        {
            KeyValueStore old(folder);
            old.setText(PreferenceKeys::token, plain);
            old.setText(PreferenceKeys::activeLocale, QStringLiteral("ar"));
        }
        auto secrets = std::make_shared<KeychainSecretStore>(service);
        ASSERT_TRUE(runTask(secrets->write(QStringLiteral("keyToken"), QStringLiteral("older-token"))).ok());
        LocalStorage storage;
        ASSERT_TRUE(runTask(storage.open(std::make_shared<KeyValueStore>(folder), secrets)).ok());
        EXPECT_EQ(storage.getToken(), plain);
        EXPECT_EQ(readSecret(*secrets, QStringLiteral("keyToken")).value_or(QString()), plain);
        storage.preferences()->flush();
        EXPECT_FALSE(KeyValueStore(folder).contains(PreferenceKeys::token));
        if (!plain.isEmpty()) {
            EXPECT_EQ(filesHolding(folder, plain.toUtf8()), QStringList());
        }
        EXPECT_EQ(storage.getActiveLocale(), QStringLiteral("ar"));
    }
}

// The library falls back to a clear-text file only when its backend asks for it, which libsecret here never does;
// so the setting itself is checked, on every job the store runs, seen as it is delivered its events.
class JobWatcher : public QObject {
public:
    JobWatcher() { QCoreApplication::instance()->installEventFilter(this); }
    ~JobWatcher() override { QCoreApplication::instance()->removeEventFilter(this); }

    int jobs = 0;
    int falling = 0; // events delivered to a job allowed the fallback

protected:
    bool eventFilter(QObject *watched, QEvent *) override {
        auto *job = qobject_cast<QKeychain::Job *>(watched);
        if (!job)
            return false;
        // A mark on the job itself: a later job may be given the address of one already deleted.
        if (!job->property(seenMark).toBool()) {
            job->setProperty(seenMark, true);
            ++jobs;
        }
        if (job->insecureFallback())
            ++falling;
        return false;
    }

private:
    static constexpr const char *seenMark = "tallyraTestSeen";
};

// Runs without a secret store as well: the jobs then fail, and their setting is just as visible.
TEST(KeychainSecretStoreJobs, neverFallBackToClearText) {
    JobWatcher watcher;
    KeychainSecretStore store(QStringLiteral("tallyra-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces),
                              std::chrono::seconds(5));
    runTask(store.write(QStringLiteral("keyToken"), QStringLiteral("tok")));
    runTask(store.read(QStringLiteral("keyToken")));
    runTask(store.remove(QStringLiteral("keyToken")));
    // The jobs are deleted once they finish, each after an event of its own.
    ASSERT_TRUE(tallyra::test::processEventsUntil([&] { return watcher.jobs >= 3; }));
    EXPECT_EQ(watcher.falling, 0);
}

enum class Unreachable { NoBus, SilentService, LockedKeyring };

// Without a reachable secret store the sign-in fails with a clear error and the token is written nowhere.
TEST_F(KeychainSecretStoreTest, anUnreachableSecretStoreFailsTheSignInAndWritesNothingInClear) {
    const std::pair<const char *, Unreachable> cases[] = {
        {"no D-Bus session at all", Unreachable::NoBus},
        {"a Secret Service that never answers", Unreachable::SilentService},
        {"a keyring that is locked and whose unlock prompt cannot open", Unreachable::LockedKeyring},
    };
    for (const auto &[name, kind] : cases) {
        SCOPED_TRACE(name);
        const QString folder = tempPath(QString::fromLatin1(name));
        const QString home = folder + QStringLiteral("/home");
        QDir().mkpath(home);
        const QString token = QStringLiteral("secret-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QStringList helperCall{
            helper(), QStringLiteral("set-token"), folder + QStringLiteral("/prefs"), freshService(),
            token,    QStringLiteral("1500")};
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder);
        env.insert(QStringLiteral("HOME"), home);
        switch (kind) {
        case Unreachable::NoBus:
            env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
            process.setProgram(helperCall.first());
            process.setArguments(helperCall.mid(1));
            break;
        case Unreachable::SilentService:
            // A private bus where the helper itself holds the Secret Service name and never answers.
            process.setProgram(QStringLiteral("dbus-run-session"));
            process.setArguments(QStringList{QStringLiteral("--")} + helperCall +
                                 QStringList{QStringLiteral("--silent-secret-service")});
            break;
        case Unreachable::LockedKeyring:
            // A keyring daemon started without a password: its collection stays locked and no prompt can open.
            env.remove(QStringLiteral("DISPLAY"));
            process.setProgram(QStringLiteral("dbus-run-session"));
            process.setArguments(
                {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                 QStringLiteral(
                     "eval \"$(gnome-keyring-daemon --start --components=secrets 2>/dev/null)\"; exec \"$@\""),
                 QStringLiteral("sh")});
            process.setArguments(process.arguments() + helperCall);
            break;
        }
        process.setProcessEnvironment(env);
        process.start();
        ASSERT_TRUE(process.waitForFinished(60000));
        const QString output = QString::fromUtf8(process.readAllStandardOutput());
        EXPECT_TRUE(output.startsWith(QStringLiteral("error: "))) << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("token after failure: ''"))) << output.toStdString();
        if (kind == Unreachable::SilentService) {
            EXPECT_TRUE(output.contains(QStringLiteral("did not answer within 1500 ms (write keyToken)")))
                << output.toStdString();
        }
        EXPECT_EQ(filesHolding(folder, token.toUtf8()), QStringList());
        EXPECT_EQ(filesHolding(qEnvironmentVariable("HOME"), token.toUtf8()), QStringList());
    }
}

} // namespace
