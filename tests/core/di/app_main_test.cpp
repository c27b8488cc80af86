/*
 * Starts the application with a settings file that cannot be parsed and checks what is left
 * behind. The failure travels from loadDeployment into tallyra::main, which writes one crash
 * report, calls reportFailure and finishes with false. The fixture points assets and crash logs at
 * known folders and detaches the window frame before and after, since these are process-wide.
 */
#include "core/di/app_main.h"

#include "core/di/service_locator.h"
#include "core/storage/app_assets.h"
#include "core/storage/localization.h"
#include "core/utils/crash_logger.h"
#include "presentation/components/window_frame_kit.h"
#include "support/database_test.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace tallyra;
using tallyra::test::runTask;

namespace {

class AppMainTest : public tallyra::test::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        AppAssets::setDirectory(QStringLiteral(TALLYRA_SOURCE_DIR "/assets"));
        CrashLogger::setBaseDirectory(tempPath(QStringLiteral("tmp")));
        WindowFrameKit::detach();
    }
    void TearDown() override {
        WindowFrameKit::detach();
        CrashLogger::setBaseDirectory(QString());
        AppAssets::setDirectory(QString());
        DatabaseTest::TearDown();
    }

    ServiceLocator locator;
    // Declared after locator, so it is destroyed first and does not outlive the locator it refers
    // to.
    ScopedServiceLocator scope{locator};
};

} // namespace

TEST_F(AppMainTest, aStepThatFailsIsLoggedTheWindowStaysHiddenAndTheUserIsToldWhy) {
    const QString settingsFile = tempPath(QString(DeploymentSettings::fileName));
    QFile file(settingsFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"server_url": "https://pos.example.com/",)"); // cut off
    // Closing flushes the text to disk before loadFile reads it.
    file.close();

    std::vector<StartupFailure> told;
    AppStartOptions options;
    options.loadDeployment = [settingsFile] { return DeploymentSettings::loadFile(settingsFile); };
    options.reportFailure = [&](const StartupFailure &failure) { told.push_back(failure); };

    const auto started = runTask(tallyra::main({QStringLiteral("--ignored")}, options));
    ASSERT_TRUE(started.ok()) << started.error.value_or("timed out");
    // The task itself succeeds; the failed start shows only in its false value.
    EXPECT_FALSE(*started.value);

    const QString log = CrashLogger::readLogs().value_or(QString());
    // One failure gives one report, even though it is both logged and shown.
    EXPECT_EQ(log.count(QStringLiteral("CRASH REPORT - ")), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Fatal: true")));
    EXPECT_TRUE(log.contains(QStringLiteral("DeploymentSettingsError"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("start-up guard")));

    EXPECT_FALSE(WindowFrameKit::instance().isShown());
    EXPECT_EQ(appContainer(), nullptr) << "no root view";
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].message.contains(localized("startup_error_settings_file"))) << told[0].message.toStdString();
    // The user can find the log from the message alone.
    EXPECT_TRUE(told[0].message.contains(told[0].logPath));
    EXPECT_EQ(told[0].title, localized("startup_failed_title"));
}
