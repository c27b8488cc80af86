/*
 * Test fixture that drives a sale from the cart to the checkout screen through simulated clicks,
 * against a local server, a real database and two printer listeners. Set-up replaces the
 * container's providers so that the sale page builds its cart panel and checkout from this
 * fixture's objects, then fills the tables those objects read. Tests then go through openSale,
 * continueToCheckout and, after a press, waitForTheAction; checkoutOf joins the first two.
 * Settings live both in the fixture's storage and in the app-wide one, so they are changed through
 * useSettings, which writes both. The repositories and services are members built in declaration
 * order on top of what the base fixture provides.
 */
#pragma once

#include "DB/coupon_database.h"
#include "DB/fiscal_year_db_database.h"
#include "DB/invoices_database.h"
#include "DB/payment_methods_database.h"
#include "DB/receipts_database.h"
#include "DB/refunds_database.h"
#include "DB/settings_database.h"
#include "DB/upload_outcomes_database.h"
#include "DB/visa_type_database.h"
#include "core/services/fiscal_year_sync_service.h"
#include "core/services/invoice_refund_auto_sync_service.h"
#include "core/utils/async.h"
#include "presentation/components/login_button.h"
#include "presentation/pages/main/post_page.h"
#include "presentation/pages/main/widgets/checkout/order_calculate.h"
#include "presentation/pages/main/widgets/checkout/order_information.h"
#include "presentation/pages/main/widgets/right_side/cart_panel_test.h"
#include "presentation/pages/main/widgets/right_side/cart_summary_footer.h"
#include "presentation/pages/main/widgets/right_side/state/checkout_link.h"
#include "repository/impl/coupons_repository_impl.h"
#include "repository/impl/fiscal_year_repository_impl.h"
#include "repository/impl/orders_repository_impl.h"
#include "repository/impl/payments_repository_impl.h"
#include "repository/impl/receipts_repository_impl.h"
#include "repository/impl/refunds_repository_impl.h"
#include "support/printer_listener.h"
#include "support/test_hooks.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

namespace tallyra::test {

// The touch sale page with its cart panel and checkout screen as the register wires them, on the real sale engine,
// the local server and loopback printers: the counter printer (default) and a kitchen printer linked to every main
// category. A sale of 2 x 11.5 and 1 x 23, tax 15 % included: 46, of which 6 tax.
class CheckoutScreenTest : public CartPanelTest {
protected:
    // The order matters: storage and provider overrides first, then table rows, then the reads
    // that depend on them. An ASSERT that fails here leaves set-up at once, and the test body is
    // then not run.
    void SetUp() override {
        CartPanelTest::SetUp();
        // The print service and the preview read the app-wide storage.
        ASSERT_TRUE(runTask(LocalStorage::instance().open(
                                std::make_shared<KeyValueStore>(tempPath(QStringLiteral("app_prefs"))),
                                std::make_shared<MemorySecretStore>()))
                        .ok());
        // The app-wide storage gets the same user as the fixture's own. The result of getUser() is
        // dereferenced, so a user must already be stored at this point.
        ASSERT_TRUE(runTask(LocalStorage::instance().setUser(*storage.getUser())).ok());
        container.overrideWith(rightSideProvider, [this](ProviderContainer &) {
            auto notifier = std::make_shared<RightSideNotifier>(
                storage, RightSideNotifier::Repositories{&users, &payments, &orders, &coupons});
            // The notifier is given the address of the fixture's link, not a copy, so the callback
            // assigned to the link further down is reached through the same object.
            notifier->setCheckoutLink(&link);
            return notifier;
        });
        container.overrideWithValue(couponsRepositoryProvider, coupons);
        container.overrideWith(postPageSlotsProvider, [](ProviderContainer &) {
            auto pageSlots = std::make_shared<PostPageSlots>();
            pageSlots->cartPanel = [](ProviderContainer &owner) -> QWidget * { return new RightSide(owner); };
            // The price date the page passes in is ignored; the checkout is built from the
            // container alone.
            pageSlots->checkoutScreen = [](ProviderContainer &owner, const PriceDate &) -> QWidget * {
                return new OrderCalculate(owner);
            };
            return pageSlots;
        });
        // The upload is spawned and not awaited, so it runs on the event loop beside whatever the
        // test does next.
        link.startBackgroundUpload = [this] {
            spawn(autoSync.tryBackgroundSyncIfAutoSyncEnabled(), QStringLiteral("upload after a sale"));
        };
        // The addresses are bound from the running listeners, so what is sent to these rows
        // arrives in this test. Id 2 is the one the categories are linked to below.
        run("INSERT INTO printers (_id, deviceName, address, printerType, status, isDefault) VALUES "
            "(1, 'Counter', ?, 'network', 1, 1), (2, 'Kitchen', ?, 'network', 1, 0)",
            {counter.address().toStdString(), kitchen.address().toStdString()});
        run("INSERT OR REPLACE INTO settings (_id, companyName, currencyId, autoSync) VALUES (1, 'Shop', 1, 0)");
        // Gives the server one fiscal year, the calendar year 2025, marked as current.
        server.updateStore([](localserver::Json &store) {
            store["tenant_databases"] = localserver::Json::array({localserver::Json{{"database_name", "tallyra_fy2025"},
                                                                                    {"fiscal_year_label", "2025"},
                                                                                    {"start_date", "2025-01-01"},
                                                                                    {"end_date", "2025-12-31"},
                                                                                    {"transfer_inventory", 0},
                                                                                    {"is_current", 1}}});
        });
        run("INSERT OR REPLACE INTO paymentMethods (_id, name, en_name, active) VALUES (1, 'نقدي', 'Cash', 1), "
            "(2, 'شبكة', 'Card', 1), (3, 'آجل', 'Credit', 1)");
        // Must follow the insert above, because the sale takes its payment methods from those
        // rows.
        ASSERT_TRUE(runTask(sale().fetchPayments()).ok());
        useSettings(1, 0);
        loadCatalogue();
        // The products carry their main category's printer as read: link the kitchen, then read them again.
        run("UPDATE categories SET printerId = 2 WHERE parentId = 0");
        loadCatalogue();
    }
    void TearDown() override {
        // Runs the event loop for 50 ms before the base tears down, so that events still queued
        // are delivered while the fixture's objects exist.
        processEventsFor(std::chrono::milliseconds(50));
        CartPanelTest::TearDown();
    }

    // Runs one statement to its end and returns its rows. The statement and binds are copied into
    // the lambda, so the task does not depend on the caller's arguments. A failed statement is
    // reported with its text and gives an empty list.
    static std::vector<Json> run(const std::string &statement, const std::vector<SqlValue> &binds = {}) {
        auto outcome =
            runTask(ConfigDB::run([statement, binds](SqliteConnection &db) { return db.query(statement, binds); }));
        EXPECT_TRUE(outcome.ok()) << statement << ": " << outcome.error.value_or("");
        return outcome.value.value_or(std::vector<Json>{});
    }
    // Takes the first value of the first row, so the statement has to return a row with an integer
    // in it. COUNT(*) fits, as it gives one row holding 0 even for an empty table.
    static std::int64_t count(const std::string &statement) {
        return run(statement).front().begin()->get<std::int64_t>();
    }

    void useSettings(std::int64_t autoPrint, std::int64_t invoiceSplit,
                     const std::function<void(Setting &)> &more = {}) {
        Setting setting;
        setting.companyName = QStringLiteral("Shop");
        setting.taxIncluded = 1;
        setting.overselling = 1;
        Tax tax;
        tax.id = 1;
        tax.percent = 15;
        setting.tax = tax;
        setting.autoPrint = autoPrint;
        setting.invoiceSplit = invoiceSplit;
        // Runs after the defaults are set and before either store is written, so a test can change
        // any field and both stores still agree.
        if (more)
            more(setting);
        storage.setSettingsList(setting);
        LocalStorage::instance().setSettingsList(setting);
    }

    // Ids 1, 2 and 3 match the Cash, Card and Credit rows inserted in set-up; the name is made
    // from the id, such as "method 2", and differs from the table's.
    static PaymentMethod payment(std::int64_t id) {
        return PaymentMethod{id, QStringLiteral("method %1").arg(id), std::nullopt, 1};
    }
    // 2 x 11.5 + 1 x 23 = 46. With 15 % tax included, the tax part is 46 x 15 / 115 = 6 and the
    // net 40.
    std::vector<BagProductData> sampleLines() { return {lineOf(1, 11.5, 2), lineOf(2, 23, 1)}; }

    // The user's rights are read from a store that fails: they are not known.
    void loadUnreadableRights() {
        container.overrideWith(permissionsNotifierProvider, [this](ProviderContainer &) {
            return std::make_shared<PermissionsNotifier>(storage, [](qint64) -> QCoro::Task<std::optional<Permission>> {
                // The co_return after the throw is never reached, but it makes the lambda a
                // coroutine. The exception therefore travels inside the task to whoever awaits it,
                // instead of leaving the call itself.
                throw std::runtime_error("database disk image is malformed");
                co_return std::nullopt;
            });
        });
        // Drops a notifier that may have been built earlier, so the next read creates the one with
        // the failing reader. Loading is still expected to end ok.
        container.invalidate(permissionsNotifierProvider);
        ASSERT_TRUE(runTask(container.read(permissionsNotifierProvider).loadPermissions()).ok());
    }

    // The sale page opened anew on an empty cart, and the first waiting call taken up from its cart panel.
    void takeUpCallFromCart(PostPage *&page) {
        // The old page goes first, so later lookups in the window cannot find it. The new page is
        // handed back through the parameter because ASSERT macros need a function that returns
        // void.
        delete window->findChild<PostPage *>();
        page = &openSale({});
        ASSERT_TRUE(runTask(sale().fetchCallInvoiceBags()).ok());
        QTest::mouseClick(page->findChild<RightSide *>()->callInvoicesButton(), Qt::LeftButton);
        QWidget *calls = waitForDialog(QStringLiteral("CallInvoicesDialog"));
        ASSERT_NE(calls, nullptr);
        QTest::mouseClick(calls->findChild<LoginButton *>(QStringLiteral("callInvoiceContinue")), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([this] { return sale().state().isEditing; }, std::chrono::seconds(30)));
        settle();
    }

    // The touch page over one bag of `lines` paid by `paymentId`, its totals in.
    PostPage &openSale(std::vector<BagProductData> lines, std::int64_t paymentId = 1,
                       const std::function<void(BagData &)> &more = {}) {
        BagData bag = LocalStorage::emptyBag();
        bag.bag_products = std::move(lines);
        bag.selected_payment = payment(paymentId);
        if (more)
            more(bag);
        // The bag is stored before the page is built, so the page opens on it. `more` has already
        // run and can override the lines or the payment.
        storage.setBags({bag});
        auto &page = show(new PostPage(container, nullptr));
        settle();
        return page;
    }
    // Presses the cart's continue and waits for the checkout screen with its card and invoice types read.
    OrderCalculate &continueToCheckout(PostPage &page) {
        auto *footer = page.findChild<CartSummaryFooter *>();
        EXPECT_NE(footer, nullptr);
        QTest::mouseClick(footer->actionButton(), Qt::LeftButton);
        EXPECT_TRUE(processEventsUntil([&page] { return page.checkoutScreen() != nullptr; }));
        auto *screen = qobject_cast<OrderCalculate *>(page.checkoutScreen());
        EXPECT_NE(screen, nullptr);
        // The screen reads both from the store after it shows; a save pressed before passes no card type (then
        // refused by the sale engine) and sees no types row.
        const std::int64_t cardTypes = count("SELECT COUNT(*) FROM visaType");
        // Both counts are read once, ahead of the wait. With no active invoice types, that half of
        // the condition holds from the start and only the card types are waited for.
        const std::int64_t invoiceTypes = count("SELECT COUNT(*) FROM invoiceTypes WHERE active = 1");
        EXPECT_TRUE(processEventsUntil([screen, cardTypes, invoiceTypes] {
            static const QRegularExpression typeButton(QStringLiteral("^invoiceType_"));
            return screen->form()->visaField()->count() == cardTypes &&
                   screen->findChildren<QPushButton *>(typeButton).size() >= invoiceTypes;
        })) << "the card and invoice types are read";
        return *screen;
    }
    OrderCalculate &checkoutOf(std::vector<BagProductData> lines, std::int64_t paymentId = 1,
                               const std::function<void(BagData &)> &more = {}) {
        return continueToCheckout(openSale(std::move(lines), paymentId, more));
    }
    // Goes through key events, as a user would, so the field's validator and its textEdited signal
    // take part; setText would bypass both. Selecting all first makes the Backspace clear the
    // whole old text.
    static void type(QLineEdit *field, const QString &text) {
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }
    static void press(LoginButton *button) { QTest::mouseClick(button, Qt::LeftButton); }
    // Until the press ended: the form is free again or the checkout closed.
    bool waitForTheAction(PostPage &page, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        // Call it after the press: with nothing under way the condition is already true and it
        // returns at once. The result is false when the limit passes first.
        return processEventsUntil(
            [&] {
                // Looked up again on each poll, because the action may close the checkout and a
                // pointer kept from before would dangle.
                auto *screen = qobject_cast<OrderCalculate *>(page.checkoutScreen());
                return !sale().state().isOrderLoading && (!screen || !screen->form()->isBusy());
            },
            limit);
    }
    std::vector<Json> invoices() { return run("SELECT * FROM invoices"); }

    // Declared ahead of both listeners, which are given its address and record into this one
    // shared object.
    ListenerEvents events;
    PrinterListener counter{{.name = "counter"}, &events};
    PrinterListener kitchen{{.name = "kitchen"}, &events};
    // Sets the pauses between copies and kitchen tickets to zero and keeps the timeouts short, so
    // a silent printer costs a test at most seconds. Declared after the listeners, it is destroyed
    // before them.
    PrintServiceScope printing{[] {
        PrintServiceHooks hooks;
        hooks.copyPause = std::chrono::milliseconds(0);
        hooks.kitchenTicketPause = std::chrono::milliseconds(0);
        hooks.timeouts.connect = std::chrono::seconds(2);
        hooks.timeouts.stall = std::chrono::milliseconds(500);
        hooks.timeouts.closeGrace = std::chrono::milliseconds(300);
        return hooks;
    }()};
    FiscalYearRepositoryImpl fiscalYearRepository{http};
    FiscalYearSyncService fiscalYears{fiscalYearRepository,
                                      {FiscalYearDbDatabase::instance(), InvoicesDatabase::instance(),
                                       RefundsDatabase::instance(), ReceiptsDatabase::instance()}};
    // Called from the initialisers of the repositories below, so fiscalYears has to stay declared
    // above them.
    DocumentUploadParts uploadParts() {
        return DocumentUploadParts{UploadOutcomesDatabase::instance(), fiscalYears, deviceIdSource()};
    }
    OrdersRepositoryImpl orders{http, InvoicesDatabase::instance(), [] { return QStringLiteral("en"); }, uploadParts()};
    RefundsRepositoryImpl refunds{http, RefundsDatabase::instance(), uploadParts()};
    ReceiptsRepositoryImpl receipts{http, ReceiptsDatabase::instance(), uploadParts()};
    CouponsRepositoryImpl coupons{http, connectivity, CouponDatabase::instance(), InvoicesDatabase::instance(),
                                  deviceIdSource()};
    // Takes the repositories declared above it, so it must stay after them.
    InvoiceRefundAutoSyncService autoSync{{orders, refunds, receipts, coupons, products, fiscalYears,
                                           SettingsDatabase::instance(), InvoicesDatabase::instance(),
                                           RefundsDatabase::instance(), ReceiptsDatabase::instance(), connectivity}};
    PaymentsRepositoryImpl payments{paymentMethodsDatabase::instance()};
    CheckoutLink link;
};

} // namespace tallyra::test
