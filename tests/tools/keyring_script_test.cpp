// scripts/with-keyring under temporary folders of every length: the bus and the keyring it starts keep their sockets
// where a Unix socket's path fits (107 bytes), however deep TMPDIR lies, and nothing of the run is left after it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <memory>
#include <vector>

namespace {

constexpr int longestSocketPath = 107;
// The keyring's own socket below the runtime folder it is given.
const QString keyringSocket = QStringLiteral("/keyring/control");

// A folder whose path is exactly `length` characters long, below `root`.
QString folderOfLength(const QString &root, int length) {
    QString path = root;
    while (path.size() < length) {
        const int left = length - int(path.size()) - 1;
        // A name may not pass 255 bytes; the one before the last is kept long enough for a name after it.
        const int name = left > 200 ? 100 : left;
        path += QLatin1Char('/') + QString(name, QLatin1Char('x'));
    }
    QDir().mkpath(path);
    return path;
}

struct KeyringRun {
    QString tmpdir;
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    QString output;

    // The runtime folder the command was given, as it said.
    QString runtime() const {
        return QRegularExpression(QStringLiteral("^started (\\S+)$"), QRegularExpression::MultilineOption)
            .match(output)
            .captured(1);
    }
};

void start(KeyringRun &run, const QString &command) {
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("HOME"), run.tmpdir);
    env.insert(QStringLiteral("TMPDIR"), run.tmpdir);
    // A runtime folder as deep as the temporary one is no way out either.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), run.tmpdir);
    run.process->setProcessEnvironment(env);
    run.process->setProcessChannelMode(QProcess::MergedChannels);
    run.process->start(QStringLiteral(TALLYRA_SOURCE_DIR "/scripts/with-keyring"),
                       {QStringLiteral("sh"), QStringLiteral("-c"), command});
}

QStringList leftIn(const QString &folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

class KeyringScriptTest : public ::testing::Test {
protected:
    // Under /tmp: the table's shortest folders are shorter than the test's own temporary folder may be.
    QTemporaryDir root{QStringLiteral("/tmp/tallyra-sockets-XXXXXX")};
};

} // namespace

TEST_F(KeyringScriptTest, theKeyringStartsWhateverTheLengthOfTmpdirAndLeavesNothing) {
    ASSERT_TRUE(root.isValid());
    std::vector<int> lengths;
    for (int length = 60; length <= 110; ++length)
        lengths.push_back(length);
    lengths.push_back(400);

    // A few at a time: each run starts a bus and a keyring daemon.
    constexpr std::size_t together = 6;
    for (std::size_t first = 0; first < lengths.size(); first += together) {
        std::vector<KeyringRun> runs;
        for (std::size_t i = first; i < std::min(first + together, lengths.size()); ++i) {
            KeyringRun &run = runs.emplace_back();
            run.tmpdir = folderOfLength(root.filePath(QString::number(lengths[i])), lengths[i]);
            start(run, QStringLiteral("echo \"started $XDG_RUNTIME_DIR\"; test -S \"$XDG_RUNTIME_DIR%1\" && "
                                      "echo socket")
                           .arg(keyringSocket));
        }
        for (KeyringRun &run : runs) {
            SCOPED_TRACE("TMPDIR of " + std::to_string(run.tmpdir.size()) + " characters");
            EXPECT_TRUE(run.process->waitForFinished(120000));
            run.output = QString::fromUtf8(run.process->readAll());
            EXPECT_EQ(run.process->exitCode(), 0) << run.output.toStdString();
            EXPECT_TRUE(run.output.contains(QStringLiteral("\nsocket\n"))) << run.output.toStdString();
            const QString runtime = run.runtime();
            if (runtime.isEmpty()) {
                ADD_FAILURE() << "the command did not run: " << run.output.toStdString();
                continue;
            }
            EXPECT_LE((runtime + keyringSocket).toUtf8().size(), longestSocketPath) << runtime.toStdString();
            EXPECT_FALSE(QFileInfo::exists(runtime)) << runtime.toStdString();
            EXPECT_TRUE(leftIn(run.tmpdir).isEmpty()) << leftIn(run.tmpdir).join(QLatin1Char(' ')).toStdString();
        }
    }
}

TEST_F(KeyringScriptTest, aStopBySignalRemovesTheKeyringsFolders) {
    ASSERT_TRUE(root.isValid());
    KeyringRun run;
    run.tmpdir = folderOfLength(root.path(), 150);
    start(run, QStringLiteral("echo \"started $XDG_RUNTIME_DIR\"; exec sleep 120"));
    while (run.runtime().isEmpty() && run.process->waitForReadyRead(60000))
        run.output += QString::fromUtf8(run.process->readAll());
    const QString runtime = run.runtime();
    ASSERT_FALSE(runtime.isEmpty()) << run.output.toStdString();
    ASSERT_TRUE(QFileInfo::exists(runtime));

    ::kill(pid_t(run.process->processId()), SIGTERM);
    ASSERT_TRUE(run.process->waitForFinished(30000)) << "the command outlived the stop";
    EXPECT_NE(run.process->exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(runtime)) << runtime.toStdString();
    EXPECT_TRUE(leftIn(run.tmpdir).isEmpty()) << leftIn(run.tmpdir).join(QLatin1Char(' ')).toStdString();
}

// What the session leaves running that a first stop misses (a keyring daemon the bus was still starting, here a
// process deaf to it) holds the script's stderr: the script stops it anyway and ends, leaving nothing behind.
TEST_F(KeyringScriptTest, aProcessOfTheSessionThatOutlivesTheFirstStopIsEndedAndTheScriptEnds) {
    ASSERT_TRUE(root.isValid());
    KeyringRun run;
    run.tmpdir = folderOfLength(root.path(), 40);
    start(run, QStringLiteral("echo \"started $XDG_RUNTIME_DIR\"; (trap '' TERM; exec sleep 600) & echo left"));
    ASSERT_TRUE(run.process->waitForFinished(60000)) << "the script waits for what its session left";
    run.output = QString::fromUtf8(run.process->readAll());
    EXPECT_TRUE(run.output.contains(QStringLiteral("\nleft\n"))) << run.output.toStdString();
    const QString mark = QStringLiteral("TALLYRA_KEYRING_SESSION=") + run.runtime().section(QLatin1Char('/'), 0, -2);
    QStringList left;
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile environment(QStringLiteral("/proc/%1/environ").arg(pid));
        if (pid.toInt() > 0 && environment.open(QIODevice::ReadOnly) &&
            environment.readAll().split('\0').contains(mark.toUtf8()))
            left << pid;
    }
    EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(leftIn(run.tmpdir).isEmpty()) << leftIn(run.tmpdir).join(QLatin1Char(' ')).toStdString();
}
