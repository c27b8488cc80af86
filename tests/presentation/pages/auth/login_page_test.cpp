#include "presentation/pages/auth/login_page.h"

#include "core/network/app_connectivity.h"
#include "core/network/http_service.h"
#include "core/services/app_helpers.h"
#include "core/storage/app_assets.h"
#include "core/storage/data_folder_check.h"
#include "core/storage/local_storage.h"
#include "core/storage/localization.h"
#include "core/utils/crash_logger.h"
#include "presentation/components/custom_text_field.h"
#include "presentation/components/login_button.h"
#include "presentation/pages/auth/crash_log_viewer.h"
#include "presentation/pages/auth/device_id_panel.h"
#include "presentation/pages/auth/login_notifier.h"
#include "presentation/providers/data_folder_provider.h"
#include "presentation/providers/provider_container.h"
#include "presentation/providers/service_providers.h"
#include "presentation/routes/app_router.h"
#include "repository/impl/auth_repository_impl.h"
#include "support/full_disk_scope.h"
#include "support/memory_secret_store.h"
#include "support/task_runner.h"
#include "support/test_hooks.h"
#include "support/test_server.h"
#include "support/ui_test.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

using namespace tallyra;
using tallyra::test::processEventsFor;
using tallyra::test::processEventsUntil;
using tallyra::test::runTask;
using tallyra::test::ScriptedResponse;
using tallyra::test::TestServer;

namespace {

const QString deviceId = QStringLiteral("7C-2E-0D-1A-99-B4");

// The login page in a window of the register's start size, signing in against a scripted server.
class LoginPageTest : public tallyra::test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        CrashLogger::setBaseDirectory(tempPath(QStringLiteral("tmp")));
        ASSERT_TRUE(
            runTask(storage.open(std::make_shared<KeyValueStore>(tempPath(QStringLiteral("prefs"))), secrets)).ok());
        container.overrideWithValue(localStorageProvider, storage);
        container.overrideWithValue(authRepositoryProvider, auth);
        container.overrideWithValue(connectivityProvider, connectivity);
        useServerAddress(server.baseUrl());
        AppHelperSources sources = AppHelpers::localStorageSources();
        sources.deviceId = [] { return deviceId; };
        helperSources.set(sources);
    }
    void TearDown() override {
        CrashLogger::setBaseDirectory(QString());
        UiTest::TearDown();
    }

    // A fresh page in `locale`, shown in a 1366 × 768 window.
    LoginPage &openPage(const QString &locale) {
        useLocale(locale);
        window = std::make_unique<QWidget>();
        window->resize(1366, 768);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        router.replaceAll({AppRoute::login});
        page = qobject_cast<LoginPage *>(router.currentPage());
        EXPECT_NE(page, nullptr);
        layout->addWidget(page);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        processEventsFor(std::chrono::milliseconds(50));
        return *page;
    }

    // The address the wiring would give; read by the next page.
    void useServerAddress(const QString &baseUrl) {
        container.overrideWith(serverAddressProvider, [baseUrl](ProviderContainer &) {
            return std::make_shared<ServerAddress>(ServerAddress{baseUrl});
        });
        container.invalidate(serverAddressProvider);
    }

    void type(CustomTextField *field, const QString &text) {
        field->field()->setFocus();
        QTest::keyClicks(field->field(), text);
    }

    static DeploymentSettings deployment(const QString &serverBaseUrl) {
        DeploymentSettings settings;
        settings.setServerBaseUrl(serverBaseUrl);
        return settings;
    }

    TestServer server;
    HttpService http{deployment(server.baseUrl()), [] { return QString(); }};
    tallyra::test::AppHelperSourcesScope helperSources;
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    LocalStorage storage;
    AuthRepositoryImpl auth{http, [] { return deviceId; }};
    AppConnectivity connectivity{true, [] { return ConnectivityReport{{}, true}; }};
    ProviderContainer container;
    AppRouter router{container};
    std::unique_ptr<QWidget> window;
    LoginPage *page = nullptr;
};

} // namespace

TEST_F(LoginPageTest, screenshotsInBothLanguages) {
    for (const QString &locale : {QStringLiteral("ar"), QStringLiteral("en")}) {
        LoginPage &login = openPage(locale);
        EXPECT_EQ(login.deviceIdPanel()->idLabel()->text(), deviceId);
        EXPECT_EQ(login.layoutDirection(), locale == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight);
        EXPECT_EQ(QFontInfo(login.loginButton()->font()).family(), QStringLiteral("Cairo"));
        saveScreenshot(*window, QStringLiteral("login_%1").arg(locale));

        // The same page after a refused sign-in: the server's message under the password field.
        server.route(
            "POST", "/api/login",
            ScriptedResponse::json(200, Json{{"status", false},
                                             {"message", locale == QLatin1String("ar") ? "كلمة المرور غير صحيحة"
                                                                                       : "The password is wrong"}}));
        type(login.usernameField(), QStringLiteral("sara"));
        type(login.passwordField(), QStringLiteral("nope"));
        QTest::mouseClick(login.loginButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return login.passwordField()->isMessageShown(); }));
        processEventsFor(std::chrono::milliseconds(50));
        saveScreenshot(*window, QStringLiteral("login_error_%1").arg(locale));

        // The QR dialog of the device id.
        auto *dialog = qobject_cast<QDialog *>(login.deviceIdPanel()->showBarcodeDialog());
        ASSERT_NE(dialog, nullptr);
        processEventsFor(std::chrono::milliseconds(50));
        saveScreenshot(*dialog, QStringLiteral("device_qr_%1").arg(locale));
        dialog->reject();
    }
}

// Before anything is typed, the page names the server the sign-in goes to (never the user name or password an
// address may carry), or says plainly that none is set.
TEST_F(LoginPageTest, namesTheServerUnderTheDeviceIdOrSaysThatNoneIsSet) {
    struct Case {
        QString baseUrl;
        QString shown;
        const char *name;
    };
    const std::vector<Case> cases{
        {QStringLiteral("https://admin:s3cret@pos.example.com:8443/"), QStringLiteral("https://pos.example.com:8443"),
         "server"},
        {QString(), QString(), "no_server"},
    };
    for (const QString &locale : {QStringLiteral("ar"), QStringLiteral("en")}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            useServerAddress(c.baseUrl);
            LoginPage &login = openPage(locale);
            const QLabel *line = login.serverLabel();
            ASSERT_NE(line, nullptr);
            EXPECT_TRUE(line->isVisible());
            const QString expected = c.shown.isEmpty() ? localized("login_server_not_set")
                                                       : localized("login_server") + QStringLiteral(": \u2066") +
                                                             c.shown + QStringLiteral("\u2069");
            EXPECT_EQ(line->text().toStdString(), expected.toStdString());
            EXPECT_FALSE(line->text().contains(QStringLiteral("s3cret")));
            EXPECT_FALSE(line->text().startsWith(QStringLiteral("login_server"))) << "a translated text";
            EXPECT_GT(line->mapTo(window.get(), QPoint()).y(),
                      login.deviceIdPanel()->mapTo(window.get(), QPoint()).y() + login.deviceIdPanel()->height() - 1)
                << "under the device id";
            saveScreenshot(*window, QStringLiteral("login_%1_%2").arg(QLatin1String(c.name), locale));
        }
    }
}

TEST_F(LoginPageTest, aRefusedSignInShowsTheServersMessageUnderTheFieldAndAsAToast) {
    server.route("POST", "/api/login",
                 ScriptedResponse::json(200, Json{{"status", false}, {"message", "The password is wrong"}}));
    std::vector<std::pair<QString, ToastKind>> toasts;
    tallyra::test::ToastFunctionScope toastScope(
        [&](QWidget *, const QString &message, ToastKind kind) { toasts.emplace_back(message, kind); });
    LoginPage &login = openPage(QStringLiteral("en"));
    type(login.usernameField(), QStringLiteral("sara"));
    type(login.passwordField(), QStringLiteral("nope"));
    QTest::keyClick(login.passwordField()->field(), Qt::Key_Return); // submitting the field signs in too
    ASSERT_TRUE(processEventsUntil([&] { return login.passwordField()->isMessageShown(); }));
    EXPECT_EQ(login.passwordField()->message(), QStringLiteral("The password is wrong"));
    // A refusal is information for the cashier, not an error of the register.
    EXPECT_EQ(toasts,
              (std::vector<std::pair<QString, ToastKind>>{{QStringLiteral("The password is wrong"), ToastKind::info}}));
    EXPECT_FALSE(login.ignoresPointer());
    EXPECT_EQ(router.current(), AppRoute::login) << "the page stays usable";

    // Typing one character removes the message; the eye keeps the field's text and shows it.
    QTest::keyClicks(login.passwordField()->field(), QStringLiteral("x"));
    EXPECT_FALSE(login.passwordField()->isMessageShown());
    EXPECT_EQ(login.passwordField()->field()->echoMode(), QLineEdit::Password);
    login.passwordField()->field()->actions().first()->trigger();
    EXPECT_EQ(login.passwordField()->field()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(login.notifier().state().password, QStringLiteral("nopex"));
}

TEST_F(LoginPageTest, whileSigningInThePageIgnoresThePointerAndThenOpensTheMainRoute) {
    ScriptedResponse slow = ScriptedResponse::json(
        200, Json{{"data", {{"token", "t-1"}, {"user", {{"id", 3}, {"first_name", "S"}, {"last_name", "A"}}}}}});
    slow.delay = std::chrono::milliseconds(400);
    server.route("POST", "/api/login", slow);
    LoginPage &login = openPage(QStringLiteral("en"));
    QPointer<LoginPage> alive(&login);
    type(login.usernameField(), QStringLiteral("  sara  "));
    type(login.passwordField(), QStringLiteral("secret"));
    QTest::mouseClick(login.loginButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return alive && alive->ignoresPointer(); }));
    EXPECT_TRUE(login.loginButton()->isLoading());
    EXPECT_TRUE(processEventsUntil([&] { return router.current() == AppRoute::main; }));
    EXPECT_EQ(storage.getToken(), QStringLiteral("t-1"));
    EXPECT_EQ(secrets->values().at(QStringLiteral("keyToken")), QStringLiteral("t-1"));
    EXPECT_TRUE(processEventsUntil([&] { return alive.isNull(); })) << "the page leaves with its route";
    EXPECT_TRUE(processEventsUntil([&] { return container.existing(loginProvider) == nullptr; }))
        << "and its state holder with it";
}

// A sign-in the register cannot store says why: its data folder cannot be written (here: the disk is full for
// this process). Trying again would fail the same way.
TEST_F(LoginPageTest, aSignInThatCannotBeStoredSaysTheDataFolderCannotBeWritten) {
    const std::shared_ptr<KeyValueStore> preferences = storage.preferences();
    container.overrideWith(dataFolderCheckProvider, [preferences](ProviderContainer &) {
        return std::make_shared<DataFolderNotifier::Check>([preferences] { return DataFolderCheck::run(preferences); });
    });
    server.route(
        "POST", "/api/login",
        ScriptedResponse::json(
            200, Json{{"data", {{"token", "t-3"}, {"user", {{"id", 3}, {"first_name", "S"}, {"last_name", "A"}}}}}}));
    LoginPage &login = openPage(QStringLiteral("en"));
    type(login.usernameField(), QStringLiteral("sara"));
    type(login.passwordField(), QStringLiteral("secret"));
    {
        tallyra::test::FullDiskScope full;
        QTest::mouseClick(login.loginButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return login.passwordField()->isMessageShown(); }));
    }
    EXPECT_EQ(login.passwordField()->message(),
              DataFolderNotifier::message(tempPath(QStringLiteral("prefs")), "login_save_failed_folder"));
    EXPECT_TRUE(login.passwordField()->message().contains(tempPath(QStringLiteral("prefs"))));
    EXPECT_EQ(router.current(), AppRoute::login);
    EXPECT_EQ(storage.getToken(), QString()) << "no half sign-in is kept";
    processEventsFor(std::chrono::milliseconds(50));
    saveScreenshot(*window, QStringLiteral("login_data_folder_unwritable_en"));
}

TEST_F(LoginPageTest, withoutItsTranslationFileThePageShowsKeysAndStillSignsIn) {
    // An installation missing ar.json: the keys show as themselves and the page works.
    QDir().mkpath(tempPath(QStringLiteral("assets/translations")));
    QFile::copy(QStringLiteral(TALLYRA_SOURCE_DIR "/assets/translations/en.json"),
                tempPath(QStringLiteral("assets/translations/en.json")));
    AppAssets::setDirectory(tempPath(QStringLiteral("assets")));
    server.route(
        "POST", "/api/login",
        ScriptedResponse::json(
            200, Json{{"data", {{"token", "t-2"}, {"user", {{"id", 3}, {"first_name", "S"}, {"last_name", "A"}}}}}}));
    LoginPage &login = openPage(QStringLiteral("ar"));
    EXPECT_EQ(login.loginButton()->title(), QStringLiteral("login"));
    type(login.usernameField(), QStringLiteral("sara"));
    type(login.passwordField(), QStringLiteral("secret"));
    QTest::mouseClick(login.loginButton(), Qt::LeftButton);
    EXPECT_TRUE(processEventsUntil([&] { return router.current() == AppRoute::main; }));
}

TEST_F(LoginPageTest, deviceIdIsCopiedAndAnEmptyOneOffersNothing) {
    LoginPage &login = openPage(QStringLiteral("en"));
    DeviceIdPanel *panel = login.deviceIdPanel();
    ASSERT_NE(panel->copyButton(), nullptr);
    QApplication::clipboard()->clear();
    QTest::mouseClick(panel->copyButton(), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), deviceId);
    EXPECT_EQ(toastText(login), QStringLiteral("Device ID copied"));

    DeviceIdPanel empty{QString()};
    EXPECT_EQ(empty.idLabel()->text(), QStringLiteral("—"));
    EXPECT_EQ(empty.copyButton(), nullptr);
    EXPECT_EQ(empty.qrButton(), nullptr);
    EXPECT_EQ(empty.showBarcodeDialog(), nullptr);
}

// The log is left-to-right text in both languages: its lines start at the left edge, never scrolled to their
// ends, also in Arabic and with lines wider than the view.
TEST_F(LoginPageTest, theCrashLogReadsLeftToRightInBothLanguages) {
    CrashLogger::logError(QStringLiteral("StateError"),
                          QStringLiteral("a long line: ") + QString(300, QLatin1Char('x')) + QStringLiteral(" END"),
                          true, QStringLiteral("تعذر حفظ البيانات"));
    for (const QString &locale : {QStringLiteral("ar"), QStringLiteral("en")}) {
        SCOPED_TRACE(locale.toStdString());
        LoginPage &page = openPage(locale);
        auto *dialog = CrashLogViewer::open(&page);
        ASSERT_NE(dialog, nullptr);
        processEventsFor(std::chrono::milliseconds(50));
        auto *log = dialog->findChild<QPlainTextEdit *>(QStringLiteral("crashLogText"));
        ASSERT_NE(log, nullptr);
        QScrollBar *across = log->horizontalScrollBar();
        ASSERT_GT(across->maximum(), 0) << "the long line is wider than the view";
        EXPECT_EQ(across->value(), across->minimum()) << "the starts of the lines show";
        // Each line starts at the left edge of the view, the Arabic reason too.
        QTextCursor cursor(log->document());
        do {
            const QTextBlock block = cursor.block();
            if (!block.text().isEmpty()) {
                const int left = log->cursorRect(cursor).left();
                EXPECT_TRUE(left >= 0 && left < 20) << left << ": " << block.text().left(40).toStdString();
                EXPECT_EQ(block.layout()->textOption().textDirection(), Qt::LeftToRight);
            }
        } while (cursor.movePosition(QTextCursor::NextBlock));
        saveScreenshot(*dialog, QStringLiteral("crash_log_long_lines_%1").arg(locale));
        dialog->reject();
    }
}

TEST_F(LoginPageTest, crashLogViewer) {
    LoginPage &login = openPage(QStringLiteral("en"));
    EXPECT_EQ(CrashLogViewer::open(&login), nullptr);
    EXPECT_EQ(toastText(login), QStringLiteral("No crash logs found"));

    CrashLogger::logError(QStringLiteral("StateError"), QStringLiteral("bad state"), true, QStringLiteral("test"));
    for (const QString &locale : {QStringLiteral("ar"), QStringLiteral("en")}) {
        LoginPage &page = openPage(locale);
        auto *dialog = CrashLogViewer::open(&page);
        ASSERT_NE(dialog, nullptr);
        processEventsFor(std::chrono::milliseconds(50));
        EXPECT_TRUE(dialog->findChild<QPlainTextEdit *>()->toPlainText().contains(QStringLiteral("bad state")));
        EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("crashLogSize"))->text(),
                  CrashLogViewer::sizeText(CrashLogger::getLogFileSize()));
        saveScreenshot(*dialog, QStringLiteral("crash_log_%1").arg(locale));
        if (locale == QLatin1String("ar")) {
            dialog->reject();
            continue;
        }
        QTest::mouseClick(dialog->findChild<LoginButton *>(QStringLiteral("crashLogClear")), Qt::LeftButton);
        EXPECT_FALSE(CrashLogger::readLogs());
        EXPECT_EQ(toastText(page), QStringLiteral("Crash logs cleared"));
    }
    EXPECT_EQ(CrashLogViewer::sizeText(1536), QStringLiteral("1.50 KB"));

    // A log that cannot be read: the translated text, a space and the reason.
    ASSERT_TRUE(QDir().mkpath(tempPath(QStringLiteral("tmp/Tallyra/crash_logs.txt"))));
    QString reason;
    ASSERT_FALSE(CrashLogger::readLogs(&reason));
    LoginPage &page = openPage(QStringLiteral("en"));
    EXPECT_EQ(CrashLogViewer::open(&page), nullptr);
    EXPECT_EQ(toastText(page), QStringLiteral("Could not read the crash logs: ") + reason);
}
