/*
 * Wires the register's repositories, notifiers and stores into one provider container for the
 * back-office screen tests. The fields are built first, in the order they are declared, with the
 * test clock and timers put in place ahead of the repositories. SetUp then opens the storage,
 * signs the user in and registers the repositories, after which a test reads notifiers from the
 * container or builds a page on it. The helpers write documents through the same database
 * singletons the screens read. Locale, assets and storage are process-wide, so SetUp sets them
 * anew for each test.
 */
#pragma once

#include "DB/categories_database.h"
#include "DB/config_db.h"
#include "DB/customers_database.h"
#include "DB/invoices_database.h"
#include "DB/pos_templates_database.h"
#include "DB/price_groups_database.h"
#include "DB/receipts_database.h"
#include "DB/refunds_database.h"
#include "DB/settings_database.h"
#include "DB/sqlite/sqlite_connection.h"
#include "DB/upload_outcomes_database.h"
#include "DB/visa_type_database.h"
#include "core/network/product_image_service.h"
#include "core/storage/app_assets.h"
#include "core/storage/app_fonts.h"
#include "core/storage/app_locale.h"
#include "core/storage/local_storage.h"
#include "core/storage/localization.h"
#include "core/utils/clock.h"
#include "presentation/pages/main/main_notifier.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"
#include "presentation/providers/permissions_provider.h"
#include "presentation/providers/product_pos_favorites_provider.h"
#include "presentation/providers/service_providers.h"
#include "presentation/theme/app_theme.h"
#include "repository/impl/categories_repository_impl.h"
#include "repository/impl/customers_repository_impl.h"
#include "repository/impl/orders_repository_impl.h"
#include "repository/impl/pos_templates_repository_impl.h"
#include "repository/impl/price_groups_repository_impl.h"
#include "repository/impl/products_repository_impl.h"
#include "repository/impl/receipts_repository_impl.h"
#include "repository/impl/server_repository_test.h"
#include "repository/impl/settings_settings_repository_impl.h"
#include "repository/impl/table_repository_impl.h"
#include "repository/impl/users_repository_impl.h"
#include "repository/upload_destination.h"

#include "support/manual_clock.h"
#include "support/manual_timer_source.h"
#include "support/memory_secret_store.h"
#include "support/task_runner.h"
#include "support/test_hooks.h"
#include "support/ui_test.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tallyra::test {

// The back-office screens on the real state holders, stores and repositories against the local server, signed
// in as user 1 ("Sara") on the process-wide LocalStorage, with the list timers on the test clock (10 March 2025,
// 10:00) and every toast caught.
class BackOfficeTest : public LocalServerTest {
protected:
    void SetUp() override {
        LocalServerTest::SetUp();
        AppAssets::setDirectory(QStringLiteral(TALLYRA_SOURCE_DIR "/assets"));
        AppFonts::ensureLoaded();
        AppTheme::apply();
        useLocale(QStringLiteral("en"));
        // Set before the storage is opened and the user stored, so that whatever asks the clock
        // from here on gets the test's date.
        clock.setNow(QDateTime(QDate(2025, 3, 10), QTime(10, 0)));
        // A preferences file under the test's temporary path and secrets held in memory keep the
        // machine's own settings out. The storage has to be open before the user below can be
        // stored.
        ASSERT_TRUE(
            runTask(LocalStorage::instance().open(std::make_shared<KeyValueStore>(tempPath(QStringLiteral("prefs"))),
                                                  std::make_shared<MemorySecretStore>()))
                .ok());
        ASSERT_TRUE(runTask(LocalStorage::instance().setUser(UserData::fromJson(
                                Json{{"_id", 1}, {"username", "admin"}, {"firstname", "Sara"}, {"lastname", "Adel"}})))
                        .ok());
        favorites = std::make_unique<ProductPosFavoriteStore>(
            std::make_shared<KeyValueStore>(tempPath(QStringLiteral("favorites"))));
        // Both rights are on by default. The loader further down copies this field when the
        // permissions load, so a test that wants other rights has to change it before that.
        permission.canEditInvoice = 1;
        permission.canDeleteInvoice = 1;
        // The container is given the fixture's own objects. A derived fixture can register others
        // for the same providers once this SetUp has run.
        container.overrideWithValue(localStorageProvider, LocalStorage::instance());
        container.overrideWithValue(connectivityProvider, connectivity);
        container.overrideWithValue(ordersRepositoryProvider, orders);
        container.overrideWithValue(usersRepositoryProvider, users);
        container.overrideWithValue(productsRepositoryProvider, products);
        container.overrideWithValue(settingsRepositoryProvider, settings);
        container.overrideWithValue(customersRepositoryProvider, customers);
        container.overrideWithValue(categoriesRepositoryProvider, categories);
        container.overrideWithValue(priceGroupsRepositoryProvider, priceGroups);
        container.overrideWithValue(posTemplatesRepositoryProvider, posTemplates);
        // Uses the favorites store created above, which therefore has to exist before this
        // provider is first read.
        container.overrideWith(productPosFavoritesProvider, [this](ProviderContainer &) {
            return std::make_shared<ProductPosFavoritesNotifier>(*favorites);
        });
        // Only the users and orders repositories are handed over; anything else in the struct
        // keeps its default.
        container.overrideWith(rightSideProvider, [this](ProviderContainer &) {
            return std::make_shared<RightSideNotifier>(
                LocalStorage::instance(), RightSideNotifier::Repositories{.users = &users, .orders = &orders});
        });
        container.overrideWith(permissionsNotifierProvider, [this](ProviderContainer &) {
            // The loader ignores its argument and answers with the fixture's rights, whoever is
            // asked about.
            auto rights = std::make_shared<PermissionsNotifier>(
                LocalStorage::instance(), [this](qint64) -> QCoro::Task<std::optional<Permission>> {
                    co_return std::optional<Permission>(permission);
                });
            // Runs to its end inside the factory, so whoever reads the provider first finds the
            // rights loaded already.
            runTask(rights->loadPermissions());
            return rights;
        });
    }
    // Puts the process-wide locale and asset directory back before the base fixture is taken down,
    // so a test in another language leaves nothing to the next one.
    void TearDown() override {
        useLocale(QStringLiteral("en"));
        AppAssets::setDirectory(QString());
        LocalServerTest::TearDown();
    }

    // Changes the texts and the layout direction together. The direction belongs to the whole
    // application, so pages built after the call are mirrored for a right-to-left language.
    static void useLocale(const QString &locale) {
        Localization::instance().setLocale(locale);
        QApplication::setLayoutDirection(AppLocale::isRightToLeft(locale) ? Qt::RightToLeft : Qt::LeftToRight);
    }

    // Saves the widget as <build>/test-artifacts/screens/<name>.png once its press effects rest.
    static void saveScreenshot(QWidget &widget, const QString &name) {
        // A failure is only noted: the picture is still taken and can show what was running.
        EXPECT_TRUE(pressEffectsRest(widget)) << "a press effect still runs on " << name.toStdString();
        QDir().mkpath(QStringLiteral(TALLYRA_TEST_ARTIFACT_DIR "/screens"));
        const QString path = QStringLiteral(TALLYRA_TEST_ARTIFACT_DIR "/screens/%1.png").arg(name);
        EXPECT_TRUE(widget.grab().save(path)) << path.toStdString();
    }

    MainNotifier &main() { return container.read(mainProvider); }

    // Another program's transaction on the register's database: while it lasts every write, and with `readsToo`
    // every read as well, is refused as "database is locked".
    class DatabaseLock {
    public:
        // Opens a second connection to the file, because a lock held by the register's own handle
        // would not shut that handle out. A plain BEGIN would take no lock until its first
        // statement; IMMEDIATE takes the write lock at once.
        DatabaseLock(const std::filesystem::path &path, bool readsToo)
            : m_db(path) {
            m_db.exec(readsToo ? "BEGIN EXCLUSIVE" : "BEGIN IMMEDIATE");
        }
        // Ends the transaction without changing anything, so the register can write again once the
        // object leaves its scope.
        ~DatabaseLock() { m_db.exec("ROLLBACK"); }
        // A copy would end the same transaction a second time.
        DatabaseLock(const DatabaseLock &) = delete;
        DatabaseLock &operator=(const DatabaseLock &) = delete;

    private:
        SqliteConnection m_db;
    };

    // Runs one statement on the shared handle.
    static void sql(const std::string &statement) {
        // The text is captured by value, so the task does not depend on the caller's string. It
        // may hold several statements separated by semicolons, as in seedLookups().
        const auto outcome = runTask(ConfigDB::run([statement](SqliteConnection &db) { db.exec(statement); }));
        ASSERT_TRUE(outcome.ok()) << statement << ": " << outcome.error.value_or("");
    }
    // The signed-in user's row (the lists join the cashier by it) and two card types.
    static void seedLookups() {
        sql("INSERT INTO users (_id, firstname, lastname, username) VALUES (1, 'Sara', 'Adel', 'admin');"
            "INSERT INTO visaType (_id, name, nameEn) VALUES (1, 'مدى', 'Mada'), (2, 'فيزا', 'Visa');");
    }
    // The customers pulled from the server into the store and the main screen's state.
    const SharedList<Customer> &loadCustomers() {
        EXPECT_TRUE(runTask(main().fetchCustomers(), std::chrono::seconds(60)).ok());
        return main().state().customers;
    }

    // The last toast's text; empty when none came.
    QString lastToast() const { return toasts.empty() ? QString() : toasts.back().first; }
    // Searches every toast caught so far and not just the last one, and wants the whole text to
    // match.
    bool toasted(const QString &text) const {
        return std::any_of(toasts.begin(), toasts.end(), [&](const auto &toast) { return toast.first == text; });
    }

    // A completed invoice stored through the store; its local id.
    std::int64_t storeInvoice(Invoice invoice) {
        // The store does not hand the new id back here, so the invoice is looked up by its
        // invoiceId, which must be set. If it is not found or has no id, the result is -1.
        EXPECT_TRUE(runTask(InvoicesDatabase::instance().createAllInvoice(invoice)).ok());
        const auto stored = runTask(InvoicesDatabase::instance().readInvoiceByInvoiceId(*invoice.invoiceId));
        return stored.value && *stored.value ? (*stored.value)->id.value_or(-1) : -1;
    }
    std::int64_t storeRefund(Refund refund) {
        EXPECT_TRUE(runTask(RefundsDatabase::instance().createAllRefund(refund)).ok());
        // The refund is searched for by its refundId among the listed rows; one that the list does
        // not contain gives -1.
        const auto rows = runTask(RefundsDatabase::instance().getAllRefundsPaginated(std::nullopt, 0));
        for (const Refund &row : rows.value.value_or(std::vector<Refund>{}))
            if (row.refundId == refund.refundId)
                return row.id.value_or(-1);
        return -1;
    }
    std::int64_t storeReceipt(const Receipt &receipt) {
        // Here create() returns the id itself. A failed store gives -1 without failing the test,
        // unlike the two helpers above, so the caller has to look at the result.
        return runTask(ReceiptsDatabase::instance().create(receipt)).value.value_or(-1);
    }

    // The order counts: the timers run on this clock, and the two scopes below refer to both
    // objects. The scopes are destroyed before the objects they put in use.
    ManualClock clock;
    ManualTimerSource timers{clock};
    ScopedTimerSource timersInUse{timers};
    ScopedClock clockInUse{clock};
    std::vector<std::pair<QString, ToastKind>> toasts;
    // Declared after the list it fills. The widget is ignored, so toasts from any screen land in
    // the same list in the order they came.
    ToastFunctionScope toastsCaught{
        [this](QWidget *, const QString &message, ToastKind kind) { toasts.emplace_back(message, kind); }};
    Permission permission;
    std::unique_ptr<ProductPosFavoriteStore> favorites;
    // Has to stand above the repositories, since uploadParts() takes it while they are being
    // built.
    UnfilteredUploadDestination destination;
    DocumentUploadParts uploadParts() {
        return DocumentUploadParts{UploadOutcomesDatabase::instance(), destination, deviceIdSource()};
    }
    OrdersRepositoryImpl orders{http, InvoicesDatabase::instance(), [] { return QStringLiteral("en"); }, uploadParts()};
    ReceiptsRepositoryImpl receiptUploads{http, ReceiptsDatabase::instance(), uploadParts()};
    ProductImageService images{http, tempPath(QStringLiteral("product_images")), std::chrono::seconds(5)};
    // Built before the products repository, which takes both this one and the image service.
    TableRepositoryImpl tables{http, connectivity, TableRepositoryImpl::Stores::app(), deviceIdSource(),
                               [] { return SettingsBranch{1}; }};
    ProductsRepositoryImpl products{http, images, tables, ProductsRepositoryImpl::Stores::app(), deviceIdSource()};
    // The user is asked for through a function because this field is built before SetUp opens the
    // storage and signs anyone in.
    SettingsSettingsRepositoryImpl settings{
        http, connectivity, {SettingsDatabase::instance(), VisaTypeDatabase::instance()}, deviceIdSource(), [] {
            return LocalStorage::instance().getUserAsync();
        }};
    CustomersRepositoryImpl customers{http, connectivity, CustomersDatabase::instance()};
    CategoriesRepositoryImpl categories{CategoriesDatabase::instance()};
    PriceGroupsRepositoryImpl priceGroups{http, connectivity, PriceGroupsDatabase::instance()};
    PosTemplatesRepositoryImpl posTemplates{http, PosTemplatesDatabase::instance()};
    // Reads from the customer store, so the "users" that the order view searches are the
    // register's customers.
    UsersRepositoryImpl users{CustomersDatabase::instance()};
    // The last field, so it is destroyed before the repositories above, to which its notifiers
    // hold pointers.
    ProviderContainer container;
};

} // namespace tallyra::test
