// The card-terminal simulator as the README's demo section starts it, charged through the real bridge as the
// register charges it.
#include "support/task_runner.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <optional>

using tallyra::test::processEventsUntil;

namespace {

// A file that cannot be opened reads as empty text, so a poll of a log the simulator has not
// written yet finds no match and tries again.
QString textOf(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The two commands of the README's demo: the register with its COM folder, and the simulator.
struct DemoTerminalCommands {
    QString registerComFolder;
    QString program; // from the project root
    QString comFolder;
    QString portNumber;
    QString controlFolder;
};

// Each pattern must fit a whole line of the README, so an added argument or an indent makes it
// miss. Either line missing gives nullopt.
std::optional<DemoTerminalCommands> readmeTerminalCommands() {
    const QString readme = textOf(QStringLiteral(TALLYRA_SOURCE_DIR "/README.md"));
    const QRegularExpressionMatch registerLine =
        QRegularExpression(QStringLiteral("^CORVANE_COM_DIR=(\\S+) scripts/run --demo$"),
                           QRegularExpression::MultilineOption)
            .match(readme);
    const QRegularExpressionMatch simulatorLine =
        QRegularExpression(QStringLiteral("^(\\S*tallyra_card_terminal_sim) (\\S+) (\\d+) (\\S+)$"),
                           QRegularExpression::MultilineOption)
            .match(readme);
    if (!registerLine.hasMatch() || !simulatorLine.hasMatch())
        return std::nullopt;
    // The captures fill the members by position and all five are strings, so a reordered struct
    // would still compile with its values swapped.
    return DemoTerminalCommands{registerLine.captured(1), simulatorLine.captured(1), simulatorLine.captured(2),
                                simulatorLine.captured(3), simulatorLine.captured(4)};
}

class CardTerminalSimTest : public tallyra::test::TempDirTest {
protected:
    // A test that stops at a failed ASSERT leaves the simulator running, so it is killed here.
    // After a "quit" the process has already ended and nothing is done.
    void TearDown() override {
        if (m_simulator.state() != QProcess::NotRunning) {
            m_simulator.kill();
            m_simulator.waitForFinished(10000);
        }
    }

    // Starts this build's simulator with the README's port number, in folders of the test's.
    void startSimulator(const QString &portNumber) {
        m_simulator.setProcessChannelMode(QProcess::MergedChannels);
        m_simulator.start(QStringLiteral(TALLYRA_CARD_TERMINAL_SIM), {comFolder(), portNumber, controlFolder()});
        ASSERT_TRUE(m_simulator.waitForStarted(10000));
        // The wait ends only at the simulator's own line about its COM port, since a started
        // process may not have its port ready for a sale yet.
        ASSERT_TRUE(processEventsUntil([this] {
            m_output += m_simulator.readAll();
            return m_output.contains("card terminal on COM");
        })) << m_output.toStdString();
    }

    // A sale through the bridge as the register starts it: "corvane_terminal sale <port> <halalas> <reference>",
    // the COM folder in its environment.
    struct BridgeRun {
        QString output;
        int exitCode = -1;
    };
    // Blocks without running the event loop, for up to 90 seconds. The simulator is a process of
    // its own and can answer meanwhile.
    BridgeRun sale(const QString &portNumber, const QString &halalas, const QString &reference) {
        QProcess bridge;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CORVANE_COM_DIR"), comFolder());
        bridge.setProcessEnvironment(env);
        bridge.start(QStringLiteral(CORVANE_TERMINAL_PROGRAM),
                     {QStringLiteral("sale"), portNumber, halalas, reference});
        EXPECT_TRUE(bridge.waitForFinished(90000));
        return {QString::fromUtf8(bridge.readAllStandardOutput()), bridge.exitCode()};
    }

    // Truncating leaves just the newest word in the file, and the QFile closes on return, so the
    // text is written out before the caller's next step.
    void writeControl(const char *name, const QByteArray &text) {
        QFile file(QDir(controlFolder()).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    QString comFolder() { return tempPath(QStringLiteral("com")); }
    QString controlFolder() { return tempPath(QStringLiteral("terminal")); }
    QString framesLog() { return textOf(QDir(controlFolder()).filePath(QStringLiteral("frames.log"))); }

    QProcess m_simulator;
    QByteArray m_output;
};

} // namespace

TEST_F(CardTerminalSimTest, theReadmesTerminalApprovesAndDeclinesTheBridgesSalesAndListsEachRequest) {
    const std::optional<DemoTerminalCommands> readme = readmeTerminalCommands();
    ASSERT_TRUE(readme) << "the README's demo section names the simulator's command and the register's COM folder";
    EXPECT_EQ(readme->program, QStringLiteral("build/release/tools/tallyra_card_terminal_sim"));
    // The README names the release build by a path from the project root, while the test runs
    // whichever build it belongs to, so only the tail of the path is compared.
    EXPECT_TRUE(QStringLiteral(TALLYRA_CARD_TERMINAL_SIM).endsWith(QStringLiteral("/tools/tallyra_card_terminal_sim")))
        << "the README's program is this build's, in the release build folder";
    EXPECT_EQ(readme->comFolder, readme->registerComFolder) << "the register looks where the simulator links";
    EXPECT_TRUE(
        textOf(QStringLiteral(TALLYRA_SOURCE_DIR "/scripts/run")).contains(QStringLiteral("tallyra_card_terminal_sim")))
        << "scripts/run --demo builds the program the README starts";

    const QString port = readme->portNumber;
    startSimulator(port);
    const QString link = QDir(comFolder()).filePath(QStringLiteral("COM") + port);
    EXPECT_TRUE(QFileInfo(link).isSymLink());

    // It approves without a mode, declines once told to, and a held request waits for its go.
    BridgeRun run = sale(port, QStringLiteral("15525"), QStringLiteral("1128"));
    EXPECT_EQ(run.output, QStringLiteral("RESULT open=0 echo=0 amount=0\n"));
    EXPECT_EQ(run.exitCode, 0);
    writeControl("mode", "decline\n");
    run = sale(port, QStringLiteral("600"), QStringLiteral("1129"));
    // A plain "decline" gives code 51. The held sale below is told "decline 05", which the bridge
    // prints as 5, without the zero.
    EXPECT_EQ(run.output, QStringLiteral("RESULT open=0 echo=51 amount=51\n"));
    EXPECT_EQ(run.exitCode, 1);
    writeControl("mode", "hold\n");
    // Started by hand because sale() returns only when the bridge has ended, and this bridge
    // cannot end before the "go" file is written.
    QProcess held;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CORVANE_COM_DIR"), comFolder());
    held.setProcessEnvironment(env);
    held.start(QStringLiteral(CORVANE_TERMINAL_PROGRAM),
               {QStringLiteral("sale"), port, QStringLiteral("99"), QStringLiteral("1130")});
    // The go is written only after the log shows the request held. It is number 3 because the two
    // sales before it were counted too.
    ASSERT_TRUE(processEventsUntil([this] { return framesLog().contains(QStringLiteral("HOLD request 3")); }));
    writeControl("go", "decline 05\n");
    ASSERT_TRUE(held.waitForFinished(90000));
    EXPECT_EQ(held.readAllStandardOutput(), QByteArray("RESULT open=0 echo=5 amount=5\n"));

    const QString log = framesLog();
    // Amounts are sent in halalas and logged in both forms, 15525 as 155.25. References are padded
    // with zeros to 16 digits, 1128 to 0000000000001128.
    for (const char *line : {"REQUEST 1 amount=15525 (155.25) ref=0000000000001128 check=ok mode=approve",
                             "REQUEST 2 amount=600 (6.00) ref=0000000000001129 check=ok mode=decline",
                             "REQUEST 3 amount=99 (0.99) ref=0000000000001130 check=ok mode=hold"})
        EXPECT_TRUE(log.contains(QString::fromLatin1(line))) << line << "\n" << log.toStdString();

    // "quit" ends it, and it takes its port away.
    writeControl("cmd", "quit\n");
    ASSERT_TRUE(m_simulator.waitForFinished(10000));
    EXPECT_EQ(m_simulator.exitCode(), 0);
    // isSymLink() also sees a link whose target is gone, which exists() would report as absent, so
    // a dangling port link would fail here.
    EXPECT_FALSE(QFileInfo(link).isSymLink());
}
