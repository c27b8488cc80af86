/*
 * Checks that the objects setUpDependencies registers are joined up as the running application
 * needs them. Most tests put a fresh ServiceLocator in scope, call setUpDependencies with chosen
 * DependencySources, then look services up through inject or the accessor functions and watch what
 * they do, often against a local TestServer. A second group opens its own LocalStorage and binds
 * it to the database, to see what passes between preferences and tables. The resolved device id
 * and several hooks are process-wide, so the fixtures reset or scope them around each test.
 */
#include "core/di/dependencies.h"

#include "DB/settings_database.h"
#include "DB/users_database.h"
#include "core/di/app_hooks.h"
#include "core/di/service_locator.h"
#include "core/network/app_connectivity.h"
#include "core/network/http_service.h"
#include "core/network/product_image_service.h"
#include "core/services/fiscal_year_sync_service.h"
#include "core/services/invoice_collision_repair_service.h"
#include "core/services/invoice_refund_auto_sync_service.h"
#include "core/services/print_service.h"
#include "core/storage/device_id_service.h"
#include "core/storage/local_storage.h"
#include "core/utils/password_hash.h"
#include "presentation/components/common_image.h"
#include "presentation/components/invoice_download.h"
#include "presentation/pages/main/master_data_auto_pull_service.h"
#include "presentation/pages/main/widgets/order_detail/generate_check_page.h"
#include "presentation/pages/main/widgets/right_side/state/checkout_link.h"
#include "presentation/providers/provider_container.h"
#include "presentation/providers/service_providers.h"
#include "repository/auth_repository.h"
#include "repository/brands_repository.h"
#include "repository/customers_repository.h"
#include "repository/fiscal_year_repository.h"
#include "repository/impl/categories_repository_impl.h"
#include "repository/impl/coupons_repository_impl.h"
#include "repository/impl/orders_repository_impl.h"
#include "repository/impl/payments_repository_impl.h"
#include "repository/impl/users_repository_impl.h"
#include "repository/pos_templates_repository.h"
#include "repository/price_groups_repository.h"
#include "repository/products_repository.h"
#include "repository/receipts_repository.h"
#include "repository/refunds_repository.h"
#include "repository/settings_repository.h"
#include "repository/table_repository.h"
#include "repository/table_session_repository.h"
#include "support/database_test.h"
#include "support/memory_secret_store.h"
#include "support/task_runner.h"
#include "support/temp_dir.h"
#include "support/test_hooks.h"
#include "support/test_server.h"
#include "support/token_text.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

using namespace tallyra;
using tallyra::test::processEventsUntil;
using tallyra::test::runTask;
using tallyra::test::ScriptedResponse;
using tallyra::test::TestServer;

namespace {

class DependenciesTest : public tallyra::test::TempDirTest {
protected:
    // A device id once resolved is kept for the whole process and wins over the stored one, so it
    // is dropped on both sides of a test. Without this the "dev-7" expected below could be an id
    // left by an earlier test.
    void SetUp() override { DeviceIdService::forgetResolvedId(); }
    void TearDown() override { DeviceIdService::forgetResolvedId(); }

    // setUpDependencies sets these.
    tallyra::test::RepairPasswordScope repairPassword;
    // As fixture members these scopes live for one test and surround any ServiceLocator the test
    // body creates.
    tallyra::test::PrintServiceScope printService;
    tallyra::test::CommonImageScope images{nullptr};
    tallyra::test::AppHooksScope appHooks;
    tallyra::test::InvoicePreviewScope invoicePreview;
    tallyra::test::ReceiptPreviewScope receiptPreview;
};

// Gives each test an open database, empty preferences and an in-memory secret store. The tests
// create their own LocalStorage instead of using the process-wide one, so nothing is remembered
// between them except what reaches prefs, secrets or the tables.
class LocalStorageBindingTest : public tallyra::test::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        DeviceIdService::forgetResolvedId();
    }
    void TearDown() override {
        DeviceIdService::forgetResolvedId();
        DatabaseTest::TearDown();
    }

    // Built in the member initialiser, so tempPath must already work before SetUp runs. Tests keep
    // this pointer to look at what LocalStorage wrote.
    std::shared_ptr<KeyValueStore> prefs = std::make_shared<KeyValueStore>(tempPath(QStringLiteral("prefs")));
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();

    void open(LocalStorage &storage) {
        ASSERT_TRUE(runTask(storage.open(prefs, secrets)).ok());
        // Binding comes after a successful open and connects this storage to the users and
        // settings tables. The tests of restoring, storing and warming up depend on it.
        bindLocalStorage(storage);
    }

    // Writes straight to the table, past LocalStorage, so the preferences know nothing of this
    // user.
    static void storeUser(qint64 id, const char *name) {
        ASSERT_TRUE(runTask(UsersDatabase::instance().create(UserData::fromJson(
                                Json{{"_id", id}, {"firstname", name}, {"username", name}, {"language", "1"}})))
                        .ok());
    }
};

// A JSON Web Token whose payload carries this `sub`.
QString tokenFor(qint64 userId) {
    // For user 3 the payload is {"sub":3}, with the id as a number and not as text.
    return tallyra::test::tokenWithPayload(QByteArray(R"({"sub":)") + QByteArray::number(userId) + "}");
}

std::string authorizationOf(const TestServer &server) {
    const auto requests = server.requests();
    // The placeholder text makes a failed comparison readable when nothing was sent, and keeps
    // back() from being called on an empty list.
    return requests.empty() ? std::string("<no request>") : requests.back().header("Authorization");
}

} // namespace

TEST_F(DependenciesTest, httpServiceIsBuiltAtItsFirstLookup) {
    ServiceLocator locator;
    ScopedServiceLocator scope(locator);
    // The count stands in for "has the HTTP service been built": its network managers are found as
    // children of the application object.
    const auto managers = [] { return QCoreApplication::instance()->findChildren<QNetworkAccessManager *>().size(); };
    // Measured and not assumed to be zero, since managers from other tests may still hang on the
    // application object.
    const auto before = managers();
    DependencySources sources;
    sources.deployment.setServerBaseUrl(QStringLiteral("https://pos.example.com/"));
    setUpDependencies(std::move(sources));
    // Registration alone must not build the service.
    EXPECT_EQ(managers(), before);

    const HttpService &http = inject<HttpService>();
    EXPECT_GT(managers(), before);
    const auto built = managers();
    // A second lookup gives the same object and creates no further manager.
    EXPECT_EQ(&inject<HttpService>(), &http);
    EXPECT_EQ(managers(), built);
}

// The registered services read the token and the device id of the process-wide storage when each request
// starts, so a sign-in or sign-out takes effect for the next request.
TEST_F(DependenciesTest, requestsCarryTheTokenAndDeviceIdOfTheProcessWideStorage) {
    auto prefs = std::make_shared<KeyValueStore>(tempPath());
    // The braces are stored on purpose: the login request below must send the id without them, as
    // "dev-7".
    prefs->setText(PreferenceKeys::uniqueDeviceId, QStringLiteral("{dev-7}"));
    LocalStorage &storage = LocalStorage::instance();
    // This is the process-wide storage, which the registered services read, so it has to be open
    // before the first request.
    ASSERT_TRUE(runTask(storage.open(prefs, std::make_shared<MemorySecretStore>())).ok());

    TestServer server;
    server.route("GET", "/api/ping", ScriptedResponse::json(200, Json::object()));
    server.route("POST", "/api/login", ScriptedResponse::json(200, Json{{"data", {{"token", "fresh"}}}}));

    ServiceLocator locator;
    ScopedServiceLocator scope(locator);
    DependencySources sources;
    sources.deployment.setServerBaseUrl(server.baseUrl());
    setUpDependencies(std::move(sources));
    // The same reference serves the whole test. Each change of the Authorization header below
    // therefore comes from reading the token anew, not from a rebuilt client.
    const HttpService &http = inject<HttpService>();

    ASSERT_TRUE(runTask(http.client(true).get(QStringLiteral("/api/ping"))).ok());
    // Nobody has signed in yet, so the header is left out altogether and not sent empty.
    EXPECT_FALSE(server.requests().back().hasHeader("Authorization"));

    ASSERT_TRUE(runTask(storage.setToken(QStringLiteral("tok-1"))).ok());
    ASSERT_TRUE(runTask(http.client(true).get(QStringLiteral("/api/ping"))).ok());
    EXPECT_EQ(authorizationOf(server), "Bearer tok-1");

    const auto login = runTask(authRepository().login(QStringLiteral("pw"), QStringLiteral("sara")));
    ASSERT_TRUE(login.ok());
    EXPECT_TRUE(login.value->isSuccess());
    const auto signIn = server.requests().back();
    // The token "tok-1" is still stored at this point, yet a sign-in must go out without it.
    EXPECT_FALSE(signIn.hasHeader("Authorization"));
    // Fatal because the next line reads the third entry by index.
    ASSERT_EQ(signIn.query.size(), 3u);
    EXPECT_EQ(signIn.query[2], (std::pair<std::string, std::string>{"device_id", "dev-7"}));

    // Signing out empties the storage, and the very next request must already lack the token.
    ASSERT_TRUE(runTask(storage.clearStore()).ok());
    ASSERT_TRUE(runTask(http.client(true).get(QStringLiteral("/api/ping"))).ok());
    EXPECT_FALSE(server.requests().back().hasHeader("Authorization"));
}

// The deployment's repair password guards the invoice-number repair from start-up on.
TEST_F(DependenciesTest, theDeploymentsRepairPasswordGuardsTheRepair) {
    {
        ServiceLocator locator;
        ScopedServiceLocator scope(locator);
        DependencySources sources;
        // Only the derived hash is handed over; the plain password appears nowhere in the sources.
        sources.deployment.repairPasswordHash =
            PasswordHash::derive(QStringLiteral("s3cret"), PasswordHash::minimumIterations);
        setUpDependencies(std::move(sources));
        // Spaces around the typed password are ignored, while a different word is refused.
        EXPECT_TRUE(InvoiceCollisionRepairService::verifyRepairPassword(QStringLiteral(" s3cret ")));
        EXPECT_FALSE(InvoiceCollisionRepairService::verifyRepairPassword(QStringLiteral("other")));
    }
    ServiceLocator unconfigured;
    ScopedServiceLocator scope(unconfigured);
    // A set-up without a hash must replace the one before it. If the old password stayed in force,
    // "s3cret" would still be accepted below.
    setUpDependencies(DependencySources{});
    // With no password configured the check fails for everything tried here, so the repair stays
    // locked and not open.
    EXPECT_FALSE(InvoiceCollisionRepairService::verifyRepairPassword(QStringLiteral("s3cret")));
}

// With the preferences lost, only the token's own user comes back from the table: a token that names no user, or
// one the table lacks, restores nobody (guessing the newest row could hand a cashier the admin's rights).
TEST_F(LocalStorageBindingTest, onlyTheTokensOwnUserIsRestoredFromTheTable) {
    storeUser(3, "sara");
    storeUser(9, "omar");
    struct Case {
        QString token;
        const char *expected;
    };
    // User 9 is the newest row, so restoring sara for a token of user 3 shows that the token
    // decides. The other cases are an id the table lacks, a payload without sub, and text that is
    // no token at all.
    for (const Case &c : {Case{tokenFor(3), "sara"}, Case{tokenFor(42), nullptr},
                          Case{tallyra::test::tokenWithPayload(R"({"name":"x"})"), nullptr},
                          Case{QStringLiteral("opaque-token"), nullptr}}) {
        SCOPED_TRACE(c.token.toStdString());
        // The first case writes the restored user back to the shared preferences; left there, it
        // would be found by the cases that expect nobody.
        prefs->remove(PreferenceKeys::user);
        // A new object for each case, so no user is carried over in memory.
        LocalStorage storage;
        open(storage);
        ASSERT_TRUE(runTask(storage.setToken(c.token)).ok());
        const auto user = runTask(storage.getUserAsync());
        ASSERT_TRUE(user.ok());
        if (!c.expected) {
            EXPECT_FALSE(user.value->has_value());
            // A failed restore must not leave an entry either, or the next start would read it.
            EXPECT_FALSE(prefs->contains(PreferenceKeys::user));
            continue;
        }
        ASSERT_TRUE(user.value->has_value());
        EXPECT_EQ((*user.value)->username, QString::fromLatin1(c.expected));
        // The restored user is also saved, so a later start finds it in the preferences without
        // the table.
        const auto stored = prefs->getString(PreferenceKeys::user);
        ASSERT_TRUE(stored);
        EXPECT_EQ(parseJson(*stored).at("username"), c.expected);
    }
}

TEST_F(LocalStorageBindingTest, aStoredUserReachesTheTable) {
    LocalStorage storage;
    open(storage);
    // The user has no _id here, so the table has to supply one.
    const auto stored = runTask(storage.setUser(UserData::fromJson(Json{{"firstname", "Lina"}, {"username", "lina"}})));
    ASSERT_TRUE(stored.ok()) << stored.error.value_or("timed out");
    const auto users = runTask(UsersDatabase::instance().readAllUserData());
    ASSERT_TRUE(users.ok());
    // Fatal, because front() on an empty list is undefined.
    ASSERT_EQ(users.value->size(), 1u);
    EXPECT_EQ(users.value->front().username, QStringLiteral("lina"));
}

TEST_F(LocalStorageBindingTest, theSettingsAreWarmedFromTheTable) {
    // The settings row refers to currency 2 and tax 3 by id, and the nested objects supply those
    // two rows. Reading SAR back below proves that the currency was stored and joined again.
    const Setting setting = Setting::fromJson(Json{{"_id", 1},
                                                   {"companyName", "Dukkan"},
                                                   {"currencyId", 2},
                                                   {"defaultTax", 3},
                                                   {"taxIncluded", 1},
                                                   {"currency", {{"_id", 2}, {"name", "ريال"}, {"symbol", "SAR"}}},
                                                   {"tax", {{"_id", 3}, {"name", "VAT"}, {"percent", 15.0}}}});
    const auto written = runTask(SettingsDatabase::instance().createAllSettings(setting));
    ASSERT_TRUE(written.ok()) << written.error.value_or("timed out");
    LocalStorage storage;
    open(storage);
    EXPECT_FALSE(storage.getSettingsList()); // nothing in the preferences yet
    ASSERT_TRUE(runTask(storage.warmUpFromDatabase()).ok());
    const auto warmed = storage.getSettingsList();
    ASSERT_TRUE(warmed);
    EXPECT_EQ(warmed->companyName, QStringLiteral("Dukkan"));
    EXPECT_EQ(storage.getSelectedCurrency().symbol, QStringLiteral("SAR"));
    // An error, a timeout or a missing value would all turn into false here and fail the check.
    EXPECT_TRUE(runTask(storage.getTaxIncludedAsync()).value.value_or(false));
    // Warming up also writes the preferences, not just the copy held in memory.
    const auto stored = prefs->getString(PreferenceKeys::globalSettings);
    ASSERT_TRUE(stored);
    EXPECT_EQ(parseJson(*stored).at("companyName"), "Dukkan");
}

TEST_F(LocalStorageBindingTest, theDeviceIdIsTheOneResolvedByDeviceIdService) {
    LocalStorage storage;
    open(storage);
    prefs->setText(PreferenceKeys::uniqueDeviceId, QStringLiteral("stored-1"));
    // Nothing has been resolved yet, so the stored preference is the answer.
    EXPECT_EQ(storage.getDeviceId(), QStringLiteral("stored-1"));

    // This service has its own preferences and secrets and shares nothing with the storage under
    // test. An id it resolves can reach that storage only through the process-wide value.
    DeviceIdService elsewhere(std::make_shared<KeyValueStore>(tempPath(QStringLiteral("other"))),
                              std::make_shared<MemorySecretStore>(), DeviceIdService::Sources{});
    const auto resolved = runTask(elsewhere.resolve());
    ASSERT_TRUE(resolved.ok()) << resolved.error.value_or("timed out");
    // The resolved id now takes precedence over "stored-1".
    EXPECT_EQ(storage.getDeviceId(), *resolved.value);
}

TEST_F(DependenciesTest, localRepositoryAccessorsGiveTheRegisteredInstances) {
    ServiceLocator locator;
    ScopedServiceLocator scope(locator);
    setUpDependencies(DependencySources{});
    // Addresses are compared, since an equal but separate repository would not share its state
    // with the registered one.
    EXPECT_EQ(&categoriesRepository(), &inject<CategoriesRepository>());
    EXPECT_EQ(&usersRepository(), &inject<UsersRepository>());
    EXPECT_EQ(&ordersRepository(), &inject<OrdersRepository>());
    EXPECT_EQ(&paymentsRepository(), &inject<PaymentsRepository>());
    EXPECT_EQ(&couponsRepository(), &inject<CouponsRepository>());
    EXPECT_EQ(&ordersRepository(), &ordersRepository());
    // The pointer form of dynamic_cast gives null for another class, so this fails if some other
    // implementation was registered.
    EXPECT_NE(dynamic_cast<OrdersRepositoryImpl *>(&ordersRepository()), nullptr);
    EXPECT_NE(dynamic_cast<CouponsRepositoryImpl *>(&couponsRepository()), nullptr);
}

TEST_F(DependenciesTest, theCheckoutChargesOnThePaymentTerminal) {
    // A folder without the bridge: the answer must come from the terminal link, not from an unset charge.
    const QTemporaryDir empty;
    test::PaymentTerminalSetupScope terminal({.programFolder = empty.path()});
    // No locator is set up here; the link is available without one.
    const CheckoutLink &link = appCheckoutLink();
    // Fatal because the test relies on a wired link. The two callbacks after it are only checked
    // for being set and are not run.
    ASSERT_TRUE(link.purchase);
    EXPECT_TRUE(link.startBackgroundUpload);
    EXPECT_TRUE(link.patchProductQuantities);
    auto outcome = runTask(link.charge(QStringLiteral("usb"), QStringLiteral("INV-1"), QStringLiteral("COM3"), 10.0));
    ASSERT_TRUE(outcome.ok());
    // A charge that cannot be made still completes as a task. The refusal is in the value, with a
    // message key for the screen and a detail text.
    EXPECT_FALSE(outcome.value->ok);
    EXPECT_EQ(outcome.value->messageKey, QStringLiteral("terminal_test_windows_helper"));
    EXPECT_NE(outcome.value->detail, QStringLiteral("no card terminal is connected to the checkout"));
}

TEST_F(DependenciesTest, serverRepositoriesAreBuiltWithTheHttpServiceAtTheirFirstLookup) {
    ServiceLocator locator;
    ScopedServiceLocator scope(locator);
    const auto managers = [] { return QCoreApplication::instance()->findChildren<QNetworkAccessManager *>().size(); };
    const auto before = managers();
    DependencySources sources;
    // A folder inside the temporary directory, compared again below to show that the picture
    // service received it.
    sources.productImageFolder = tempPath(QStringLiteral("pictures"));
    setUpDependencies(std::move(sources));
    EXPECT_EQ(managers(), before);

    EXPECT_EQ(&productsRepository(), &inject<ProductsRepository>());
    // Looking up one server repository is enough to build the shared HTTP service it needs.
    EXPECT_GT(managers(), before);
    EXPECT_EQ(&settingsRepository(), &inject<SettingsRepository>());
    EXPECT_EQ(&brandsRepository(), &inject<BrandsRepository>());
    EXPECT_EQ(&customersRepository(), &inject<CustomersRepository>());
    EXPECT_EQ(&tableRepository(), &inject<TableRepository>());
    EXPECT_EQ(&tableSessionRepository(), &inject<TableSessionRepository>());
    EXPECT_EQ(&priceGroupsRepository(), &inject<PriceGroupsRepository>());
    EXPECT_EQ(&posTemplatesRepository(), &inject<PosTemplatesRepository>());
    // Two calls must agree with each other as well as with the locator.
    EXPECT_EQ(&tableSessionRepository(), &tableSessionRepository());
    EXPECT_EQ(productImageService().imageFolder(), tempPath(QStringLiteral("pictures")));
    EXPECT_EQ(&refundsRepository(), &inject<RefundsRepository>());
    EXPECT_EQ(&receiptsRepository(), &inject<ReceiptsRepository>());
    // Checked for registration only, as this lookup does not build it.
    EXPECT_TRUE(locator.isRegistered<FiscalYearRepository>());
    // The uploads ask the one fiscal-year service, whose kept policy is the process's.
    EXPECT_EQ(&fiscalYearSyncService(), &inject<FiscalYearSyncService>());
    EXPECT_EQ(&invoiceRefundAutoSyncService(), &invoiceRefundAutoSyncService());
}

// Until the root view hands the container over, a finished upload or pull refreshes no screen.
TEST_F(DependenciesTest, theBackgroundUploadAndPullRefreshScreensOnceTheyHaveTheContainer) {
    ServiceLocator locator;
    ScopedServiceLocator scope(locator);
    setUpDependencies(DependencySources{});
    EXPECT_FALSE(invoiceRefundAutoSyncService().hasScreens());
    // The hook is checked before it is called two lines further on; a missing one ends the test
    // here.
    ASSERT_TRUE(AppHooks::backgroundUploadReceivesContainer());
    ProviderContainer container;
    // The container must use the registered connectivity before any provider in it is read.
    container.overrideWithValue(connectivityProvider, inject<AppConnectivity>());
    // The first pair of brackets fetches the hook, the second calls it with the container.
    AppHooks::backgroundUploadReceivesContainer()(container);
    EXPECT_TRUE(invoiceRefundAutoSyncService().hasScreens());

    // Reading the provider creates the pull service, which at first has no container. The same
    // service is read again after the hook has run.
    EXPECT_FALSE(container.read(masterDataAutoPullProvider).hasContainer());
    ASSERT_TRUE(AppHooks::backgroundPullReceivesContainer());
    AppHooks::backgroundPullReceivesContainer()(container);
    EXPECT_TRUE(container.read(masterDataAutoPullProvider).hasContainer());
}

// Gives a black picture of the asked size as PNG bytes, for the test server to answer with.
QByteArray pngPicture(QSize size) {
    QImage picture(size, QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels, so it is filled before it is saved.
    picture.fill(Qt::black);
    QByteArray png;
    // The buffer writes directly into png, so no file is needed.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return png;
}

// A ticket logo given by address is downloaded through the registered HTTP service, without the token.
TEST_F(DependenciesTest, ticketLogosByAddressComeThroughTheHttpService) {
    TestServer server;
    server.route("GET", "/logo.png", ScriptedResponse::text(200, pngPicture({40, 20}).toStdString(), "image/png"));
    ServiceLocator locator;
    ScopedServiceLocator scope(locator);
    DependencySources sources;
    sources.deployment.setServerBaseUrl(server.baseUrl());
    setUpDependencies(std::move(sources));

    // The server's base address ends in a slash, so the file name is simply appended.
    const auto logo = runTask(PrintService::loadLogoImage(server.baseUrl() + QStringLiteral("logo.png")));
    ASSERT_TRUE(logo.ok() && *logo.value);
    // The picture sent is 40 wide, so it has been scaled up.
    EXPECT_EQ((*logo.value)->width(), 450) << "scaled to the ticket's logo width";
    const auto missing = runTask(PrintService::loadLogoImage(server.baseUrl() + QStringLiteral("gone.png")));
    // A missing logo is no error: the task finishes normally and its value is empty, so a ticket
    // can still be printed.
    ASSERT_TRUE(missing.ok());
    EXPECT_FALSE(*missing.value) << "a 404 leaves the logo off";
    // Both addresses really reached the server, including the one that was not found.
    ASSERT_EQ(server.requestCount(), 2u);
    EXPECT_FALSE(server.requests().front().hasHeader("Authorization"));
}

// The screens' pictures given by address come through the HTTP service, and image references are read by the
// product pictures' rules: a path on the server is joined to its address, a stock "no picture" name shows the
// placeholder without a download.
TEST_F(DependenciesTest, theOrderDetailChipPreviewsTheInvoiceWithoutItsKitchenTickets) {
    ServiceLocator locator;
    ScopedServiceLocator scope(locator);
    setUpDependencies(DependencySources{});
    QWidget window;
    window.resize(1000, 700);
    Invoice invoice;
    invoice.invoiceId = QStringLiteral("1-1-7-15");
    // The window owns the chip and deletes it.
    auto *chip = new InvoiceDownload(invoice, &window);
    QWidget *opened = nullptr;
    // The dialog is caught by reference, so opened has to outlive the click.
    QObject::connect(chip, &InvoiceDownload::previewOpened, [&opened](QWidget *dialog) { opened = dialog; });
    chip->click();
    // Checked right after the click without running the event loop, so the preview must open
    // within it.
    ASSERT_NE(opened, nullptr);
    auto *preview = opened->findChild<GenerateCheckPage *>();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->invoice().invoiceId, invoice.invoiceId);
    EXPECT_FALSE(preview->afterSale());
    // The test removes the dialog itself while the window it was opened over still exists.
    delete opened;
}

TEST_F(DependenciesTest, screenPicturesFollowTheProductPictureRules) {
    TestServer server;
    server.route("GET", "/images/p1.png", ScriptedResponse::text(200, pngPicture({40, 20}).toStdString(), "image/png"));
    ServiceLocator locator;
    ScopedServiceLocator scope(locator);
    DependencySources sources;
    sources.deployment.setServerBaseUrl(server.baseUrl());
    setUpDependencies(std::move(sources));

    // The path has no host, so it loads only if it is joined to the deployment's address.
    CommonImage product(QStringLiteral("images/p1.png"), {.width = 40, .height = 20});
    // The download needs the event loop, so the picture is awaited.
    EXPECT_TRUE(processEventsUntil([&] { return product.shown() == CommonImage::Shown::image; }));
    EXPECT_EQ(product.image().size(), QSize(40, 20));
    CommonImage stock(QStringLiteral("https://shop.example/no-image.png"), {.width = 40, .height = 20});
    // Checked at once, with no events processed: the file name alone decides.
    EXPECT_EQ(stock.shown(), CommonImage::Shown::placeholder);
    // The only request is the one for p1.png.
    EXPECT_EQ(server.requestCount(), 1u);
}
