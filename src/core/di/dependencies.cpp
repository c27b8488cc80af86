/*
 * Puts the register together at start-up: setUpDependencies binds local storage, installs the
 * hooks for printing and pictures, and fills the service locator. What needs the HTTP service is
 * registered as a factory that runs at its first lookup, while AppConnectivity and the purely
 * local repositories are built at once. Factories fetch their own parts from the locator, so one
 * lookup can build a chain of others. The accessors are thin lookups in that same locator, and the
 * upload hooks and the checkout link go through them when called, so the registrations must be
 * done by then.
 */
#include "core/di/dependencies.h"

#include "DB/brands_database.h"
#include "DB/categories_database.h"
#include "DB/coupon_database.h"
#include "DB/customers_database.h"
#include "DB/fiscal_year_db_database.h"
#include "DB/halls_database.h"
#include "DB/invoice_types_database.h"
#include "DB/invoices_database.h"
#include "DB/payment_methods_database.h"
#include "DB/pos_templates_database.h"
#include "DB/price_groups_database.h"
#include "DB/product_storing_database.h"
#include "DB/products_database.h"
#include "DB/receipts_database.h"
#include "DB/refunds_database.h"
#include "DB/settings_database.h"
#include "DB/sub_groups_database.h"
#include "DB/tables_database.h"
#include "DB/units_database.h"
#include "DB/upload_outcomes_database.h"
#include "DB/visa_type_database.h"
#include "core/di/app_hooks.h"
#include "core/di/service_locator.h"
#include "core/di/upload_screens.h"
#include "core/network/product_image_service.h"
#include "core/services/fiscal_year_sync_service.h"
#include "core/services/invoice_collision_repair_service.h"
#include "core/services/invoice_refund_auto_sync_service.h"
#include "core/services/kitchen_print_queue.h"
#include "core/services/print_service.h"
#include "core/storage/device_id_service.h"
#include "core/storage/local_storage.h"
#include "core/storage/local_storage_tables.h"
#include "core/utils/async.h"
#include "presentation/components/common_image.h"
#include "presentation/components/invoice_download.h"
#include "presentation/pages/main/master_data_auto_pull_service.h"
#include "presentation/pages/main/widgets/order_detail/generate_check_page.h"
#include "presentation/pages/main/widgets/orders_table/receipts/generate_receipt_page.h"
#include "presentation/pages/main/widgets/orders_table/receipts/receipts_list_view.h"
#include "repository/impl/auth_repository_impl.h"
#include "repository/impl/brands_repository_impl.h"
#include "repository/impl/categories_repository_impl.h"
#include "repository/impl/coupons_repository_impl.h"
#include "repository/impl/customers_repository_impl.h"
#include "repository/impl/fiscal_year_repository_impl.h"
#include "repository/impl/orders_repository_impl.h"
#include "repository/impl/payments_repository_impl.h"
#include "repository/impl/pos_templates_repository_impl.h"
#include "repository/impl/price_groups_repository_impl.h"
#include "repository/impl/products_repository_impl.h"
#include "repository/impl/receipts_repository_impl.h"
#include "repository/impl/refunds_repository_impl.h"
#include "repository/impl/settings_settings_repository_impl.h"
#include "repository/impl/table_repository_impl.h"
#include "repository/impl/table_session_repository_impl.h"
#include "repository/impl/users_repository_impl.h"

#include "core/network/payment_terminal_connection.h"
#include "presentation/pages/main/widgets/right_side/state/checkout_link.h"

#include <QImage>
#include <QUrl>

#include <chrono>
#include <memory>
#include <utility>

namespace tallyra {

namespace {

// Keeps the service alive in this coroutine's frame until resolve() has finished. Handing back the
// task of resolve() without awaiting it would destroy the service while that task may still use
// it. The arguments come by value because the caller's own may be gone after the first suspension.
QCoro::Task<QString> resolveDeviceId(std::shared_ptr<KeyValueStore> preferences, std::shared_ptr<SecretStore> secrets,
                                     DeviceIdService::Sources sources) {
    DeviceIdService service(std::move(preferences), std::move(secrets), std::move(sources));
    auto resolving = service.resolve();
    co_return co_await std::move(resolving);
}

// A ticket logo given by address: the body of a 200 answer, none for another answer in the 200s. A failure is
// thrown; the printing writes it to the console and leaves the logo off.
QCoro::Task<std::optional<QByteArray>> downloadLogo(const HttpService &http, QUrl url,
                                                    std::chrono::milliseconds limit) {
    ByteDownloadLimits limits;
    limits.timeout = limit;
    auto downloading = http.downloadBytes(url.toString(), limits);
    ByteDownload answer = co_await std::move(downloading);
    // A 206 with part of a picture is turned down here just as an empty 204 is.
    if (answer.status != 200)
        co_return std::nullopt;
    co_return std::move(answer.bytes);
}

// A picture the screens show by address, with the product pictures' limits, decoded off the GUI thread; a null
// image when the answer holds none.
QCoro::Task<QImage> downloadImage(const HttpService &http, QUrl url) {
    ByteDownloadLimits limits;
    limits.timeout = ProductImageService::defaultTimeout;
    limits.maxBytes = ProductImageService::maxDownloadBytes;
    auto downloading = http.downloadBytes(url.toString(), limits);
    ByteDownload answer = co_await std::move(downloading);
    // The bytes move into the closure, so the worker shares no buffer with this coroutine. QImage
    // can be made outside the GUI thread, which QPixmap does not generally allow. The status is
    // not looked at: an empty 204 body simply decodes to a null image.
    auto decoding = runOffThread([bytes = std::move(answer.bytes)] { return QImage::fromData(bytes); });
    co_return co_await std::move(decoding);
}

// What printing, the screens' pictures, the start-up and the background upload need from the registrations. The
// HTTP service is looked up at each download, so it is still built only when something needs it.
void bindHooks(const QString &serverBaseUrl) {
    // Starts from the hooks already set and changes one, so that writing them back keeps the
    // others as they were.
    PrintServiceHooks printing = PrintService::hooks();
    printing.fetchLogo = [](QUrl url, std::chrono::milliseconds limit) {
        return downloadLogo(inject<HttpService>(), std::move(url), limit);
    };
    PrintService::setHooks(std::move(printing));

    // The rules are kept after bindHooks returns, so the lambda holds its own copy of the base
    // address. A captured reference would point into the argument of setUpDependencies, which is
    // gone by then.
    CommonImage::setReferenceRules({
        .isPlaceholderImageRef = ProductImageService::isPlaceholderImageRef,
        .getFilePath = ProductImageService::getFilePath,
        .resolveNetworkUrl = [serverBaseUrl](const std::optional<QString> &ref) -> std::optional<QUrl> {
            const std::optional<QString> address = ProductImageService::resolveNetworkUrl(ref, serverBaseUrl);
            return address ? std::optional<QUrl>(QUrl(*address)) : std::nullopt;
        },
    });
    CommonImage::setNetworkImageLoader([](QUrl url) { return downloadImage(inject<HttpService>(), std::move(url)); });
    // The order detail's chip and the refunds list preview a stored document: printing it never repeats the
    // kitchen tickets.
    InvoiceDownload::setPreviewPage([](const Invoice &invoice, QWidget *parent) -> QWidget * {
        return new GenerateCheckPage(invoice, /*afterSale=*/false, parent);
    });
    ReceiptsListView::setPreviewPage(
        [](const Receipt &receipt, QWidget *parent) -> QWidget * { return new GenerateReceiptPage(receipt, parent); });

    // Only stores the callable; the queue starts when the hook is called. The same holds for the
    // two container hooks below, whose lookups wait until a container is there.
    AppHooks::startKitchenPrintQueue() = [] { KitchenPrintQueue::instance().start(); };
    // Once the root view has drawn, finished uploads refresh the open screens through the container.
    AppHooks::backgroundUploadReceivesContainer() = [](ProviderContainer &container) {
        invoiceRefundAutoSyncService().attachScreens(uploadScreenHooks(container));
    };
    // The background pull lives in that container and refreshes its screens after each pull.
    AppHooks::backgroundPullReceivesContainer() = [](ProviderContainer &container) {
        container.read(masterDataAutoPullProvider).attachContainer(container);
    };
}

} // namespace

// Reads local storage at each call and not once at registration, so a token stored by a later
// sign-in is what the next call returns. The device id, locale and branch sources work the same
// way.
QString DependencySources::storedToken() {
    return LocalStorage::instance().getToken();
}

QString DependencySources::storedDeviceId() {
    return LocalStorage::instance().getDeviceId();
}

QString DependencySources::storedLocale() {
    return LocalStorage::instance().getActiveLocale();
}

std::optional<SettingsBranch> DependencySources::storedBranchId() {
    return settingsBranch(LocalStorage::instance().cachedSettings());
}

// Not a coroutine itself: it passes on the task of the process-wide storage, so no local of this
// function has to last through the wait.
QCoro::Task<std::optional<UserData>> DependencySources::storedUser() {
    return LocalStorage::instance().getUserAsync();
}

// Owns its sources and moves parts of them into the factories as it goes, so a moved part must not
// be read again further down. Lazy entries may be registered in any order, because their factories
// run only at a lookup; a lookup made from inside this function could meet an entry that is not
// there yet.
void setUpDependencies(DependencySources sources) {
    bindLocalStorage(LocalStorage::instance(), sources.deviceIdSources);
    ServiceLocator &locator = ServiceLocator::instance();
    // Worked out here because the deployment is moved into the HTTP factory below, while
    // AppConnectivity, registered after it, still needs the answer. The base address and the
    // repair password hash are read before that move for the same reason.
    const bool serverIsLoopback = sources.deployment.serverIsLoopback();
    bindHooks(sources.deployment.serverBaseUrl);
    InvoiceCollisionRepairService::setRepairPassword(sources.deployment.repairPasswordHash);
    locator.registerLazySingleton<HttpService>(
        [deployment = std::move(sources.deployment), token = std::move(sources.token), timeouts = sources.timeouts] {
            return std::make_unique<HttpService>(deployment, token, timeouts);
        });
    // Takes nothing from the locator, so it can be built now without bringing the HTTP service to
    // life.
    locator.registerSingleton<AppConnectivity>(
        std::make_unique<AppConnectivity>(serverIsLoopback, std::move(sources.connectivityProbe)));
    // A folder that is set is used as given, so "/tmp/pictures" stays "/tmp/pictures". The choice
    // is made once, and the factory keeps the result.
    const QString imageFolder =
        sources.productImageFolder.isEmpty() ? ProductImageService::defaultImageFolder() : sources.productImageFolder;
    // The captured reference to the locator stays valid after this function ends, because it names
    // the process-wide ServiceLocator and not a local object. True locals such as imageFolder have
    // to be captured by value.
    locator.registerLazySingleton<ProductImageService>([&locator, imageFolder, timeout = sources.imageDownloadTimeout] {
        return std::make_unique<ProductImageService>(locator.get<HttpService>(), imageFolder, timeout);
    });

    // The repositories that call the server are built at their first lookup, so the HTTP service still is too.
    const DeviceIdSource deviceId = std::move(sources.deviceId);
    locator.registerLazySingleton<SettingsRepository>([&locator, deviceId, user = std::move(sources.signedInUser)] {
        return std::make_unique<SettingsSettingsRepositoryImpl>(
            locator.get<HttpService>(), locator.get<AppConnectivity>(),
            SettingsSettingsRepositoryImpl::Stores{SettingsDatabase::instance(), VisaTypeDatabase::instance()},
            deviceId, user);
    });
    locator.registerLazySingleton<AuthRepository>(
        [&locator, deviceId] { return std::make_unique<AuthRepositoryImpl>(locator.get<HttpService>(), deviceId); });
    // Asks for TableRepository, which is registered further down. That works because the factory
    // runs at the first lookup, after the registrations are complete. The same lookup also builds
    // HttpService and ProductImageService if nothing has needed them yet.
    locator.registerLazySingleton<ProductsRepository>([&locator, deviceId] {
        return std::make_unique<ProductsRepositoryImpl>(locator.get<HttpService>(), locator.get<ProductImageService>(),
                                                        locator.get<TableRepository>(),
                                                        ProductsRepositoryImpl::Stores::app(), deviceId);
    });
    // This repository and those for categories, users and payments are built during registration:
    // their constructors get at most a local database, so none of them wakes the HTTP service. If
    // one of them came to need a lazy service, it would need a factory too, or that service would
    // be built at start-up.
    locator.registerSingleton<BrandsRepository>(std::make_unique<BrandsRepositoryImpl>());
    locator.registerSingleton<CategoriesRepository>(
        std::make_unique<CategoriesRepositoryImpl>(CategoriesDatabase::instance()));
    // Users are served from CustomersDatabase, which CustomersRepository gets as well, so a change
    // to that database touches both.
    locator.registerSingleton<UsersRepository>(std::make_unique<UsersRepositoryImpl>(CustomersDatabase::instance()));
    // The document uploads send what the fiscal-year rules let through, to the year they name.
    const auto uploadParts = [&locator, deviceId] {
        // Runs inside the factories of the orders, refunds and receipts repositories, so the
        // fiscal-year service is looked up only when one of them is built. Each gets its own parts
        // but the same FiscalYearSyncService. Those factories copy this lambda, which is itself a
        // local of setUpDependencies.
        return DocumentUploadParts{UploadOutcomesDatabase::instance(), locator.get<FiscalYearSyncService>(), deviceId};
    };
    // One lookup, traced: OrdersRepository asks for HttpService and, through uploadParts, for
    // FiscalYearSyncService; that asks for FiscalYearRepository, which asks for the same
    // HttpService. The chain ends there, so no factory waits on itself.
    locator.registerLazySingleton<OrdersRepository>([&locator, uploadParts, locale = std::move(sources.locale)] {
        return std::make_unique<OrdersRepositoryImpl>(locator.get<HttpService>(), InvoicesDatabase::instance(), locale,
                                                      uploadParts());
    });
    locator.registerSingleton<PaymentsRepository>(
        std::make_unique<PaymentsRepositoryImpl>(paymentMethodsDatabase::instance()));
    locator.registerLazySingleton<CustomersRepository>([&locator] {
        return std::make_unique<CustomersRepositoryImpl>(locator.get<HttpService>(), locator.get<AppConnectivity>(),
                                                         CustomersDatabase::instance());
    });
    // The branch is passed as a source and not as a value, because the settings may not be cached
    // yet when this repository is built.
    locator.registerLazySingleton<TableRepository>([&locator, deviceId, branch = std::move(sources.branchId)] {
        return std::make_unique<TableRepositoryImpl>(locator.get<HttpService>(), locator.get<AppConnectivity>(),
                                                     TableRepositoryImpl::Stores::app(), deviceId, branch);
    });
    locator.registerLazySingleton<TableSessionRepository>([&locator, deviceId] {
        return std::make_unique<TableSessionRepositoryImpl>(locator.get<HttpService>(), locator.get<AppConnectivity>(),
                                                            deviceId);
    });
    locator.registerLazySingleton<PriceGroupsRepository>([&locator] {
        return std::make_unique<PriceGroupsRepositoryImpl>(locator.get<HttpService>(), locator.get<AppConnectivity>(),
                                                           PriceGroupsDatabase::instance());
    });
    locator.registerLazySingleton<PosTemplatesRepository>([&locator] {
        return std::make_unique<PosTemplatesRepositoryImpl>(locator.get<HttpService>(),
                                                            PosTemplatesDatabase::instance());
    });
    locator.registerLazySingleton<CouponsRepository>([&locator, deviceId] {
        return std::make_unique<CouponsRepositoryImpl>(locator.get<HttpService>(), locator.get<AppConnectivity>(),
                                                       CouponDatabase::instance(), InvoicesDatabase::instance(),
                                                       deviceId);
    });
    locator.registerLazySingleton<RefundsRepository>([&locator, uploadParts] {
        return std::make_unique<RefundsRepositoryImpl>(locator.get<HttpService>(), RefundsDatabase::instance(),
                                                       uploadParts());
    });
    locator.registerLazySingleton<ReceiptsRepository>([&locator, uploadParts] {
        return std::make_unique<ReceiptsRepositoryImpl>(locator.get<HttpService>(), ReceiptsDatabase::instance(),
                                                        uploadParts());
    });
    locator.registerLazySingleton<FiscalYearRepository>(
        [&locator] { return std::make_unique<FiscalYearRepositoryImpl>(locator.get<HttpService>()); });

    // The services of the uploads: one instance each, so the kept upload policy is the process's one.
    locator.registerLazySingleton<FiscalYearSyncService>([&locator] {
        // Works on the document databases directly. Taking the orders, refunds or receipts
        // repository here would close a circle, since their factories look this service up through
        // uploadParts.
        return std::make_unique<FiscalYearSyncService>(
            locator.get<FiscalYearRepository>(),
            FiscalYearSyncService::Stores{FiscalYearDbDatabase::instance(), InvoicesDatabase::instance(),
                                          RefundsDatabase::instance(), ReceiptsDatabase::instance()});
    });
    locator.registerLazySingleton<InvoiceRefundAutoSyncService>([&locator] {
        // The braces fill Parts by position, so this order must follow its fields. They are
        // evaluated left to right: OrdersRepository comes first and already makes the locator
        // build FiscalYearSyncService, and the later get returns that same instance. The first
        // lookup thus builds five repositories and all they need in one go.
        return std::make_unique<InvoiceRefundAutoSyncService>(InvoiceRefundAutoSyncService::Parts{
            locator.get<OrdersRepository>(), locator.get<RefundsRepository>(), locator.get<ReceiptsRepository>(),
            locator.get<CouponsRepository>(), locator.get<ProductsRepository>(), locator.get<FiscalYearSyncService>(),
            SettingsDatabase::instance(), InvoicesDatabase::instance(), RefundsDatabase::instance(),
            ReceiptsDatabase::instance(), locator.get<AppConnectivity>()});
    });
}

void bindLocalStorage(LocalStorage &storage, DeviceIdService::Sources deviceIdSources) {
    storage.setTables(localStorageTables());
    storage.setDeviceIds({
        .resolve =
            [deviceIdSources](std::shared_ptr<KeyValueStore> preferences, std::shared_ptr<SecretStore> secrets) {
                // The lambda calls a coroutine instead of being one: captures of a coroutine
                // lambda live in the closure, not in the frame, and could vanish during the wait.
                // resolveDeviceId gets a copy of the sources, so the kept ones serve a repeated
                // call.
                return resolveDeviceId(std::move(preferences), std::move(secrets), deviceIdSources);
            },
        .resolved = DeviceIdService::resolvedId,
    });
}

// Like the accessors below, needs setUpDependencies to have run, and the first call may build the
// instance. The locator owns what is returned, so callers must not delete it.
SettingsRepository &settingsRepository() {
    // Nothing is replaced once registered, so each lookup gives the same instance.
    return inject<SettingsRepository>();
}

AuthRepository &authRepository() {
    return inject<AuthRepository>();
}

ProductsRepository &productsRepository() {
    return inject<ProductsRepository>();
}

BrandsRepository &brandsRepository() {
    return inject<BrandsRepository>();
}

CategoriesRepository &categoriesRepository() {
    return inject<CategoriesRepository>();
}

UsersRepository &usersRepository() {
    return inject<UsersRepository>();
}

OrdersRepository &ordersRepository() {
    return inject<OrdersRepository>();
}

PaymentsRepository &paymentsRepository() {
    return inject<PaymentsRepository>();
}

CustomersRepository &customersRepository() {
    return inject<CustomersRepository>();
}

TableRepository &tableRepository() {
    return inject<TableRepository>();
}

TableSessionRepository &tableSessionRepository() {
    return inject<TableSessionRepository>();
}

PriceGroupsRepository &priceGroupsRepository() {
    return inject<PriceGroupsRepository>();
}

PosTemplatesRepository &posTemplatesRepository() {
    return inject<PosTemplatesRepository>();
}

CouponsRepository &couponsRepository() {
    return inject<CouponsRepository>();
}

RefundsRepository &refundsRepository() {
    return inject<RefundsRepository>();
}

ReceiptsRepository &receiptsRepository() {
    return inject<ReceiptsRepository>();
}

FiscalYearSyncService &fiscalYearSyncService() {
    return inject<FiscalYearSyncService>();
}

InvoiceRefundAutoSyncService &invoiceRefundAutoSyncService() {
    return inject<InvoiceRefundAutoSyncService>();
}

ProductImageService &productImageService() {
    return inject<ProductImageService>();
}

namespace {

// The strings come by value so that they last in the frame. CardChargeResult::of turns the
// terminal's answer into the checkout's own result type, and an exception from the purchase passes
// on to whoever awaits this task.
QCoro::Task<CardChargeResult> chargeOnTerminal(QString connection, QString reference, QString usbPort, double amount) {
    auto purchasing =
        PaymentTerminalConnection::purchase(std::move(connection), std::move(reference), std::move(usbPort), amount);
    const PaymentTerminalTestResult result = co_await std::move(purchasing);
    co_return CardChargeResult::of(result);
}

} // namespace

// One link for the whole process, made at the first call. It is returned by non-const reference,
// so a field filled in later, such as storageRefusal, is seen by all who hold it. Making the link
// looks nothing up; the upload hooks ask the locator each time they are called.
CheckoutLink &appCheckoutLink() {
    static CheckoutLink link{
        .purchase = chargeOnTerminal,
        .startBackgroundUpload =
            [] {
                spawn(invoiceRefundAutoSyncService().tryBackgroundSyncIfAutoSyncEnabled(),
                      QStringLiteral("the background upload after a save"));
            },
        .patchProductQuantities =
            [](const std::map<std::int64_t, double> &quantities) {
                invoiceRefundAutoSyncService().patchProductQuantitiesAfterStockChange(quantities);
            },
        // Given with the application's container (app_main.cpp).
        .storageRefusal = {},
    };
    return link;
}

} // namespace tallyra
