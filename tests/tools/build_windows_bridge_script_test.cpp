// What the Windows bridge's smoke test decides about the 32-bit build, with a stand-in for the probe that runs a
// 32-bit program: a machine that cannot run one skips that test loudly, installs nothing for it and stays green.
#include <gtest/gtest.h>

#include <QProcess>

namespace {

struct Plan {
    int exitCode = -1;
    QString said;
    QString warned;
};

Plan planWith(const QString &probe) {
    QProcess script;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TALLYRA_I386_PROBE"), probe);
    script.setProcessEnvironment(env);
    script.start(QStringLiteral(TALLYRA_SOURCE_DIR "/scripts/build-windows-bridge"), {QStringLiteral("--wine32-plan")});
    Plan plan;
    if (!script.waitForFinished(30000)) {
        script.kill();
        script.waitForFinished();
        return plan;
    }
    plan.exitCode = script.exitCode();
    plan.said = QString::fromUtf8(script.readAllStandardOutput()).trimmed();
    plan.warned = QString::fromUtf8(script.readAllStandardError());
    return plan;
}

} // namespace

TEST(BuildWindowsBridgeScriptTest, aMachineThatCannotRun32BitProgramsSkipsTheir32BitSmokeTestLoudly) {
    const Plan refused = planWith(QStringLiteral("false"));
    EXPECT_EQ(refused.exitCode, 0) << "a machine's limit is no failure";
    EXPECT_EQ(refused.said, QStringLiteral("skip")) << "nothing is installed for it";
    EXPECT_TRUE(refused.warned.contains(QStringLiteral("WARNING: this machine cannot run 32-bit programs")))
        << refused.warned.toStdString();
    EXPECT_TRUE(
        refused.warned.contains(QStringLiteral("corvane_terminal.exe (32-bit, the shipped program) is SKIPPED")))
        << refused.warned.toStdString();

    // Where the probe runs, the plan follows the machine's other limits only (wine32 there, root, disk).
    const Plan runs = planWith(QStringLiteral("true"));
    EXPECT_EQ(runs.exitCode, 0);
    EXPECT_TRUE(runs.said == QLatin1String("run") || runs.said == QLatin1String("install") ||
                runs.said == QLatin1String("skip"))
        << runs.said.toStdString();
    EXPECT_FALSE(runs.warned.contains(QStringLiteral("cannot run 32-bit programs"))) << runs.warned.toStdString();
}
