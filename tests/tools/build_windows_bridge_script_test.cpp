// What the Windows bridge's smoke test decides about the 32-bit build, with stand-ins for the probe that runs a
// 32-bit program: a machine whose kernel refuses it skips that test loudly, installs nothing for it and stays green;
// a probe that fails for any other reason fails the script.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

struct ScriptRun {
    int exitCode = -1;
    QString said;
    QString warned;
};

ScriptRun runScript(const QString &probe, const QStringList &arguments) {
    QProcess script;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TALLYRA_I386_PROBE"), probe);
    script.setProcessEnvironment(env);
    script.start(QStringLiteral(TALLYRA_SOURCE_DIR "/scripts/build-windows-bridge"), arguments);
    ScriptRun run;
    if (!script.waitForFinished(30000)) {
        script.kill();
        script.waitForFinished();
        return run;
    }
    run.exitCode = script.exitCode();
    run.said = QString::fromUtf8(script.readAllStandardOutput()).trimmed();
    run.warned = QString::fromUtf8(script.readAllStandardError());
    return run;
}

ScriptRun planWith(const QString &probe) {
    return runScript(probe, {QStringLiteral("--wine32-plan")});
}

class BuildWindowsBridgeScriptTest : public ::testing::Test {
protected:
    // Stand-ins live under the build folder: a temporary folder may forbid running programs.
    QString standIn(const QString &name, const QByteArray &content, bool executable) const {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        if (executable)
            file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
        return path;
    }

    // Bytes of no format any kernel runs: refused with "Exec format error", as a 32-bit program is by a kernel
    // without 32-bit support.
    QString refusedByTheKernel() const {
        return standIn(QStringLiteral("refused"), QByteArray::fromHex("7f454c46010101000000"), true);
    }

    static constexpr const char *skipWarning = "WARNING: this machine cannot run 32-bit programs";
    static constexpr const char *skipped = "corvane_terminal.exe (32-bit, the shipped program) is SKIPPED";

private:
    QTemporaryDir m_dir{QStringLiteral(TALLYRA_BUILD_DIR "/bridge-probe-test-XXXXXX")};
};

} // namespace

TEST_F(BuildWindowsBridgeScriptTest, aMachineThatCannotRun32BitProgramsSkipsTheir32BitSmokeTestLoudly) {
    const ScriptRun refused = planWith(refusedByTheKernel());
    EXPECT_EQ(refused.exitCode, 0) << "a machine's limit is no failure";
    EXPECT_EQ(refused.said, QStringLiteral("skip")) << "nothing is installed for it";
    EXPECT_TRUE(refused.warned.contains(QLatin1String(skipWarning))) << refused.warned.toStdString();
    EXPECT_TRUE(refused.warned.contains(QLatin1String(skipped))) << refused.warned.toStdString();

    // Where the probe runs, the plan follows the machine's other limits only (wine32 there, root, disk).
    const ScriptRun runs = planWith(QStringLiteral("true"));
    EXPECT_EQ(runs.exitCode, 0);
    EXPECT_TRUE(runs.said == QLatin1String("run") || runs.said == QLatin1String("install") ||
                runs.said == QLatin1String("skip"))
        << runs.said.toStdString();
    EXPECT_FALSE(runs.warned.contains(QLatin1String(skipWarning))) << runs.warned.toStdString();
}

TEST_F(BuildWindowsBridgeScriptTest, aProbeThatFailsForAnotherReasonFailsTheScript) {
    // A probe the kernel ran and that failed, and one the folder forbids running (126 too, but no format error).
    const struct {
        QString probe;
        const char *reason;
    } cases[] = {
        {QStringLiteral("false"), "(exit code 1)"},
        {standIn(QStringLiteral("not-executable"), QByteArray::fromHex("7f454c46"), false), "Permission denied"},
    };
    for (const auto &probe : cases) {
        const ScriptRun run = planWith(probe.probe);
        EXPECT_EQ(run.exitCode, 1) << probe.probe.toStdString();
        EXPECT_TRUE(run.warned.contains(QStringLiteral("the 32-bit probe %1 could not be run").arg(probe.probe)))
            << run.warned.toStdString();
        EXPECT_TRUE(run.warned.contains(QLatin1String(probe.reason))) << run.warned.toStdString();
        EXPECT_FALSE(run.warned.contains(QLatin1String(skipWarning))) << run.warned.toStdString();
    }
}

TEST_F(BuildWindowsBridgeScriptTest, theSmokeTestOnAMachineThatCannotRun32BitProgramsRunsThe64BitBuildOnly) {
    // The dry run decides as the real one does but builds, installs and runs nothing.
    const ScriptRun smoke = runScript(
        refusedByTheKernel(), {QStringLiteral("--smoke"), QStringLiteral("/bin/true"), QStringLiteral("--dry-run")});
    EXPECT_EQ(smoke.exitCode, 0) << smoke.warned.toStdString();
    EXPECT_TRUE(smoke.warned.contains(QLatin1String(skipWarning))) << smoke.warned.toStdString();
    EXPECT_TRUE(smoke.warned.contains(QLatin1String(skipped))) << smoke.warned.toStdString();
    EXPECT_FALSE(smoke.said.contains(QLatin1String("wine32"))) << "nothing is installed for it\n"
                                                               << smoke.said.toStdString();
    EXPECT_TRUE(smoke.said.contains(QLatin1String("would run the smoke test of corvane_terminal64.exe")))
        << smoke.said.toStdString();
    EXPECT_FALSE(smoke.said.contains(QLatin1String("smoke test of corvane_terminal.exe"))) << smoke.said.toStdString();
}
