// scripts/demo as a newcomer starts it, on the programs of this build: the local server, and the register's own
// code with a scripted cashier (tallyra_host_probe) in place of tallyra_pos. No Secret Service, no D-Bus session and
// no display are in its environment, and HOME is a folder of the test's, which must stay empty.
#include "support/task_runner.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QUuid>

#include <csignal>
#include <unistd.h>

using tallyra::test::processEventsUntil;

namespace {

class DemoScriptTest : public tallyra::test::TempDirTest {
protected:
    void SetUp() override {
        for (const char *name : {"home", "runtime", "tmp"})
            ASSERT_TRUE(QDir().mkpath(tempPath(QString::fromLatin1(name))));
        QFile::setPermissions(tempPath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void TearDown() override {
        // Whatever a failed run left behind goes with the test.
        for (const qint64 pid : processesOfThisRun())
            ::kill(pid_t(pid), SIGKILL);
    }

    // Starts the demo in a session of its own, as a terminal would start it in its own process group.
    void start(QProcess &demo, const QString &kind, const QString &cashierScript,
               const QString &registerProgram = QStringLiteral(TALLYRA_HOST_PROBE)) {
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        env.insert(QStringLiteral("HOME"), tempPath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), tempPath(QStringLiteral("runtime")));
        env.insert(QStringLiteral("TMPDIR"), tempPath(QStringLiteral("tmp")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        for (const char *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
            if (qEnvironmentVariableIsSet(name))
                env.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
        env.insert(QStringLiteral("TALLYRA_DEMO_REGISTER"), registerProgram);
        env.insert(QStringLiteral("TALLYRA_PROBE_SCRIPT"), cashierScript);
        // Every process of the run inherits it, daemons too: the check for leftovers looks for it.
        env.insert(QStringLiteral("TALLYRA_DEMO_TEST_RUN"), m_run);
        demo.setProcessEnvironment(env);
        demo.setProcessChannelMode(QProcess::MergedChannels);
        demo.setChildProcessModifier([] { ::setsid(); });
        demo.start(QStringLiteral(TALLYRA_SOURCE_DIR "/scripts/demo"), {QStringLiteral(TALLYRA_BUILD_DIR), kind});
        ASSERT_TRUE(demo.waitForStarted(10000));
        QObject::connect(&demo, &QProcess::readyRead, &demo, [this, &demo] { m_output += demo.readAll(); });
    }

    bool finished(QProcess &demo) {
        const bool ended =
            processEventsUntil([&] { return demo.state() == QProcess::NotRunning; }, std::chrono::minutes(3));
        m_output += demo.readAll();
        return ended;
    }

    QString output() const { return QString::fromUtf8(m_output); }

    // The processes whose environment carries this run's mark.
    QList<qint64> processesOfThisRun() const {
        QList<qint64> found;
        const QByteArray mark = "TALLYRA_DEMO_TEST_RUN=" + m_run.toUtf8();
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool number = false;
            const qint64 pid = entry.toLongLong(&number);
            if (!number || pid == ::getpid())
                continue;
            QFile environ(QStringLiteral("/proc/%1/environ").arg(entry));
            if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(mark))
                found << pid;
        }
        return found;
    }

    static QString namesOf(const QList<qint64> &processes) {
        QStringList names;
        for (const qint64 pid : processes) {
            QFile command(QStringLiteral("/proc/%1/cmdline").arg(pid));
            names << QString::number(pid) + QLatin1Char(' ') +
                         (command.open(QIODevice::ReadOnly)
                              ? QString::fromLocal8Bit(command.readAll().replace('\0', ' '))
                              : QString());
        }
        return names.join(QStringLiteral("; "));
    }

    // Nothing of the run is left: no process, and no file in the folders it was given.
    void expectNothingLeft() {
        EXPECT_TRUE(processEventsUntil([this] { return processesOfThisRun().isEmpty(); }))
            << "still running: " << namesOf(processesOfThisRun()).toStdString();
        for (const char *name : {"home", "runtime", "tmp"}) {
            const QStringList left =
                QDir(tempPath(QString::fromLatin1(name)))
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            EXPECT_TRUE(left.isEmpty()) << name << ": " << left.join(QLatin1Char(' ')).toStdString();
        }
    }

    const QString m_run = QUuid::createUuid().toString(QUuid::Id128);
    QByteArray m_output;
};

} // namespace

TEST_F(DemoScriptTest, theCashierSignsInToTheDemoShopAndNothingOfTheRunOutlivesIt) {
    // The script prints the demo's users; the cashier signs in with the password it names.
    QProcess demo;
    start(demo, QStringLiteral("restaurant"), QStringLiteral("/login:signin:cashier:1234;/main:close"));
    ASSERT_TRUE(finished(demo)) << output().toStdString();
    const QString said = output();
    EXPECT_EQ(demo.exitStatus(), QProcess::NormalExit) << said.toStdString();
    EXPECT_EQ(demo.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(said.contains(
        QRegularExpression(QStringLiteral("the restaurant demo shop is served at http://127\\.0\\.0\\.1:\\d+/"))))
        << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("cashier / 1234"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("a private keyring of this run"))) << said.toStdString();
    const QStringList routes = said.split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^route ")));
    EXPECT_EQ(routes,
              (QStringList{QStringLiteral("route /"), QStringLiteral("route /login"), QStringLiteral("route /main")}))
        << said.toStdString();
    expectNothingLeft();
}

TEST_F(DemoScriptTest, ctrlCEndsTheRegisterAndTheServerAndRemovesTheDemo) {
    // What a terminal does on Ctrl+C (SIGINT to every process of the foreground group), and a TERM sent to the
    // script alone (a service manager, `kill`): the register runs in a group of its own and gets it from the script.
    const struct {
        int signal;
        bool toTheGroup;
        int exitCode;
    } cases[] = {{SIGINT, true, 130}, {SIGTERM, false, 143}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.signal);
        m_output.clear();
        QProcess demo;
        // A cashier who only looks at the login page.
        start(demo, QStringLiteral("retail"), QString());
        ASSERT_TRUE(processEventsUntil([this] { return m_output.contains("route /login"); }, std::chrono::minutes(2)))
            << output().toStdString();
        const pid_t script = pid_t(demo.processId());
        ASSERT_EQ(::kill(c.toTheGroup ? -script : script, c.signal), 0);
        ASSERT_TRUE(finished(demo)) << output().toStdString();
        EXPECT_EQ(demo.exitCode(), c.exitCode) << output().toStdString();
        EXPECT_FALSE(output().contains(QStringLiteral("demo-logs"))) << "a register ended on purpose left no logs";
        expectNothingLeft();
    }
}

TEST_F(DemoScriptTest, aRegisterThatFailsLeavesItsCrashLogAndTheServersOutputWhereTheScriptSays) {
    // A register that writes a crash log where the real one does (its temporary folder) and fails.
    const QString failing = tempPath(QStringLiteral("failing-register"));
    QFile program(failing);
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    program.write("#!/bin/sh\nmkdir -p \"$TMPDIR/Tallyra\"\necho 'the database could not be opened' "
                  ">\"$TMPDIR/Tallyra/crash_logs.txt\"\nexit 3\n");
    program.close();
    program.setPermissions(program.permissions() | QFileDevice::ExeOwner);

    QProcess demo;
    start(demo, QStringLiteral("retail"), QString(), failing);
    ASSERT_TRUE(finished(demo)) << output().toStdString();
    EXPECT_EQ(demo.exitCode(), 3) << output().toStdString();
    const QRegularExpressionMatch kept =
        QRegularExpression(QStringLiteral("crash log and the demo server's output are kept in (\\S+)")).match(output());
    ASSERT_TRUE(kept.hasMatch()) << output().toStdString();
    QDir logs(kept.captured(1));
    EXPECT_TRUE(logs.absolutePath().startsWith(QStringLiteral(TALLYRA_BUILD_DIR "/demo-logs/")))
        << logs.absolutePath().toStdString();
    QFile crashLog(logs.filePath(QStringLiteral("crash-log/crash_logs.txt")));
    EXPECT_TRUE(crashLog.open(QIODevice::ReadOnly));
    EXPECT_EQ(crashLog.readAll(), QByteArray("the database could not be opened\n"));
    EXPECT_TRUE(logs.exists(QStringLiteral("server.err")));
    QFile serverOutput(logs.filePath(QStringLiteral("server.out")));
    EXPECT_TRUE(serverOutput.open(QIODevice::ReadOnly) && serverOutput.readAll().startsWith("listening on "));
    logs.removeRecursively();
    expectNothingLeft();
}

TEST_F(DemoScriptTest, anUnknownDemoIsRefusedBeforeAnythingStarts) {
    QProcess demo;
    start(demo, QStringLiteral("bakery"), QString());
    ASSERT_TRUE(finished(demo));
    EXPECT_EQ(demo.exitCode(), 2);
    EXPECT_TRUE(output().contains(QStringLiteral("no demo called \"bakery\" (retail or restaurant)")))
        << output().toStdString();
    expectNothingLeft();
}
