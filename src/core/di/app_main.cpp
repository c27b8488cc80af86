/*
 * Brings the register from an empty process to a shown window. main() guards startUp(), which
 * loads fonts, theme and a first locale, prepares the database, sets up the dependencies, opens
 * local storage, and then builds the provider container and the root view. The order matters:
 * later steps use services that setUpDependencies registers and the user that the storage holds.
 * An exception that leaves startUp() is logged, turned into a localized message and reported, and
 * main() then yields false.
 */
#include "core/di/app_main.h"

#include "DB/desktop_database_factory.h"
#include "core/di/app_hooks.h"
#include "core/di/dependencies.h"
#include "core/di/main_screen_wiring.h"
#include "core/di/service_locator.h"
#include "core/network/app_connectivity.h"
#include "core/services/fiscal_year_sync_service.h"
#include "core/storage/app_assets.h"
#include "core/storage/app_branding.h"
#include "core/storage/app_fonts.h"
#include "core/storage/app_locale.h"
#include "core/storage/data_folder_check.h"
#include "core/storage/device_id_service.h"
#include "core/storage/local_storage.h"
#include "core/storage/localization.h"
#include "core/storage/secret_store.h"
#include "core/utils/async.h"
#include "core/utils/crash_logger.h"
#include "presentation/app_widget.h"
#include "presentation/components/window_frame_kit.h"
#include "presentation/pages/main/widgets/right_side/state/checkout_link.h"
#include "presentation/providers/data_folder_provider.h"
#include "presentation/providers/provider_container.h"
#include "presentation/providers/service_providers.h"
#include "presentation/theme/app_theme.h"
#include "repository/auth_repository.h"
#include "repository/categories_repository.h"
#include "repository/coupons_repository.h"
#include "repository/customers_repository.h"
#include "repository/orders_repository.h"
#include "repository/payments_repository.h"
#include "repository/pos_templates_repository.h"
#include "repository/price_groups_repository.h"
#include "repository/products_repository.h"
#include "repository/receipts_repository.h"
#include "repository/refunds_repository.h"
#include "repository/settings_repository.h"
#include "repository/table_session_repository.h"
#include "repository/users_repository.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QMessageBox>
#include <QPointer>

#include <chrono>
#include <memory>

namespace tallyra {

namespace {

// The longest the start waits for the warm-up; after that it goes on without the answer.
constexpr std::chrono::seconds warmUpTimeout{15};
const QSize minimumWindowSize{1024, 600};
const QSize startWindowSize{1366, 768};

// The QPointer turns null by itself when the container is destroyed, so appContainer() gives null
// both before the root view is built and after the container is gone.
QPointer<ProviderContainer> &containerSlot() {
    static QPointer<ProviderContainer> container;
    return container;
}

// The locale a language switch remembered, if any.
std::optional<QString> rememberedLocale() {
    const auto preferences = KeyValueStore::shared();
    return preferences ? preferences->getText(PreferenceKeys::locale) : std::nullopt;
}

// Rethrows the error to pick a reason by its type. Only a settings error shows its own text to the
// user; an unknown type gets the generic reason, and its details are left to the log file named at
// the end of the message.
StartupFailure describe(std::exception_ptr error) {
    StartupFailure failure;
    failure.title = localized("startup_failed_title");
    QString reason;
    try {
        std::rethrow_exception(error);
    } catch (const DeploymentSettingsError &e) {
        reason = localized("startup_error_settings_file") + QStringLiteral("\n") + QString::fromUtf8(e.what());
    } catch (const DeviceIdError &) {
        reason = localized("startup_error_device_id");
    } catch (const SecretStoreError &) {
        reason = localized("startup_error_secret_store");
    } catch (...) {
        reason = localized("startup_error_generic");
    }
    failure.logPath = CrashLogger::logDirectoryPath() + QLatin1Char('/') + CrashLogger::fileName;
    failure.message =
        reason + QStringLiteral("\n\n") + localized("startup_error_log_hint") + QStringLiteral("\n") + failure.logPath;
    return failure;
}

// Uses open() and not exec(), so the call returns at once and the start-up coroutine can finish
// while the box is up. The box deletes itself when closed, and closing it ends the event loop with
// the start-up failure code.
void showFailure(const StartupFailure &failure) {
    auto *box = new QMessageBox(QMessageBox::Critical, failure.title, failure.message, QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, qApp, [] { QCoreApplication::exit(exitCodeStartupFailed); });
    box->open();
}

// A registered service given to the container at its first read, so a lazily built one (and the HTTP service
// behind it) is still made only when a screen needs it.
template <typename T>
void provideLazily(ProviderContainer &container, const Provider<T> &provider) {
    // The deleter does nothing because the container only borrows the service: inject() hands out
    // a reference, and releasing the shared pointer must not destroy what it refers to.
    container.overrideWith(provider, [](ProviderContainer &) { return std::shared_ptr<T>(&inject<T>(), [](T *) {}); });
}

// Gives the discovery the plain Task<void> form that FiscalYearDiscoveryHook is filled with;
// errors still pass through the co_await to whoever awaits it.
QCoro::Task<void> discoverFiscalYears() {
    auto discovering = fiscalYearSyncService().discoverAndPersist();
    co_await std::move(discovering);
}

void provideRepositories(ProviderContainer &container) {
    provideLazily(container, productsRepositoryProvider);
    provideLazily(container, settingsRepositoryProvider);
    provideLazily(container, customersRepositoryProvider);
    provideLazily(container, categoriesRepositoryProvider);
    provideLazily(container, priceGroupsRepositoryProvider);
    provideLazily(container, posTemplatesRepositoryProvider);
    provideLazily(container, refundsRepositoryProvider);
    provideLazily(container, receiptsRepositoryProvider);
    provideLazily(container, couponsRepositoryProvider);
    provideLazily(container, tableSessionRepositoryProvider);
    provideLazily(container, fiscalYearSyncServiceProvider);
    container.overrideWith(fiscalYearDiscoveryProvider, [](ProviderContainer &) {
        return std::make_shared<FiscalYearDiscoveryHook>(FiscalYearDiscoveryHook{discoverFiscalYears});
    });
}

// The answer for a checkout that asks after the container is gone: nothing to refuse.
QCoro::Task<std::optional<QString>> noRefusal() {
    co_return std::nullopt;
}

// The data folder's check for the screens, the sign-in and the checkout; a failed preferences write makes it
// check again.
void provideDataFolderCheck(ProviderContainer &container) {
    container.overrideWith(dataFolderCheckProvider, [](ProviderContainer &) {
        // KeyValueStore::shared() is called at each check, not captured once, so a check works
        // with the store as it is at that moment.
        return std::make_shared<DataFolderNotifier::Check>(
            [] { return DataFolderCheck::run(KeyValueStore::shared()); });
    });
    // The checkout link keeps this callback and may be asked after the container is destroyed. A
    // weak pointer makes that case answer with no refusal instead of reading a dead object.
    QPointer<ProviderContainer> app(&container);
    appCheckoutLink().storageRefusal = [app]() -> QCoro::Task<std::optional<QString>> {
        return app ? app->read(dataFolderProvider).refusal() : noRefusal();
    };
    container.read(dataFolderProvider).checkAfterFailedWrites();
}

// The direction is taken from the locale that Localization reports after the change, not from the
// argument, so layout and texts follow the same locale.
void applyLocale(const QString &locale) {
    Localization::instance().setLocale(locale);
    QApplication::setLayoutDirection(AppLocale::isRightToLeft(Localization::instance().locale()) ? Qt::RightToLeft
                                                                                                 : Qt::LeftToRight);
}

// Takes the options by reference: main() keeps them in its own coroutine frame and awaits this
// task, so they outlive every suspension here.
QCoro::Task<void> startUp(AppStartOptions &options) {
    // The UI toolkit: fonts and theme before the first widget. The failure message may come before the start
    // locale is known: it is shown in the remembered locale, else in Arabic.
    AppFonts::ensureLoaded();
    AppTheme::apply();
    applyLocale(rememberedLocale().value_or(QStringLiteral("ar")));

    // Certificate rules travel with the deployment settings into every HTTP client (setUpDependencies).
    auto preparing = initDesktopDatabaseFactory();
    co_await std::move(preparing);

    DependencySources sources;
    sources.deployment = options.loadDeployment();
    // The adjustment comes after the deployment settings are loaded and before the services are
    // set up, so it can change either and still reach all that is built from them.
    if (options.adjustSources)
        options.adjustSources(sources);
    // Copied after the adjustment, so it carries any changed address, and before `sources` is
    // moved away below.
    const QString serverBaseUrl = sources.deployment.serverBaseUrl;
    // Also binds local storage to its tables (without them the warm-up below reads nothing) and to the
    // device-id resolution.
    setUpDependencies(std::move(sources));

    // Errors thrown before this point are still logged, by the catch in main().
    CrashLogger::installErrorHooks();

    if (const auto &startQueue = AppHooks::startKitchenPrintQueue())
        startQueue();

    auto opening = LocalStorage::getInstance();
    LocalStorage *storage = co_await std::move(opening);

    // A device id that cannot be read stops the start: a new one would make the server see a new register.
    auto resolving = LocalStorage::getUniqueDeviceId();
    // The id itself is dropped here. The await matters for its exception, which goes up to main()
    // and ends the start.
    co_await std::move(resolving);

    // The warm-up is optional: a timeout or a standard exception is only logged, and the start
    // goes on with whatever the storage holds.
    try {
        auto warming = withTimeout(storage->warmUpFromDatabase(), warmUpTimeout);
        if (!co_await std::move(warming))
            qDebug().noquote() << "warmUpFromDatabase timeout/error (continuing): no answer within"
                               << warmUpTimeout.count() << "s";
    } catch (const std::exception &e) {
        qDebug().noquote() << "warmUpFromDatabase timeout/error (continuing):" << e.what();
    }

    // A desktop register has no orientation to lock.

    auto readingUser = storage->getUserAsync();
    const std::optional<UserData> user = co_await std::move(readingUser);
    const std::optional<QString> language = user ? user->language : std::nullopt;
    const QString userLocale = AppLocale::fromUserLanguage(language);
    const QString startLocale = AppLocale::startLocale(rememberedLocale(), language);
    // The title follows the user's language alone, while the start locale also takes the
    // remembered one into account.
    const QString title = AppBranding::windowTitle(userLocale);

    // The root view is mounted, still hidden, before the window-ready action shows it: a step that fails on the
    // way must never leave an empty window on the screen.
    applyLocale(startLocale);
    // Held by a unique_ptr until the root view exists, so a step that throws before then destroys
    // it. After the release below, qApp owns it as its parent.
    auto container = std::make_unique<ProviderContainer>(qApp);
    container->overrideWithValue(authRepositoryProvider, authRepository());
    container->overrideWithValue(connectivityProvider, inject<AppConnectivity>());
    container->overrideWithValue(usersRepositoryProvider, usersRepository());
    container->overrideWithValue(paymentsRepositoryProvider, paymentsRepository());
    container->overrideWithValue(ordersRepositoryProvider, ordersRepository());
    container->overrideWithValue(checkoutLinkProvider, appCheckoutLink());
    container->overrideWith(serverAddressProvider, [serverBaseUrl](ProviderContainer &) {
        return std::make_shared<ServerAddress>(ServerAddress{serverBaseUrl});
    });
    provideRepositories(*container);
    provideDataFolderCheck(*container);
    MainScreenWiring::provide(*container);
    // Runs once the built-in services are in place and before the root view is made, so the hook
    // finds a filled container.
    if (const auto &configure = AppHooks::configureContainer())
        configure(*container);
    // Both hooks are copied here, set or empty; setting one later does not change what this root
    // view received.
    std::vector<AppWidget::ContainerReceiver> receivers{AppHooks::backgroundUploadReceivesContainer(),
                                                        AppHooks::backgroundPullReceivesContainer()};
    WindowFrameKit &kit = WindowFrameKit::instance();
    kit.setContent(new AppWidget(*container, std::move(receivers)));
    // Filled only after the root view is constructed, so appContainer() still gives null inside
    // the AppWidget constructor.
    containerSlot() = container.release();

    // The callback may run after startUp() has returned, so it owns a copy of the title and
    // fetches the frame kit again. It sets title and sizes before show(), so the window first
    // appears with them.
    kit.waitUntilReadyToShow([title] {
        WindowFrameKit &frame = WindowFrameKit::instance();
        frame.setTitle(title);
        frame.setMinimumSize(minimumWindowSize);
        frame.setSize(startWindowSize);
        frame.show();
    });
}

} // namespace

QCoro::Task<bool> main(QStringList, AppStartOptions options) {
    try {
        auto starting = startUp(options);
        co_await std::move(starting);
        co_return true;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // Logged before the message is built, because the message sends the reader to the log
        // file.
        CrashLogger::logException(error, true, QStringLiteral("Uncaught error in the application's start-up guard"),
                                  currentStackTrace());
        const StartupFailure failure = describe(error);
        qCritical().noquote() << failure.title << "-" << failure.message;
        // A reporter given by the caller replaces the message box, and with it the exit that
        // closing the box triggers, so that caller has to act on the false result.
        if (options.reportFailure)
            options.reportFailure(failure);
        else
            showFailure(failure);
        co_return false;
    }
}

ProviderContainer *appContainer() {
    return containerSlot();
}

} // namespace tallyra
