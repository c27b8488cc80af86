// The invoices, refunds and receipts lists and the unsynced badge after an upload that ran in the background, wired
// as the application wires it (the main screen's services, the after-sale upload and the screens a run refreshes),
// read off the real screens.
#include "DB/coupon_database.h"
#include "DB/fiscal_year_db_database.h"
#include "DB/invoices_database.h"
#include "DB/payment_methods_database.h"
#include "DB/receipts_database.h"
#include "DB/refunds_database.h"
#include "DB/settings_database.h"
#include "DB/upload_outcomes_database.h"
#include "core/di/dependencies.h"
#include "core/di/main_screen_wiring.h"
#include "core/di/service_locator.h"
#include "core/di/upload_screens.h"
#include "core/services/fiscal_year_sync_service.h"
#include "core/services/invoice_refund_auto_sync_service.h"
#include "core/services/sync_upload_coordinator.h"
#include "core/storage/localization.h"
#include "presentation/components/login_button.h"
#include "presentation/pages/main/main_page.h"
#include "presentation/pages/main/post_page.h"
#include "presentation/pages/main/register_test.h"
#include "presentation/pages/main/widgets/checkout/order_calculate.h"
#include "presentation/pages/main/widgets/checkout/order_information.h"
#include "presentation/pages/main/widgets/left_side.h"
#include "presentation/pages/main/widgets/orders_table/document_list_controls.h"
#include "presentation/pages/main/widgets/orders_table/invoice_table_layout.h"
#include "presentation/pages/main/widgets/orders_table/orders_tables_page.h"
#include "presentation/pages/main/widgets/products_list.h"
#include "presentation/pages/main/widgets/right_side/cart_summary_footer.h"
#include "presentation/pages/main/widgets/right_side/page_view_item.h"
#include "presentation/pages/main/widgets/right_side/right_side.h"
#include "presentation/pages/main/widgets/right_side/state/checkout_link.h"
#include "presentation/providers/permissions_provider.h"
#include "presentation/providers/service_providers.h"
#include "repository/impl/auth_repository_impl.h"
#include "repository/impl/coupons_repository_impl.h"
#include "repository/impl/fiscal_year_repository_impl.h"
#include "repository/impl/orders_repository_impl.h"
#include "repository/impl/payments_repository_impl.h"
#include "repository/impl/receipts_repository_impl.h"
#include "repository/impl/refunds_repository_impl.h"
#include "repository/impl/table_repository_impl.h"

#include "support/sample_documents.h"
#include "support/task_values.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QToolButton>

#include <functional>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;

namespace {

// A retail register with automatic upload on, its main screen's services, its after-sale upload and the screens a
// finished upload refreshes as the application wires them, against the local server (no halls or tables).
class ListsAfterUploadTest : public RegisterTest {
protected:
    void SetUp() override {
        // A fatal failure in the base only returns from the base. The macro stops this SetUp too,
        // before it works on a half-built register.
        ASSERT_NO_FATAL_FAILURE(RegisterTest::SetUp());
        server.updateStore([](localserver::Json &store) {
            store["halls"] = localserver::Json::array();
            store["tables"] = localserver::Json::array();
            // The server and the local table below must describe the same fiscal year. The sales
            // stored by these tests are dated 2025-03-01, inside its range from 2025-01-01 to
            // 2025-12-31.
            store["tenant_databases"] = localserver::Json::array({{{"database_name", "FY2025"},
                                                                   {"fiscal_year_label", "FY2025"},
                                                                   {"start_date", "2025-01-01"},
                                                                   {"end_date", "2025-12-31"},
                                                                   {"transfer_inventory", 0},
                                                                   {"is_current", 1}}});
        });
        // The settings are written twice, here to the table and below to the storage, because both
        // are read. The values in the two places have to agree, above all autoSync, which turns
        // the automatic upload on.
        sql("INSERT OR REPLACE INTO settings (_id, companyName, currencyId, taxIncluded, overselling, isTouchScreen, "
            "autoSync) VALUES (1, 'Shop', 1, 1, 1, 1, 1)");
        storePaymentMethods();
        Setting setting;
        setting.id = 1;
        setting.companyName = QStringLiteral("Shop");
        setting.taxIncluded = 1;
        setting.overselling = 1;
        setting.isTouchScreen = 1;
        setting.autoSync = 1;
        // The tax exists only in the storage copy. Its 15 percent matches the amounts worked out
        // in storeSale.
        Tax tax;
        tax.id = 1;
        tax.percent = 15;
        setting.tax = tax;
        storage.setSettingsList(setting);
        FiscalYearDb year;
        year.databaseName = QStringLiteral("FY2025");
        year.fiscalYearLabel = QStringLiteral("FY2025");
        year.startFrom = QStringLiteral("2025-01-01");
        year.endTo = QStringLiteral("2025-12-31");
        year.transferInventory = 0;
        ASSERT_TRUE(runTask(FiscalYearDbDatabase::instance().upsert(year)).ok());
        // The year is stored first and then marked as current by its name.
        ASSERT_TRUE(runTask(FiscalYearDbDatabase::instance().setCurrent(QStringLiteral("FY2025"))).ok());
        // Sales carry userId 1, so the signed-in user is given the same id.
        ASSERT_TRUE(runTask(storage.setUser(UserData::fromJson(
                                Json{{"_id", 1}, {"username", "admin"}, {"language", "1"}, {"invoicesCount", 5}})))
                        .ok());
        // What the application registers and the main screen's services look up.
        locator.registerSingleton<InvoiceRefundAutoSyncService>(std::make_unique<InvoiceRefundAutoSyncService>(
            InvoiceRefundAutoSyncService::Parts{orders, refunds, receipts, coupons, repositories.products, fiscalYears,
                                                SettingsDatabase::instance(), InvoicesDatabase::instance(),
                                                RefundsDatabase::instance(), ReceiptsDatabase::instance(),
                                                connectivity}));
        locator.registerSingleton<TableRepository>(
            std::make_unique<TableRepositoryImpl>(http, connectivity, TableRepositoryImpl::Stores::app(),
                                                  deviceIdSource(), [] { return SettingsBranch{1}; }));
        // Last in SetUp, once the locator holds both services.
        wire(container());
    }

    // Puts this fixture's repositories and services into the container it is given. It works on
    // owner and not on container(), so it suits any container, and each screen then shares the
    // same objects as the upload.
    void wire(ProviderContainer &owner) override {
        owner.overrideWithValue(localStorageProvider, storage);
        owner.overrideWithValue(connectivityProvider, connectivity);
        owner.overrideWithValue(authRepositoryProvider, auth);
        repositories.provide(owner, preferences);
        owner.overrideWithValue(ordersRepositoryProvider, orders);
        owner.overrideWithValue(refundsRepositoryProvider, refunds);
        owner.overrideWithValue(receiptsRepositoryProvider, receipts);
        owner.overrideWithValue(couponsRepositoryProvider, coupons);
        owner.overrideWithValue(fiscalYearSyncServiceProvider, fiscalYears);
        owner.overrideWithValue(tableSessionRepositoryProvider, tableSessions);
        // This is the application's own link, so a sale made on the screen starts the upload
        // through the same path as in use.
        owner.overrideWithValue(checkoutLinkProvider, appCheckoutLink());
        owner.overrideWithValue(usersRepositoryProvider, users);
        owner.overrideWithValue(paymentsRepositoryProvider, payments);
        // The rights come from the fixture and not from the server, whatever user id is asked for.
        owner.overrideWith(permissionsNotifierProvider, [this](ProviderContainer &) {
            return std::make_shared<PermissionsNotifier>(storage,
                                                         [this](qint64) -> QCoro::Task<std::optional<Permission>> {
                                                             // A coroutine lambda's captures live in the lambda
                                                             // object and not in the coroutine's frame. Copying
                                                             // this into a local first means the body does not
                                                             // depend on the lambda staying alive.
                                                             ListsAfterUploadTest *self = this;
                                                             co_return self->rights;
                                                         });
        });
        // Comes after the overrides above, so the main screen's services find them in place.
        MainScreenWiring::provide(owner);
    }

    MainPage &openRegister() override {
        // The page is shown before the upload is connected to it, and the rights are loaded last.
        showRegister();
        // As the root view hands the application's container to the background upload.
        invoiceRefundAutoSyncService().attachScreens(uploadScreenHooks(container()));
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(runTask(container().read(permissionsNotifierProvider).loadPermissions()).ok());
        return *page();
    }

    // A completed cash sale of two of a catalogue product at 2.50.
    void storeSale(const QString &number) {
        std::optional<Product> product;
        // Takes the first product with a default variation; later ones are passed over because
        // product is then set. The catalogue must be loaded, so the register has to be open before
        // a sale is stored.
        for (const Product &candidate : main().state().products)
            if (!product && candidate.defaultVariation)
                product = candidate;
        ASSERT_TRUE(product) << "a product to sell";
        InvoiceDetails line;
        line.productId = product->id;
        line.variationId = product->defaultVariation->id;
        line.unitId = product->defaultVariation->unitId;
        line.unitSize = 1;
        // Two at 2.50 make the total of 5.00 set further down. No code here derives one from the
        // other, so they must be changed together.
        line.price = 2.50;
        line.quantity = 2;
        line.costPrice = 1;
        Invoice invoice;
        invoice.invoiceId = number;
        invoice.dailyInvoiceId = 1;
        invoice.customerId = 1;
        invoice.paymentMethodId = 1;
        invoice.userId = 1;
        invoice.currencyId = 1;
        invoice.invoiceDateTime = QStringLiteral("2025-03-01 19:00:00");
        invoice.taxPercent = 15;
        invoice.taxId = 1;
        invoice.taxIncluded = 1;
        invoice.total = 5.00;
        // The price includes 15 percent tax: 5.00 / 1.15 is about 4.35 without tax, which leaves
        // about 0.65 as the tax.
        invoice.taxAmount = 5.00 - 5.00 / 1.15;
        invoice.PriceNoTax = 5.00 / 1.15;
        invoice.paidAmount = 5.00;
        invoice.cashAmount = 5.00;
        invoice.spanAmount = 0;
        invoice.remainAmount = 0;
        invoice.status = 1;
        invoice.isCall = 0;
        // Marks the sale as waiting, so the next upload picks it up and the badge counts it.
        invoice.isSynced = 0;
        invoice.editCount = 0;
        invoice.invoiceDetails = std::vector<InvoiceDetails>{line};
        ASSERT_TRUE(runTask(InvoicesDatabase::instance().createAllInvoice(invoice)).ok());
    }
    // Refund `number` of one of the two sold on sale `sold`, 2.50 back in cash.
    void storeRefund(const QString &sold, const QString &number) {
        // The stored sale is read by its row id, so the number is turned into one first. A sale
        // that was not stored makes at(0) throw here.
        const std::int64_t row =
            sql("SELECT _id FROM invoices WHERE invoiceId = ?", {sold.toStdString()}).at(0)["_id"].get<std::int64_t>();
        Invoice taken = valueOf(InvoicesDatabase::instance().readHydratedInvoice(row)).value();
        // Only the first line is taken over, with one piece instead of two, so the amounts fall
        // from 5.00 to 2.50.
        InvoiceDetails line = taken.invoiceDetails->front();
        line.quantity = 1;
        taken.invoiceDetails = std::vector<InvoiceDetails>{line};
        taken.total = 2.50;
        taken.cashAmount = 2.50;
        taken.paidAmount = 2.50;
        Refund refund = Refund::fromCheckoutInvoice(taken, row);
        // The refund is a new row and must not carry an id over from the sale.
        refund.id.reset();
        refund.refundId = number;
        refund.isSynced = 0;
        ASSERT_TRUE(runTask(RefundsDatabase::instance().createAllRefund(refund)).ok());
    }
    void storeReceipt(const QString &number) {
        Receipt receipt = paymentReceipt(number);
        receipt.date = QStringLiteral("2025-03-01");
        ASSERT_TRUE(runTask(ReceiptsDatabase::instance().create(receipt)).ok());
    }
    // The server refuses these documents by name, for a reason of its own.
    void refuse(QStringList numbers) {
        // The list is moved into the callback, which stays with the server after this function
        // returns. It remains in force until another check is set, so a refusal has to be cleared
        // before the next set of documents.
        server.setDocumentCheck([numbers = std::move(numbers)](const std::string &, const Json &document,
                                                               std::size_t) -> std::optional<std::string> {
            // The number is looked for under ref_no first and then under api_ref_no. A document
            // with neither gives an empty text, which is in none of the lists used here, and is
            // accepted.
            const std::string number = document.value("ref_no", document.value("api_ref_no", std::string()));
            return numbers.contains(QString::fromStdString(number)) ? std::optional<std::string>("Closed.")
                                                                    : std::nullopt;
        });
    }

    void pressRail(int tab) {
        QTest::mouseClick(page()->findChild<QToolButton *>(QStringLiteral("navItem%1").arg(tab)), Qt::LeftButton);
        // Being shown is not enough: table() needs the tab's page to exist, so the wait asks for
        // both.
        ASSERT_TRUE(processEventsUntil([&] { return page()->shownIndex() == tab && page()->tabPage(tab); }));
    }
    // Dereferences what it finds, so the tab must have been opened through pressRail first.
    DocumentTable &table(int tab) { return *page()->tabPage(tab)->findChild<DocumentTable *>(); }
    // The list of tab `tab` opened from the rail, once it shows `rows` rows.
    void openList(int tab, int rows) {
        pressRail(tab);
        // The list fills while events run, so the row count is awaited and the message tells what
        // was there when time ran out.
        EXPECT_TRUE(processEventsUntil([&] { return table(tab).rowCount() == rows; }, 10s))
            << "listed: " << table(tab).rowCount();
    }
    // `text` typed into the app bar's search box while tab `tab` shows, searched once the typing has paused.
    void search(int tab, const QString &text, int found) {
        pressRail(tab);
        // The search box belongs to the whole page and not to one list, so the tab must be in
        // front before typing.
        QTest::keyClicks(page()->findChild<QLineEdit *>(QStringLiteral("mainSearch")), text);
        // The test's own clock is moved on by 500 ms; no real time passes.
        timers.advance(500ms);
        EXPECT_TRUE(processEventsUntil([&] { return table(tab).rowCount() == found; }, 10s))
            << "found: " << table(tab).rowCount();
    }
    QString badge() const { return page()->findChild<QToolButton *>(QStringLiteral("unsyncedBadge"))->text(); }

    // An upload run to its end, however it was started.
    void uploaded(const std::function<void()> &start) {
        // Forgets earlier requests, or an old upload would satisfy the wait below before the new
        // one had begun.
        server.clearRequests();
        start();
        // "Not in progress" alone is also true before an upload starts, so at least one document
        // must have been sent as well. This means something must be waiting when it is called;
        // with nothing to send, the wait runs its full 60 seconds and fails.
        EXPECT_TRUE(processEventsUntil(
            [&] {
                return requestsTo("/api/sell").size() + requestsTo("/api/sell-return").size() +
                               requestsTo("/api/sell-payment").size() >
                           0 &&
                       !SyncUploadCoordinator::isInProgress();
            },
            60s));
        // Gives the screens a moment to take in the result after the coordinator has finished.
        processEventsFor(100ms);
    }
    // The hourly timer's upload.
    void uploadInTheBackground() {
        // The hour passes on the test's clock, while the requests it sets off run in real time.
        uploaded([&] { timers.advance(MainPage::uploadPeriod); });
    }
    PostPage *touchPage() { return qobject_cast<PostPage *>(page()->tabPage(0)); }
    // Gives null at each stage that is not built yet, so it can be polled while the sale tab is
    // still loading.
    PageViewItem *cart() {
        auto *panel = touchPage() ? qobject_cast<RightSide *>(touchPage()->cartPanel()) : nullptr;
        return panel ? panel->currentPage() : nullptr;
    }
    // A sale of the first tile paid in cash through the sale tab's checkout: the upload after the sale runs.
    void sellAndUploadAfterTheSale() {
        uploaded([&] {
            pressRail(0);
            // A failed assertion inside this lambda only leaves the lambda. uploaded would still
            // wait for its requests, and the failure reaches the caller afterwards.
            ASSERT_TRUE(processEventsUntil([&] { return cart() != nullptr; }));
            ProductsList &grid = *touchPage()->leftSide()->productsList();
            ASSERT_TRUE(processEventsUntil([&] { return grid.tileFor(0) != nullptr; }));
            QTest::mouseClick(grid.tileFor(0), Qt::LeftButton);
            // The product arrives in the bag after the click, and checkout is opened only once it
            // is there.
            ASSERT_TRUE(processEventsUntil([&] {
                const BagData *bag = sale().state().selectedBag();
                return bag && !bag->bag_products.value_or(std::vector<BagProductData>{}).empty();
            }));
            QTest::mouseClick(cart()->footer()->actionButton(), Qt::LeftButton);
            OrderCalculate *checkout = nullptr;
            // checkout is set inside the condition, so after the wait it points at the screen that
            // was found.
            ASSERT_TRUE(processEventsUntil([&] {
                checkout = qobject_cast<OrderCalculate *>(touchPage()->checkoutScreen());
                return checkout != nullptr;
            }));
            processEventsFor(100ms);
            OrderInformation *form = checkout->form();
            QLineEdit *cash = form->cashField();
            // The field may already hold an amount, so its text is selected and removed before
            // typing.
            cash->selectAll();
            QTest::keyClick(cash, Qt::Key_Backspace);
            // Types exactly the amount due with two decimals, 5 becoming "5.00", so nothing is
            // left over or owed.
            QTest::keyClicks(cash, QString::number(form->amountDue(), 'f', 2));
            processEventsFor(50ms);
            QTest::mouseClick(form->saveButton(), Qt::LeftButton);
        });
        // The bag is emptied once the sale has been saved, so this tells a finished checkout from
        // one where only older documents were uploaded.
        ASSERT_TRUE(processEventsUntil(
            [&] {
                const BagData *bag = sale().state().selectedBag();
                return bag && bag->bag_products.value_or(std::vector<BagProductData>{}).empty();
            },
            30s))
            << "the sale was not saved";
    }
    QString newestInvoice() {
        // The number of a sale made on the screen is not known beforehand; the highest row id
        // gives the latest one.
        return QString::fromStdString(
            sql("SELECT invoiceId FROM invoices ORDER BY _id DESC LIMIT 1").at(0)["invoiceId"].get<std::string>());
    }

    // What the list of tab `tab` shows in its sync column for each of `numbers` ("not listed" when it lists it
    // not), how many rows it lists, and the badge.
    QString shown(int tab, const QStringList &numbers) {
        // The result is one line of text, built in the same form by reads(), so a single
        // comparison covers the rows, their number and the badge.
        DocumentTable &list = table(tab);
        // The receipts list has its sync text in cell 6, the invoices and refunds lists in cell 7.
        const std::size_t syncColumn = tab == 3 ? 6 : 7;
        QStringList said;
        for (const QString &number : numbers) {
            QString text = QStringLiteral("not listed");
            // A number is looked for in all rows, so the order of the list is not part of the
            // check.
            for (int row = 0; row < list.rowCount(); ++row)
                if (list.cellsOf(row).at(0).text == number)
                    text = list.cellsOf(row).at(syncColumn).text;
            said << number + QStringLiteral(": ") + text;
        }
        return said.join(QStringLiteral(", ")) +
               QStringLiteral("; %1 rows; badge %2").arg(list.rowCount()).arg(badge());
    }
    // Gives the expected text for shown(). An empty key means the document must not be listed:
    // {"1190", "1191"} with {"status_refused", ""}, 1, 1 ends in "1191: not listed; 1 rows; badge
    // 1". Both lists need the same length, and the texts are in the language set at the time of
    // the call.
    static QString reads(const QStringList &numbers, const QStringList &keys, int rows, int badge) {
        QStringList said;
        for (qsizetype i = 0; i < numbers.size(); ++i)
            said << numbers[i] + QStringLiteral(": ") +
                        (keys[i].isEmpty() ? QStringLiteral("not listed") : localized(keys[i].toLatin1().constData()));
        return said.join(QStringLiteral(", ")) + QStringLiteral("; %1 rows; badge %2").arg(rows).arg(badge);
    }

    void switchLanguageTo(const QString &locale) {
        // The button is a toggle, so pressing it when the language is already right would switch
        // to the wrong one.
        if (Localization::instance().locale() == locale)
            return;
        QTest::mouseClick(page()->findChild<QToolButton *>(QStringLiteral("languageToggle")), Qt::LeftButton);
        // Also waits for a page, as the screen may be rebuilt. The helpers ask for page() each
        // time and keep no pointer across a switch.
        ASSERT_TRUE(processEventsUntil([&] { return Localization::instance().locale() == locale && page(); }));
        processEventsFor(200ms);
    }

    ServiceLocator locator;
    // Declared right after the locator, so it is destroyed before the locator is.
    ScopedServiceLocator locatorInUse{locator};
    AuthRepositoryImpl auth{http, deviceIdSource()};
    PaymentsRepositoryImpl payments{paymentMethodsDatabase::instance()};
    FiscalYearRepositoryImpl fiscalYearRepository{http};
    // Must stay above orders, refunds and receipts: their initialisers call uploadParts(), which
    // passes this object on. Members are built in the order in which they are declared.
    FiscalYearSyncService fiscalYears{fiscalYearRepository,
                                      {FiscalYearDbDatabase::instance(), InvoicesDatabase::instance(),
                                       RefundsDatabase::instance(), ReceiptsDatabase::instance()}};
    // Gives the three repositories the same outcomes table and the same fiscal-year service, so
    // what one upload records is seen by all of them.
    DocumentUploadParts uploadParts() {
        return DocumentUploadParts{UploadOutcomesDatabase::instance(), fiscalYears, deviceIdSource()};
    }
    OrdersRepositoryImpl orders{http, InvoicesDatabase::instance(), [] { return QStringLiteral("en"); }, uploadParts()};
    RefundsRepositoryImpl refunds{http, RefundsDatabase::instance(), uploadParts()};
    ReceiptsRepositoryImpl receipts{http, ReceiptsDatabase::instance(), uploadParts()};
    CouponsRepositoryImpl coupons{http, connectivity, CouponDatabase::instance(), InvoicesDatabase::instance(),
                                  deviceIdSource()};
    // A function called on the spot, because the fields are set one by one. The value is read each
    // time the rights are loaded.
    std::optional<Permission> rights = [] {
        Permission permission;
        permission.canEditInvoice = 1;
        permission.canDeleteInvoice = 1;
        return permission;
    }();
};

// Each row leaves a list as a cashier may (a search typed, a second page shown, a filter chosen) and lets an upload
// run as the register starts one: the list then shows what the run left of each document (stored, or refused and
// still waiting), keeps its search, pages and filter, and so does it after another tab and back; the badge counts
// what still waits. Each row starts on a register holding none of the documents before it.
TEST_F(ListsAfterUploadTest, everyUploadRunShowsWhatItLeftOnTheListsAndTheBadge) {
    // One way of leaving a list, one way of starting an upload and the expected outcome. The steps
    // are functions because they must run late: after the documents before them are gone, and in
    // the row's own language.
    struct Row {
        const char *name;
        const char *locale;
        int tab;
        // Stores the documents and says what the server refuses; then leaves the list as the cashier left it.
        std::function<void()> leave;
        std::function<void()> upload;
        std::function<QString()> listed; // what the list then shows
        std::function<QString()> reads;  // what it must show
    };
    // The numbers are copied into the inner function, since the parameter is gone by the time it
    // is called.
    const auto invoices = [&](QStringList numbers) { return [&, numbers] { return shown(1, numbers); }; };
    const Row rows[] = {
        {"the invoices searched for 1146, the hourly upload", "en", 1,
         [&] {
             for (const char *number : {"1146", "11466", "11467", "1150"})
                 storeSale(QString::fromLatin1(number));
             // The search finds 1146, 11466 and 11467 but not 1150. That sale is uploaded all the
             // same, which is why the badge is expected to fall to 0.
             search(1, QStringLiteral("1146"), 3);
         },
         [&] { uploadInTheBackground(); }, invoices({"1146", "11466", "11467"}),
         [] {
             return reads({"1146", "11466", "11467"}, {"status_synced", "status_synced", "status_synced"}, 3, 0);
         }},
        {"the invoices list read before a sale, the upload after it, another sale refused", "ar", 1,
         [&] {
             storeSale(QStringLiteral("1152"));
             // The refusal is set before the sale, so the upload that the sale starts meets it.
             refuse({QStringLiteral("1152")});
             openList(1, 1);
         },
         [&] {
             // The invoices list is not in front while the upload runs, so it has to show the
             // result when it is opened again.
             sellAndUploadAfterTheSale();
             pressRail(1);
         },
         [&] {
             // Asked for only when comparing, since the number of the new sale does not exist
             // until then.
             return shown(1, {newestInvoice(), QStringLiteral("1152")});
         },
         [&] {
             return reads({newestInvoice(), "1152"}, {"status_synced", "status_refused"}, 2, 1);
         }},
        {"the invoices list on its second page, the hourly upload", "en", 1,
         [&] {
             // Makes 22 sales, 1200 to 1221: a first page of 20 and two more on the second.
             for (int number = 1200; number < 1222; ++number)
                 storeSale(QString::number(number));
             openList(1, 20);
             // The "show more" control is an area painted in the table and not a button, so the
             // click goes to its centre within the viewport.
             QTest::mouseClick(table(1).body()->viewport(), Qt::LeftButton, {}, table(1).showMoreRect().center());
             EXPECT_TRUE(processEventsUntil([&] { return table(1).rowCount() == 22; }));
         },
         [&] { uploadInTheBackground(); }, invoices({"1221", "1200"}),
         [] {
             // The oldest and the newest sale stand at opposite ends of the list, so one is on
             // each page. Staying at 22 rows shows that the second page was kept.
             return reads({"1221", "1200"}, {"status_synced", "status_synced"}, 22, 0);
         }},
        {"the invoices waiting for upload only, the hourly upload, one refused", "ar", 1,
         [&] {
             storeSale(QStringLiteral("1190"));
             storeSale(QStringLiteral("1191"));
             refuse({QStringLiteral("1190")});
             openList(1, 2);
             auto *invoicesPage = qobject_cast<OrdersTablesPage *>(page()->tabPage(1));
             // Entry 2 of the filter keeps the sales that still wait for upload.
             ASSERT_TRUE(chooseItem(*invoicesPage->syncFilter(), 2));
             EXPECT_TRUE(processEventsUntil([&] { return table(1).rowCount() == 2; }));
         },
         [&] { uploadInTheBackground(); }, invoices({"1190", "1191"}),
         [] {
             // Sale 1191 was stored and so drops out of the filter, while 1190 was refused and
             // stays.
             return reads({"1190", "1191"}, {"status_refused", ""}, 1, 1);
         }},
        {"the refunds list, the hourly upload, one refund refused", "ar", 2,
         [&] {
             storeSale(QStringLiteral("1160"));
             storeSale(QStringLiteral("1161"));
             // A refund needs its sale in the table, because its line and amounts are taken from
             // there.
             storeRefund(QStringLiteral("1160"), QStringLiteral("REF-21"));
             storeRefund(QStringLiteral("1161"), QStringLiteral("REF-22"));
             refuse({QStringLiteral("REF-21")});
             openList(2, 2);
         },
         [&] { uploadInTheBackground(); },
         [&] {
             return shown(2, {"REF-22", "REF-21"});
         },
         [] {
             // The badge is 0 although REF-21 was refused: both sales went up, and the refused
             // refund is not part of the count.
             return reads({"REF-22", "REF-21"}, {"status_synced", "status_refused"}, 2, 0);
         }},
        {"the receipts searched for RCP-115, the hourly upload", "en", 3,
         [&] {
             for (const char *number : {"RCP-1150", "RCP-1151", "RCP-1170"})
                 storeReceipt(QString::fromLatin1(number));
             // RCP-1170 does not match, so two of the three receipts are listed.
             search(3, QStringLiteral("RCP-115"), 2);
         },
         [&] { uploadInTheBackground(); },
         [&] {
             return shown(3, {"RCP-1150", "RCP-1151"});
         },
         [] {
             return reads({"RCP-1150", "RCP-1151"}, {"status_synced", "status_synced"}, 2, 0);
         }},
        {"the invoices searched for 1146, the invoices page's upload button", "ar", 1,
         [&] {
             for (const char *number : {"1146", "11466", "11467", "1150"})
                 storeSale(QString::fromLatin1(number));
             search(1, QStringLiteral("1146"), 3);
         },
         [&] {
             uploaded([&] {
                 // The button on the page starts the same kind of run, so the result must be the
                 // same as for the hourly upload with this search.
                 QTest::mouseClick(qobject_cast<OrdersTablesPage *>(page()->tabPage(1))->uploadButton(),
                                   Qt::LeftButton);
             });
         },
         invoices({"1146", "11466", "11467"}),
         [] {
             return reads({"1146", "11466", "11467"}, {"status_synced", "status_synced", "status_synced"}, 3, 0);
         }},
    };
    openRegister();
    bool first = true;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // exchange gives the old value and sets the flag to false, so the first row skips the
        // restart and the others do it.
        if (!std::exchange(first, false)) {
            // Lifts the refusals of the row before, which would otherwise last.
            server.setDocumentCheck({});
            // The detail rows go before the documents they belong to, and upload_holds is emptied
            // too, so an earlier refusal cannot hold back a new document.
            restartRegister([] {
                for (const char *table :
                     {"invoice_details", "invoices", "refund_details", "refunds", "receipts", "upload_holds"})
                    sql(std::string("DELETE FROM ") + table);
            });
        }
        // The language is set before the list is left, since switching later could disturb the
        // search, page or filter under test.
        ASSERT_NO_FATAL_FAILURE(switchLanguageTo(QString::fromLatin1(row.locale)));
        ASSERT_NO_FATAL_FAILURE(row.leave());
        ASSERT_NO_FATAL_FAILURE(row.upload());
        // Waits first and compares afterwards: the wait allows the screen time, and the comparison
        // prints both texts when they differ.
        EXPECT_TRUE(processEventsUntil([&] { return row.listed() == row.reads(); }, 5s));
        EXPECT_EQ(row.listed().toStdString(), row.reads().toStdString());

        // Going to the sale tab and back makes the list come to the front again, which must
        // neither lose its state nor bring back old rows.
        ASSERT_NO_FATAL_FAILURE(pressRail(0));
        ASSERT_NO_FATAL_FAILURE(pressRail(row.tab));
        EXPECT_TRUE(processEventsUntil([&] { return row.listed() == row.reads(); }, 5s));
        EXPECT_EQ(row.listed().toStdString(), row.reads().toStdString()) << "after another tab and back";

        // The position in the array numbers the pictures, from 0. This works because row is a
        // reference into rows and not a copy.
        const QString name = QStringLiteral("lists_after_upload_%1_").arg(&row - rows);
        saveScreenshot(*root, name + QString::fromLatin1(row.locale));
        const QString other =
            QLatin1String(row.locale) == QLatin1String("ar") ? QStringLiteral("en") : QStringLiteral("ar");
        // The second picture shows the same state in the other language; nothing is compared after
        // this switch.
        ASSERT_NO_FATAL_FAILURE(switchLanguageTo(other));
        processEventsFor(200ms);
        saveScreenshot(*root, name + other);
    }
}

// A sale deleted from the invoices list while it waits for upload leaves the badge's count at once.
TEST_F(ListsAfterUploadTest, aDeleteCountsTheBadgeAgain) {
    openRegister();
    storeSale(QStringLiteral("1180"));
    storeSale(QStringLiteral("1181"));
    openList(1, 2);
    // The count of the main screen's ten-second timer.
    timers.advance(MainPage::countPeriod);
    // Moving the timer on makes the badge count both sales, so a later change has a known starting
    // value.
    ASSERT_TRUE(processEventsUntil([&] { return badge() == QStringLiteral("2"); })) << badge().toStdString();

    chooseRowMenuEntry(1, 0, "delete_button");
    LoginButton *yes = nullptr;
    ASSERT_TRUE(processEventsUntil([&] {
        // Dialogs closed earlier may leave hidden buttons of the same name, so only a visible one
        // counts.
        for (LoginButton *button : root->findChildren<LoginButton *>(QStringLiteral("yesButton")))
            if (button->isVisible())
                yes = button;
        return yes != nullptr;
    }));
    QTest::mouseClick(yes, Qt::LeftButton);
    // Which of the two sales was deleted does not matter, as either leaves one row and one
    // waiting.
    ASSERT_TRUE(processEventsUntil([&] { return table(1).rowCount() == 1; }));
    // The test's clock is not moved after the delete, so the new count must come from the delete
    // itself and not from the ten-second timer.
    EXPECT_TRUE(processEventsUntil([&] { return badge() == QStringLiteral("1"); }, 5s)) << badge().toStdString();
    saveScreenshot(*root, QStringLiteral("lists_after_upload_delete_en"));
    ASSERT_NO_FATAL_FAILURE(switchLanguageTo(QStringLiteral("ar")));
    // The count has to survive the language switch as well.
    EXPECT_EQ(badge(), QStringLiteral("1"));
    saveScreenshot(*root, QStringLiteral("lists_after_upload_delete_ar"));
}

} // namespace
