// Every control a cashier can reach while an upload holds an invoice, a refund or a receipt, pressed through the real
// root view: the three lists' edit and delete, a refund of a held sale, the receipt dialog, the manual upload, the sync
// log's Clear and its invoice-number repair, the fiscal-year change, an edit or a receipt opened before the hold, a
// waiting call, a new sale beside them, the terminal's test, the background upload, a sign-out and a stop. The rows are
// those of "A document held by an upload" in DEVELOPERS.md, and of a held document whose later copy the server refused
// by name.
#include "DB/coupon_database.h"
#include "DB/fiscal_year_db_database.h"
#include "DB/invoices_database.h"
#include "DB/payment_methods_database.h"
#include "DB/receipts_database.h"
#include "DB/refunds_database.h"
#include "DB/settings_database.h"
#include "DB/upload_outcomes_database.h"
#include "core/services/app_helpers.h"
#include "core/services/fiscal_year_sync_service.h"
#include "core/services/invoice_refund_auto_sync_service.h"
#include "core/services/sync_upload_coordinator.h"
#include "core/storage/localization.h"
#include "presentation/app_widget.h"
#include "presentation/components/back_nav_button.h"
#include "presentation/components/login_button.h"
#include "presentation/pages/main/card_terminal_test.h"
#include "presentation/pages/main/main_notifier.h"
#include "presentation/pages/main/main_page.h"
#include "presentation/pages/main/post_page.h"
#include "presentation/pages/main/register_test.h"
#include "presentation/pages/main/widgets/checkout/order_calculate.h"
#include "presentation/pages/main/widgets/checkout/order_information.h"
#include "presentation/pages/main/widgets/left_side.h"
#include "presentation/pages/main/widgets/order_detail/generate_check_page.h"
#include "presentation/pages/main/widgets/orders_table/document_list_controls.h"
#include "presentation/pages/main/widgets/orders_table/fiscal_year_destination_section.h"
#include "presentation/pages/main/widgets/orders_table/invoice_table_layout.h"
#include "presentation/pages/main/widgets/orders_table/new_orders_notifier.h"
#include "presentation/pages/main/widgets/orders_table/orders_tables_page.h"
#include "presentation/pages/main/widgets/orders_table/receipts/add_receipt_dialog.h"
#include "presentation/pages/main/widgets/orders_table/receipts/generate_receipt_page.h"
#include "presentation/pages/main/widgets/orders_table/receipts/receipts_list_notifier.h"
#include "presentation/pages/main/widgets/orders_table/receipts/receipts_list_view.h"
#include "presentation/pages/main/widgets/orders_table/refunds/refunds_list_notifier.h"
#include "presentation/pages/main/widgets/orders_table/refunds/refunds_list_view.h"
#include "presentation/pages/main/widgets/printers/payment_terminal_settings_card.h"
#include "presentation/pages/main/widgets/printers/payment_terminal_settings_notifier.h"
#include "presentation/pages/main/widgets/printers/printers_page.h"
#include "presentation/pages/main/widgets/products_list.h"
#include "presentation/pages/main/widgets/right_side/cart_order_item.h"
#include "presentation/pages/main/widgets/right_side/cart_summary_footer.h"
#include "presentation/pages/main/widgets/right_side/page_view_item.h"
#include "presentation/pages/main/widgets/right_side/right_side.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"
#include "presentation/pages/main/widgets/sync_log/sync_log_dialog.h"
#include "presentation/providers/permissions_provider.h"
#include "presentation/providers/service_providers.h"
#include "presentation/routes/app_router.h"
#include "repository/impl/auth_repository_impl.h"
#include "repository/impl/coupons_repository_impl.h"
#include "repository/impl/fiscal_year_repository_impl.h"
#include "repository/impl/orders_repository_impl.h"
#include "repository/impl/payments_repository_impl.h"
#include "repository/impl/receipts_repository_impl.h"
#include "repository/impl/refunds_repository_impl.h"

#include "support/sample_documents.h"
#include "support/test_hooks.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include <functional>
#include <thread>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;

namespace {

// A retail back office: the touch sale tab, the invoices, refunds and receipts lists, the sync log of the badge, the
// background upload on its hourly timer, a current fiscal year and the repair password, against the local server; the
// card terminal on COM3 (a pseudo-terminal behind the real bridge).
class UploadHoldControlsTest : public RegisterTest, protected CardTerminalOnPty {
protected:
    // The base fixture must be up before anything is stored, since the settings, payment methods
    // and fiscal year go into databases and a server it is expected to have ready.
    // ASSERT_NO_FATAL_FAILURE is needed because a fatal assertion inside the base SetUp returns
    // from that function alone, and this one would otherwise carry on with a half-built register.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(RegisterTest::SetUp());
        // The plain text here is what the repair rows of both larger tests type into the password
        // field, so the two must change together. The minimum iteration count keeps the key
        // derivation cheap enough for a fixture that runs it before each test.
        password.set(PasswordHash::derive(QStringLiteral("s3cret"), PasswordHash::minimumIterations));
        // The register reads its settings from two places: this database row, which the background
        // upload service reaches through SettingsDatabase, and the Setting object put into local
        // storage below. The flags are the same in both, and a flag changed in one must be changed
        // in the other, or the screens and the service would act on different settings.
        sql("INSERT OR REPLACE INTO settings (_id, companyName, currencyId, taxIncluded, overselling, isTouchScreen, "
            "autoSync, call_invoice) VALUES (1, 'Shop', 1, 1, 1, 1, 1, 1)");
        storePaymentMethods();
        Setting setting;
        setting.id = 1;
        setting.companyName = QStringLiteral("Shop");
        setting.taxIncluded = 1;
        setting.overselling = 1;
        setting.isTouchScreen = 1;
        setting.call_invoice = 1;
        setting.autoSync = 1;
        // The 15 percent matches the taxPercent that storeSale writes. With tax included in the
        // price, a total of 5.00 splits into 5.00 / 1.15 = 4.35 net and 0.65 tax, rounded to
        // cents.
        Tax tax;
        tax.id = 1;
        tax.percent = 15;
        setting.tax = tax;
        storage.setSettingsList(setting);
        // The year must cover the dates of the stored documents: sales are dated 2025-03-01 19:00
        // and receipts 2025-03-01. Its label also appears in the expected text of the fiscal-year
        // rows, which fill FY2025 into the blocked message.
        FiscalYearDb year;
        year.databaseName = QStringLiteral("FY2025");
        year.fiscalYearLabel = QStringLiteral("FY2025");
        year.startFrom = QStringLiteral("2025-01-01");
        year.endTo = QStringLiteral("2025-12-31");
        year.transferInventory = 0;
        ASSERT_TRUE(runTask(FiscalYearDbDatabase::instance().upsert(year)).ok());
        // The year is made current by its database name, so the row written by the upsert has to
        // exist first.
        ASSERT_TRUE(runTask(FiscalYearDbDatabase::instance().setCurrent(QStringLiteral("FY2025"))).ok());
        // The server gets the same year as the local database, with the same name, label, dates
        // and current flag. A difference between the two would give the fiscal-year sync something
        // to reconcile, and the fiscal-year rows would no longer test the hold by itself.
        server.updateStore([](localserver::Json &store) {
            store["tenant_databases"] = localserver::Json::array({{{"database_name", "FY2025"},
                                                                   {"fiscal_year_label", "FY2025"},
                                                                   {"start_date", "2025-01-01"},
                                                                   {"end_date", "2025-12-31"},
                                                                   {"transfer_inventory", 0},
                                                                   {"is_current", 1}}});
        });
        wire(container());
    }

    // The container is a parameter, so the same overrides can be laid over whichever container is
    // handed in. The repositories and services are members of the fixture and the lambdas capture
    // this, so a container built here must not be used after the fixture is gone.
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
        // A factory is used here where the repositories above are given as values: the notifier
        // holds the carts and the edit in progress, so it is built for the container that asks for
        // it, while the repositories stay the fixture's own.
        owner.overrideWith(rightSideProvider, [this](ProviderContainer &) {
            return std::make_shared<RightSideNotifier>(storage,
                                                       RightSideNotifier::Repositories{&users, &payments, &orders});
        });
        // The loader ignores the user id and answers with the fixture's rights, which allow edit
        // and delete. A refusal in these tests therefore comes from the hold and not from a
        // missing permission, also after user 2 has signed in.
        owner.overrideWith(permissionsNotifierProvider, [this](ProviderContainer &) {
            return std::make_shared<PermissionsNotifier>(storage,
                                                         [this](qint64) -> QCoro::Task<std::optional<Permission>> {
                                                             // A lambda's captures live in the lambda object and
                                                             // not in the coroutine frame. Copying this into a
                                                             // local puts the pointer in the frame, so the body
                                                             // does not depend on the lambda object still being
                                                             // there if a suspension is ever added before the
                                                             // read.
                                                             UploadHoldControlsTest *self = this;
                                                             co_return self->rights;
                                                         });
        });
        owner.overrideWith(mainPageServicesProvider, [this](ProviderContainer &) {
            auto services = std::make_shared<MainPageServices>();
            // The indexes are the tab numbers used throughout the tests: 1 for invoices, 2 for
            // refunds, 3 for receipts. Any other index gives null, so the sale page read from tab
            // 0 and the settings page read from MainPage::lastTab do not come from this function.
            services->tabPage = [](int index, ProviderContainer &screens) -> QWidget * {
                if (index == 1)
                    return new OrdersTablesPage(screens);
                if (index == 2)
                    return new RefundsListView(screens);
                return index == 3 ? new ReceiptsListView(screens) : nullptr;
            };
            services->showSyncLog = [](QWidget &page) { showSyncLogDialog(&page); };
            // The upload is spawned and not awaited, as the timer callback has nobody to wait for
            // it. Tests that advance the timer must therefore watch the recorded requests, the
            // hold rows or SyncUploadCoordinator to learn when it has started and ended.
            services->backgroundUpload = [this] {
                spawn(autoUpload.tryBackgroundSyncIfAutoSyncEnabled(), QStringLiteral("test: background upload"));
            };
            return services;
        });
        owner.overrideWith(postPageSlotsProvider, [](ProviderContainer &) {
            auto pageSlots = std::make_shared<PostPageSlots>();
            pageSlots->cartPanel = [](ProviderContainer &owner) -> QWidget * { return new RightSide(owner); };
            pageSlots->checkoutScreen = [](ProviderContainer &owner, const PriceDate &) -> QWidget * {
                return new OrderCalculate(owner);
            };
            return pageSlots;
        });
        AppRouter::setPageFactory(AppRoute::main, [](ProviderContainer &owner, AppRouter &router) -> QWidget * {
            return new MainPage(owner, router);
        });
    }

    // Rights are loaded after the register is shown and before it is returned, so a row menu
    // opened by a test already knows that edit and delete are allowed.
    MainPage &openRegister() override {
        showRegister();
        EXPECT_TRUE(runTask(container().read(permissionsNotifierProvider).loadPermissions()).ok());
        return *page();
    }

    // A completed cash sale of two of a catalogue product at 2.50, or, `waiting`, a call parked with nothing paid.
    void storeSale(const char *number, bool waiting = false) {
        // The loop keeps the first product that has a default variation; the test on product stops
        // later candidates from replacing it. The products come from the main page's state, so
        // openRegister must have run before a sale can be stored.
        std::optional<Product> product;
        for (const Product &candidate : main().state().products)
            if (!product && candidate.defaultVariation)
                product = candidate;
        ASSERT_TRUE(product) << "a product to sell";
        InvoiceDetails line;
        line.productId = product->id;
        line.variationId = product->defaultVariation->id;
        line.unitId = product->defaultVariation->unitId;
        line.unitSize = 1;
        // Price and quantity must agree with the amounts set below: 2 at 2.50 is the 5.00 of
        // total, paidAmount and cashAmount. The final checks compare that cash amount with what
        // the server received.
        line.price = 2.50;
        line.quantity = 2;
        line.costPrice = 1;
        Invoice invoice;
        invoice.invoiceId = QString::fromLatin1(number);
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
        invoice.taxAmount = 5.00 - 5.00 / 1.15;
        invoice.PriceNoTax = 5.00 / 1.15;
        // A waiting call keeps its total of 5.00 but has nothing paid, status 0 and isCall 1.
        // These values set it apart from a completed sale, and the first test relies on it staying
        // out of the uploads until it is resumed and paid.
        invoice.paidAmount = waiting ? 0 : 5.00;
        invoice.cashAmount = waiting ? 0 : 5.00;
        invoice.spanAmount = 0;
        invoice.remainAmount = 0;
        invoice.status = waiting ? 0 : 1;
        invoice.isCall = waiting ? 1 : 0;
        // The document starts as waiting for upload. The last checks of the tests look for
        // isSynced 1, so the change from 0 to 1 has to come from an upload's answer.
        invoice.isSynced = 0;
        invoice.editCount = 0;
        invoice.invoiceDetails = std::vector<InvoiceDetails>{line};
        ASSERT_TRUE(runTask(InvoicesDatabase::instance().createAllInvoice(invoice)).ok());
    }
    // The document number is what the tests speak of, while refunds link to the row id. An unknown
    // number leaves the result empty and at(0) throws, which ends the test at the wrong number and
    // not at a later symptom.
    std::int64_t invoiceRow(const char *number) {
        return sql("SELECT _id FROM invoices WHERE invoiceId = ?", {std::string(number)})
            .at(0)["_id"]
            .get<std::int64_t>();
    }
    // Refund `number` of one of the two sold on sale `sold`, 2.50 back in cash.
    void storeRefund(const char *sold, const char *number) {
        // The refund is cut from the stored sale, so that sale must exist. Its one line is reduced
        // from quantity 2 to 1 and the total, cash and paid amounts are set to 2.50, the price of
        // one piece. The copy in taken is changed, not the stored sale.
        Invoice taken = valueOf(InvoicesDatabase::instance().readHydratedInvoice(invoiceRow(sold))).value();
        InvoiceDetails line = taken.invoiceDetails->front();
        line.quantity = 1;
        taken.invoiceDetails = std::vector<InvoiceDetails>{line};
        taken.total = 2.50;
        taken.cashAmount = 2.50;
        taken.paidAmount = 2.50;
        Refund refund = Refund::fromCheckoutInvoice(taken, invoiceRow(sold));
        // The refund is to be inserted as a new row, so no row id may be carried over from the
        // object it was built from. The link to the sale is the separate row id passed to
        // fromCheckoutInvoice.
        refund.id.reset();
        refund.refundId = QString::fromLatin1(number);
        refund.isSynced = 0;
        ASSERT_TRUE(runTask(RefundsDatabase::instance().createAllRefund(refund)).ok());
    }
    void storeReceipt(const char *number, double amount) {
        Receipt receipt = paymentReceipt(QString::fromLatin1(number));
        receipt.amount = amount;
        receipt.date = QStringLiteral("2025-03-01");
        ASSERT_TRUE(runTask(ReceiptsDatabase::instance().create(receipt)).ok());
    }

    // The list of tab `tab` shown, read again, holding `number`: its row.
    int shownRow(int tab, const QString &number) {
        // The page of a tab may not exist until its tab has been chosen, hence the wait for a page
        // before the list is read. The tab also stays selected afterwards, which the row menu
        // needs.
        main().changeIndex(tab);
        EXPECT_TRUE(processEventsUntil([&] { return page()->tabPage(tab) != nullptr; }));
        std::vector<QString> numbers;
        // Numbers are gathered afresh at each poll. Without the clear, a second poll would append
        // the same documents again, and a document not yet listed at the first poll would be found
        // at an index beyond its real row.
        const auto listed = [&] {
            numbers.clear();
            if (tab == 1)
                for (const Invoice &invoice : container().read(newOrdersProvider).state().orders)
                    numbers.push_back(invoice.invoiceId.value_or(QString()));
            else if (tab == 2)
                for (const Refund &refund : container().read(refundsListProvider).state().refunds)
                    numbers.push_back(refund.refundId.value_or(QString()));
            else
                for (const Receipt &receipt : container().read(receiptsListProvider).state().receipts)
                    numbers.push_back(receipt.receiptId.value_or(QString()));
            return std::find(numbers.begin(), numbers.end(), number) != numbers.end();
        };
        // The store helpers write straight to the databases, behind the back of the list
        // notifiers, so a list shown earlier knows nothing of the new document. The refresh reads
        // it again before the search starts.
        if (tab == 1)
            runTask(container().read(newOrdersProvider).fetchNewOrders({.isRefresh = true}));
        else if (tab == 2)
            runTask(container().read(refundsListProvider).fetchRefunds(true));
        else
            runTask(container().read(receiptsListProvider).fetchReceipts(true));
        EXPECT_TRUE(processEventsUntil(listed, 10s)) << number.toStdString();
        DocumentTable *table = page()->tabPage(tab)->findChild<DocumentTable *>();
        // The position in the notifier's list is taken as the table row, so the two must be in the
        // same order. The third document has index 2, and the wait below then needs at least 3
        // rows, because the table may be filled later than the state.
        const int row = int(std::find(numbers.begin(), numbers.end(), number) - numbers.begin());
        EXPECT_TRUE(processEventsUntil([&] { return table->rowCount() > row; }));
        return row;
    }
    // The row menu's `entry` on document `number` of the list on tab `tab`.
    void chooseRowAction(int tab, const char *number, const char *entry) {
        chooseRowMenuEntry(tab, shownRow(tab, QString::fromLatin1(number)), entry);
    }
    // The fiscal-year section's change pressed on the invoices page: the toast it left.
    QString fiscalYearChangeTold() {
        // The assertions inside sit in a lambda that returns void, so a failed one leaves the
        // lambda and not the test. toastAfter then waits in vain and returns an empty string, and
        // the row fails on its comparison as well.
        return toastAfter([&] {
            main().changeIndex(1);
            auto *invoices = qobject_cast<OrdersTablesPage *>(page()->tabPage(1));
            ASSERT_NE(invoices, nullptr);
            FiscalYearDestinationSection *section = invoices->fiscalYearSection();
            // The section shows itself once it has something to show, and a click sent to a hidden
            // button would not reach it as a user's click does.
            ASSERT_TRUE(processEventsUntil([&] { return section->isVisible(); }));
            QTest::mouseClick(section->editButton(), Qt::LeftButton);
        });
    }
    // The receipts list's edit of receipt `number`, its dialog's amount changed to 80; null when it does not open.
    AddReceiptDialog *receiptDialogChanged(const char *number) {
        // The dialog is opened through the list, and the change is typed but not saved. A caller
        // can then let an upload take the stored amount while 80 waits on the screen, and press
        // save afterwards with savedReceiptSays.
        chooseRowAction(3, number, "edit_receipt");
        AddReceiptDialog *dialog = nullptr;
        EXPECT_TRUE(processEventsUntil([&] {
            dialog = visible<AddReceiptDialog>("AddReceiptDialog");
            return dialog && dialog->isReady();
        }));
        if (!dialog)
            return nullptr;
        // The named widget is a wrapper and the editable field is its child. The old amount is
        // removed first, since typed keys would otherwise be added to it, and the new one goes in
        // as key presses so the dialog sees an edit by the cashier.
        auto *amount = dialog->findChild<QWidget *>(QStringLiteral("amountField"))->findChild<QLineEdit *>();
        amount->clear();
        QTest::keyClicks(amount, QStringLiteral("80"));
        return dialog;
    }
    // The dialog's save: its message; one anywhere else is named as such.
    QString savedReceiptSays(AddReceiptDialog *dialog) {
        clearToasts();
        QTest::mouseClick(dialog->findChild<LoginButton *>(QStringLiteral("saveReceipt")), Qt::LeftButton);
        auto *said = dialog->findChild<QLabel *>(QStringLiteral("saveMessage"));
        // The wait ends on either outcome, the dialog's own message or a toast, so a message in
        // the wrong place is reported at once. If both are there the dialog's message is returned;
        // the prefix on the other result makes it differ from an expected text and shows in the
        // failure where the words were.
        processEventsUntil([&] { return (said && said->isVisible()) || !toastText(*root).isEmpty(); });
        return said && said->isVisible() ? said->text() : QStringLiteral("not on the dialog: ") + toastText(*root);
    }
    // Several pages and dialogs can hold a control of the same name, hidden ones included, so the
    // first visible match is taken. Passing in narrows the search to widgets of that object name,
    // which tells apart the confirm and cancel buttons of two dialogs of the repair. The result is
    // null when nothing matches, which lets callers poll with it.
    template <typename T = LoginButton>
    T *visible(const char *name, const char *in = nullptr) {
        QList<QWidget *> places{root.get()};
        if (in)
            places = root->findChildren<QWidget *>(QString::fromLatin1(in));
        for (QWidget *place : places)
            for (T *found : place->findChildren<T *>(QString::fromLatin1(name)))
                if (found->isVisible())
                    return found;
        return nullptr;
    }
    // A control pressed: the newest toast it left, once one came.
    QString toastAfter(const std::function<void()> &press) {
        // Older toasts are removed first, since one left from an earlier press would end the wait
        // immediately and be taken for the answer. If no toast comes within 20 seconds the result
        // is empty, which no row expects.
        clearToasts();
        press();
        processEventsUntil([&] { return !toastText(*root).isEmpty(); }, 20s);
        return toastText(*root);
    }
    void clearToasts() {
        // The toasts are deleted at once and not with deleteLater, so the search that follows
        // cannot still find them. findChildren returns its own list, so deleting a widget does not
        // disturb the loop.
        for (QWidget *toast : root->window()->findChildren<QWidget *>(QStringLiteral("toast")))
            delete toast;
    }
    // The invoices page's upload button: what it says once the upload has ended.
    QString pressUpload() {
        return toastAfter([&] {
            main().changeIndex(1);
            ASSERT_TRUE(processEventsUntil([&] { return page()->tabPage(1) != nullptr; }));
            auto *invoices = qobject_cast<OrdersTablesPage *>(page()->tabPage(1));
            QTest::mouseClick(invoices->uploadButton(), Qt::LeftButton);
            // The start is awaited before the end. Right after the click no upload may be running
            // yet, and a wait for the end alone would be satisfied before the upload had begun.
            ASSERT_TRUE(processEventsUntil([] { return SyncUploadCoordinator::isInProgress(); }, 10s));
            ASSERT_TRUE(processEventsUntil([] { return !SyncUploadCoordinator::isInProgress(); }, 60s));
        });
    }
    // The server stores the uploads it is sent and their answers are lost, until its failures are cleared.
    void loseAnswers() {
        // The wildcard covers sales at /api/sell, refunds at /api/sell-return and receipts at
        // /api/sell-payment. Handling the request first and dropping the connection afterwards
        // leaves the register without an answer to documents it did send, which is how a hold
        // arises. The rule stays until clearFailures, so callers clear it before they need an
        // answer.
        localserver::FailureRule lost;
        lost.path = "/api/sell*";
        lost.afterHandling = true;
        lost.dropConnection = true;
        server.failWith(lost);
    }
    // This is the wording of a hold with no reason known. Once the server has refused a later copy
    // by name, heldByUploadText is called with that reason as a third argument and gives a
    // different text.
    static QString held(UploadDocumentTable table, const char *number) {
        return heldByUploadText(table, QString::fromLatin1(number));
    }
    QString holds() { return QStringLiteral("held: %1").arg(count("upload_holds")); }
    // The row menu's edit or delete ("yes" to its question) of document `number` on tab `tab`: the toast it left.
    QString editRefused(int tab, const char *number, const char *entry) {
        return toastAfter([&] { chooseRowAction(tab, number, entry); });
    }
    // Delete asks a question first, so the refusal can come only after yes has been pressed. The
    // edit has no such step, which is why editRefused is a single choice from the menu.
    QString deleteRefused(int tab, const char *number) {
        return toastAfter([&] {
            chooseRowAction(tab, number, "delete_button");
            LoginButton *yes = nullptr;
            ASSERT_TRUE(processEventsUntil([&] { return (yes = visible("yesButton")) != nullptr; }));
            QTest::mouseClick(yes, Qt::LeftButton);
        });
    }
    // A toast of any window still shows `message`.
    static bool saying(const QString &message) {
        // Unlike toastText, which reads the newest toast of the root view, this looks through all
        // top-level windows and asks whether one toast still carries exactly this message. The
        // check for a null label covers a toast that has no text child.
        for (QWidget *top : QApplication::topLevelWidgets())
            for (QWidget *toast : top->findChildren<QWidget *>(QStringLiteral("toast")))
                if (const auto *text = toast->findChild<QLabel *>(QStringLiteral("toastText"));
                    text && text->accessibleName() == message)
                    return true;
        return false;
    }
    // The hourly timer's upload, run to its end: it says nothing of its own.
    void uploadInTheBackground() {
        // The recorded requests are cleared first so that a request seen below belongs to this
        // run. Both conditions are needed: before the upload starts nothing is in progress either,
        // so at least one request must have been seen. At least one document must be waiting, or
        // the wait runs to 60 seconds and fails.
        server.clearRequests();
        timers.advance(MainPage::uploadPeriod);
        EXPECT_TRUE(processEventsUntil(
            [&] {
                return requestsTo("/api/sell").size() + requestsTo("/api/sell-return").size() +
                               requestsTo("/api/sell-payment").size() >
                           0 &&
                       !SyncUploadCoordinator::isInProgress();
            },
            60s));
        // The coordinator can report the end before the callbacks that follow it have run, so the
        // event loop gets a moment to deliver them before the caller looks at the screen.
        processEventsFor(100ms);
    }
    void switchLanguageTo(const char *locale) {
        // The toggle is pressed once and the wait expects the wanted locale to follow, so a press
        // while already in that language would move away from it.
        if (Localization::instance().locale() == QLatin1String(locale))
            return;
        QTest::mouseClick(page()->findChild<QToolButton *>(QStringLiteral("languageToggle")), Qt::LeftButton);
        // The wait asks for a page as well as the locale, since the caller goes straight on to use
        // the register in the new language.
        ASSERT_TRUE(
            processEventsUntil([&] { return Localization::instance().locale() == QLatin1String(locale) && page(); }));
        processEventsFor(200ms);
    }
    // The sync log opened from the badge: its button `name`.
    LoginButton *syncLogButton(const char *name) {
        QTest::mouseClick(page()->findChild<QToolButton *>(QStringLiteral("unsyncedBadge")), Qt::LeftButton);
        LoginButton *button = nullptr;
        EXPECT_TRUE(processEventsUntil([&] { return (button = visible(name)) != nullptr; }));
        return button;
    }
    // It may be called when no log is open: nothing is clicked and the wait ends at its first
    // look. Rows can therefore call it to put away a log that a failed step left open, which would
    // otherwise cover the controls of the next row.
    void closeSyncLog() {
        if (auto *close = visible<QToolButton>("closeButton"))
            QTest::mouseClick(close, Qt::LeftButton);
        processEventsUntil([&] { return visible("clearButton") == nullptr; });
    }
    // For 4 documents this gives the reason, a space, and the held-many text with 4 filled in,
    // which is the form of the toast left by an upload that got no answer or was refused as a
    // whole.
    static QString heldMany(const char *why, int documents) {
        return localized(why) + QLatin1Char(' ') + localized("sync_upload_held_many").arg(documents);
    }
    // The argument is pasted after FROM, so a caller can pass a table name or a table with its
    // WHERE clause, as in upload_holds WHERE refNo = '1112'. It is meant for texts written in the
    // tests.
    std::int64_t count(const std::string &from) {
        return sql("SELECT COUNT(*) AS n FROM " + from).front()["n"].get<std::int64_t>();
    }
    // No selected cart and a cart without a product list both come back as an empty list, so
    // callers can test for an empty cart without looking at the two cases. The result is a copy
    // and does not follow later changes.
    std::vector<BagProductData> cartLines() {
        const BagData *bag = sale().state().selectedBag();
        return bag ? bag->bag_products.value_or(std::vector<BagProductData>{}) : std::vector<BagProductData>{};
    }
    PostPage *touchPage() { return qobject_cast<PostPage *>(page()->tabPage(0)); }
    // Null means the sale tab, its cart panel or its current cart is not there yet, which lets
    // callers poll until the cart can be pressed.
    PageViewItem *cart() {
        auto *panel = touchPage() ? qobject_cast<RightSide *>(touchPage()->cartPanel()) : nullptr;
        return panel ? panel->currentPage() : nullptr;
    }
    // The sale tab's continue, then the checkout form's save (a refund paid back, an edit paid, in cash): the toast it
    // left, or "saved" once the cart emptied.
    QString checkOutAndSave() {
        // The steps follow the cashier: sale tab, the cart's action button, the checkout, the cash
        // amount, save. A document must already be in the cart. On a refusal the checkout stays
        // open with its lines, and leaveTheDocument is then needed before another row can use the
        // cart.
        main().changeIndex(0);
        EXPECT_TRUE(processEventsUntil([&] { return cart() != nullptr; }));
        QTest::mouseClick(cart()->footer()->actionButton(), Qt::LeftButton);
        OrderCalculate *checkout = nullptr;
        EXPECT_TRUE(processEventsUntil([&] {
            checkout = qobject_cast<OrderCalculate *>(touchPage()->checkoutScreen());
            return checkout != nullptr;
        }));
        if (!checkout)
            return QStringLiteral("no checkout");
        processEventsFor(100ms);
        OrderInformation *form = checkout->form();
        QLineEdit *cash = form->cashField();
        // The field may already hold an amount, so it is emptied before the amount due is typed. A
        // refund of one piece, for example, is entered as 2.50, always with two decimals.
        cash->selectAll();
        QTest::keyClick(cash, Qt::Key_Backspace);
        QTest::keyClicks(cash, QString::number(form->amountDue(), 'f', 2));
        processEventsFor(50ms);
        clearToasts();
        QTest::mouseClick(form->saveButton(), Qt::LeftButton);
        // A refusal shows a toast and a success empties the cart, so either ends the wait. The
        // second wait lets the order loading finish, since a result read in the middle of it could
        // still change. The cart decides the result: a toast beside an empty cart still counts as
        // saved.
        processEventsUntil([&] { return !toastText(*root).isEmpty() || cartLines().empty(); }, 30s);
        processEventsUntil([&] { return !sale().state().isOrderLoading; }, 30s);
        return cartLines().empty() ? QStringLiteral("saved") : toastText(*root);
    }

    // The checkout's banner action: the edit left, the cart back to a sale, the checkout closed.
    void leaveTheDocument() {
        // The checkout must still be open, as it is after a save that was refused. Its banner
        // action gives up the edit, and the stored document stays as it was.
        auto *checkout = qobject_cast<OrderCalculate *>(touchPage()->checkoutScreen());
        ASSERT_NE(checkout, nullptr);
        QTest::mouseClick(checkout->form()->findChild<QPushButton *>(QStringLiteral("checkoutBannerAction")),
                          Qt::LeftButton);
        // The three flags are separate ways in which a cart can belong to a stored document: an
        // edited sale, an edited refund, and a refund taken from a sale. A flag left standing
        // would make the next save act on that document and not on a new sale.
        ASSERT_TRUE(processEventsUntil([&] {
            const RightSideState &now = sale().state();
            return !now.isEditing && !now.editingRefund && !now.refundSourceInvoice;
        }));
        // The checkout is fetched again because leaving the document may already have closed or
        // replaced it; the earlier pointer is not to be used here.
        if (auto *left = qobject_cast<OrderCalculate *>(touchPage()->checkoutScreen()))
            QTest::mouseClick(left->backButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return touchPage()->checkoutScreen() == nullptr; }));
    }

    // The row menu's print of document `number` on tab `tab`: what its preview names, once it shows.
    QString printed(int tab, const char *number) {
        chooseRowAction(tab, number, "print_button");
        QWidget *card = nullptr;
        // The preview is looked up by object name first and then by its type among the visible
        // widgets, so it is also found when it carries no such name. Tab 3 expects the receipt
        // preview, and the other lists expect the invoice preview.
        processEventsUntil([&] {
            card = tab == 3 ? static_cast<QWidget *>(visible<GenerateReceiptPage>("GenerateReceiptPage"))
                            : static_cast<QWidget *>(visible<GenerateCheckPage>("GenerateCheckPage"));
            if (!card)
                for (QWidget *found : root->findChildren<QWidget *>())
                    if (found->isVisible() && (tab == 3 ? qobject_cast<GenerateReceiptPage *>(found) != nullptr
                                                        : qobject_cast<GenerateCheckPage *>(found) != nullptr))
                        card = found;
            return card != nullptr;
        });
        if (!card)
            return QStringLiteral("no preview");
        // The number has to appear in one of the preview's labels. If it does not, the plain word
        // preview is returned, so a row that printed the wrong document fails with a different
        // text from one that printed nothing.
        bool named = false;
        for (QLabel *label : card->findChildren<QLabel *>())
            named = named || label->text().contains(QString::fromLatin1(number));
        // The preview's window is closed before returning so that it does not stay above the list
        // for the next row.
        card->window()->close();
        processEventsFor(50ms);
        return named ? QStringLiteral("preview of %1").arg(QString::fromLatin1(number)) : QStringLiteral("preview");
    }

    // The settings' "Test terminal" on serial port COM3, whose terminal answers the test: what the settings then say.
    QString testTheTerminal() {
        main().changeIndex(MainPage::lastTab);
        PrintersPage *settings = nullptr;
        // The card's settings are loaded after the page is built. Choosing a connection or port
        // before that could be overwritten by the stored values when they arrive, so the loaded
        // flag is part of the wait.
        if (!processEventsUntil([&] {
                settings = qobject_cast<PrintersPage *>(page()->tabPage(MainPage::lastTab));
                return settings && settings->terminalCard() && settings->terminalCard()->notifier().state().loaded;
            }))
            return QStringLiteral("no settings page");
        PaymentTerminalSettingsCard &card = *settings->terminalCard();
        // Connection and port are changed only when they differ, so the helper also works on
        // settings that already have them.
        if (card.notifier().state().connection != QStringLiteral("usb")) {
            EXPECT_TRUE(chooseItem(*card.connectionChooser(), 1));
        }
        QComboBox &ports = *card.serialPortChooser();
        // The list of ports is filled separately from the choice of connection, so COM3 must be in
        // it before its index is asked for; findText gives -1 for an absent entry.
        EXPECT_TRUE(processEventsUntil([&] { return ports.findText(QStringLiteral("COM3")) >= 0; }));
        if (ports.currentText() != QStringLiteral("COM3")) {
            EXPECT_TRUE(chooseItem(ports, ports.findText(QStringLiteral("COM3"))));
        }
        // The terminal's side reads with a blocking call, so it runs in its own thread while the
        // test's thread keeps the event loop going for the button and the card. It answers only a
        // request of full length; a short or absent one gets no reply and the test shows what the
        // settings say then.
        std::thread answering([this] {
            if (terminal.receive(terminalRequestSize, 20s).size() == terminalRequestSize)
                terminal.send(fromHex("01 00 02 45 41 06"));
        });
        QTest::mouseClick(card.testButton(), Qt::LeftButton);
        // Not testing is also true before the test has begun, so a message key is required too.
        // The 30 seconds are longer than the 20 the answering thread may wait, which leaves time
        // for the result of a request that never came in full.
        processEventsUntil([&] { return !card.notifier().state().testing && card.notifier().state().testMessageKey; },
                           30s);
        // The thread uses the fixture's terminal and must have ended before the helper returns.
        // Destroying a std::thread that is still joinable would also terminate the program.
        answering.join();
        return card.testMessage()->text();
    }

    RepairPasswordScope password;
    // These two scopes make print open the real preview pages, which the print rows then search
    // for the document number. As members they stay in force until the fixture is destroyed.
    InvoicePreviewScope invoicePreview{[](const Invoice &invoice, QWidget *parent) -> QWidget * {
        return new GenerateCheckPage(invoice, /*afterSale=*/false, parent);
    }};
    ReceiptPreviewScope receiptPreview{
        [](const Receipt &receipt, QWidget *parent) -> QWidget * { return new GenerateReceiptPage(receipt, parent); }};
    AuthRepositoryImpl auth{http, deviceIdSource()};
    PaymentsRepositoryImpl payments{paymentMethodsDatabase::instance()};
    // Members are built in the order they are declared, and several here take earlier ones: the
    // sync service needs this repository, the upload parts need the sync service, and the
    // background upload needs the three document repositories. Moving one above what it uses would
    // hand over an object not yet constructed.
    FiscalYearRepositoryImpl fiscalYearRepository{http};
    FiscalYearSyncService fiscalYears{fiscalYearRepository,
                                      {FiscalYearDbDatabase::instance(), InvoicesDatabase::instance(),
                                       RefundsDatabase::instance(), ReceiptsDatabase::instance()}};
    // The three document repositories get the same outcomes database, fiscal-year service and
    // device id source, so a hold written while sending one kind of document is counted together
    // with those of the others.
    DocumentUploadParts uploadParts() {
        return DocumentUploadParts{UploadOutcomesDatabase::instance(), fiscalYears, deviceIdSource()};
    }
    OrdersRepositoryImpl orders{http, InvoicesDatabase::instance(), [] { return QStringLiteral("en"); }, uploadParts()};
    RefundsRepositoryImpl refunds{http, RefundsDatabase::instance(), uploadParts()};
    ReceiptsRepositoryImpl receipts{http, ReceiptsDatabase::instance(), uploadParts()};
    CouponsRepositoryImpl coupons{http, connectivity, CouponDatabase::instance(), InvoicesDatabase::instance(),
                                  deviceIdSource()};
    // The background upload works on the very repositories that the container hands to the pages.
    // A hold made by the timer is therefore seen by the lists and dialogs, and one made by the
    // upload button is seen by the timer.
    InvoiceRefundAutoSyncService autoUpload{{orders, refunds, receipts, coupons, repositories.products, fiscalYears,
                                             SettingsDatabase::instance(), InvoicesDatabase::instance(),
                                             RefundsDatabase::instance(), ReceiptsDatabase::instance(), connectivity}};
    // The optional is filled by a lambda called on the spot, with just the two rights that the row
    // menus need. The permission loader in wire returns this value.
    std::optional<Permission> rights = [] {
        Permission permission;
        permission.canEditInvoice = 1;
        permission.canDeleteInvoice = 1;
        return permission;
    }();
};

// Sales 1110 and 1111, refund REF-9 of 1110 and receipt RCP-1143 went with an upload whose answer was lost after the
// server stored them. Each row is a control and what it must do while they are held: nothing changes or deletes them,
// an answer to the whole request or none keeps them held and says why, what was opened before a hold is refused at
// its save, and a sign-out or a stop ends no hold. The last upload's answer names them, and the register holds each
// as the server does.
TEST_F(UploadHoldControlsTest, everyControlAnswersADocumentHeldByAnUpload) {
    // The user is stored before the register opens, since the pages read it as they start. The
    // invoicesCount of 5 also matters later: the repair's question expects 6, one past it.
    ASSERT_TRUE(runTask(storage.setUser(UserData::fromJson(
                            Json{{"_id", 1}, {"username", "admin"}, {"language", "1"}, {"invoicesCount", 5}})))
                    .ok());
    // The order counts: the sales take a product from the opened register's state, and the refund
    // is cut from the stored sale 1110, so neither can come earlier.
    openRegister();
    storeSale("1110");
    storeSale("1111");
    storeRefund("1110", "REF-9");
    storeReceipt("RCP-1143", 70);
    storeSale("1113", true);
    loseAnswers();
    // The upload sends two sales, one refund and one receipt, which makes the expected 4; the
    // waiting call 1113 is a fifth document in the database but is not held. The failures are
    // cleared straight after, so that later rows decide for themselves how the server answers.
    const QString lost = pressUpload();
    server.clearFailures();
    ASSERT_EQ(lost.toStdString(),
              (localized("sync_upload_no_answer") + QLatin1Char(' ') + localized("sync_upload_held_many").arg(4))
                  .toStdString());
    // Each row is one control: press works it and returns what the cashier is told or what was
    // counted, and the loop compares that with expected. The first two fields only name the row in
    // a failure.
    struct Row {
        const char *control;
        const char *where;
        std::function<QString()> press;
        // The expected texts are made while the table is built, before the first press, in the
        // language of that moment. This holds because no row changes the language; a row that did
        // would need its text made later.
        QString expected;
    };
    // The rows run in this order on one register and build on each other: the refund REF-10
    // belongs to sale 1112, which the row before it stored, and the waiting call is paid only
    // after the repair has offered it. A row moved or removed can change what later ones find.
    const Row rows[] = {
        {"edit", "invoices list", [&] { return editRefused(1, "1111", "edit_invoice"); },
         held(UploadDocumentTable::invoices, "1111")},
        {"delete", "invoices list", [&] { return deleteRefused(1, "1111"); },
         held(UploadDocumentTable::invoices, "1111")},
        {"print", "invoices list", [&] { return printed(1, "1111"); }, QStringLiteral("preview of 1111")},
        {"edit", "refunds list", [&] { return editRefused(2, "REF-9", "edit_refund"); },
         held(UploadDocumentTable::refunds, "REF-9")},
        {"delete", "refunds list", [&] { return deleteRefused(2, "REF-9"); },
         held(UploadDocumentTable::refunds, "REF-9")},
        {"print", "refunds list", [&] { return printed(2, "REF-9"); }, QStringLiteral("preview of REF-9")},
        {"edit", "receipts list", [&] { return editRefused(3, "RCP-1143", "edit_receipt"); },
         held(UploadDocumentTable::receipts, "RCP-1143")},
        {"delete", "receipts list", [&] { return deleteRefused(3, "RCP-1143"); },
         held(UploadDocumentTable::receipts, "RCP-1143")},
        {"print", "receipts list", [&] { return printed(3, "RCP-1143"); }, QStringLiteral("preview of RCP-1143")},
        {"fiscal-year change", "invoices page", [&] { return fiscalYearChangeTold(); },
         localized("fiscal_year_change_blocked_pending").arg(QStringLiteral("FY2025"))},
        {"Clear", "sync log",
         [&] {
             // Clear is expected to leave the holds alone, so there is no change to wait for. The
             // fixed 300 ms gives a wrong deletion time to happen before the holds are counted.
             LoginButton *clear = syncLogButton("clearButton");
             if (clear)
                 QTest::mouseClick(clear, Qt::LeftButton);
             processEventsFor(300ms);
             closeSyncLog();
             return holds();
         },
         QStringLiteral("held: 4")},
        {"invoice-number repair", "sync log",
         [&] {
             // The outcome of this row is the text of the confirm question, kept in asked; the
             // toast that toastAfter returns is not used. If a step inside fails, asked stays
             // empty and the comparison fails too.
             QString asked;
             toastAfter([&] {
                 LoginButton *repair = syncLogButton("repairButton");
                 ASSERT_NE(repair, nullptr);
                 QTest::mouseClick(repair, Qt::LeftButton);
                 QLineEdit *field = nullptr;
                 ASSERT_TRUE(
                     processEventsUntil([&] { return (field = visible<QLineEdit>("passwordField")) != nullptr; }));
                 QTest::keyClicks(field, QStringLiteral("s3cret"));
                 QTest::keyClick(field, Qt::Key_Return);
                 // No duplicate reported: renumber every invoice waiting for upload.
                 LoginButton *all = nullptr;
                 ASSERT_TRUE(processEventsUntil(
                     [&] { return (all = visible("confirmButton", "repairForceAllDialog")) != nullptr; }));
                 QTest::mouseClick(all, Qt::LeftButton);
                 // The held sales are left out: only the waiting call, which no upload sends, is offered.
                 LoginButton *cancel = nullptr;
                 ASSERT_TRUE(processEventsUntil(
                     [&] { return (cancel = visible("cancelButton", "repairConfirmDialog")) != nullptr; }));
                 asked = visible<QLabel>("questionText", "repairConfirmDialog")->text();
                 // The question is cancelled so that nothing is renumbered. The row that resumes
                 // the waiting call later still looks for it under the number 1113.
                 QTest::mouseClick(cancel, Qt::LeftButton);
             });
             closeSyncLog();
             return asked;
         },
         localized("invoice_repair_confirm").arg(1).arg(6).arg(6).arg(5)},
        {"upload answered 401 as a whole", "invoices page",
         [&] {
             closeSyncLog();
             // The token is replaced for this one upload, so the server refuses the request before
             // looking at a document. A fresh token is put back at once, as later uploads and the
             // sign-in of the second user depend on it.
             token = "expired";
             const QString told = pressUpload();
             token = server.issueToken();
             return told + QLatin1Char(' ') + holds();
         },
         heldMany("sync_upload_sign_in_refused", 4) + QStringLiteral(" held: 4")},
        {"background upload answered 429 as a whole", "hourly timer",
         [&] {
             // All three upload paths are refused, because the kinds are sent separately and a
             // kind answered normally would end its holds. The expected total of 3 is one request
             // for each kind, so a repeated attempt after the 429 would show as a higher number.
             for (const char *path : {"/api/sell", "/api/sell-return", "/api/sell-payment"})
                 server.failWith(
                     localserver::FailureRule::answering(path, 429, Json{{"message", "Too Many Attempts."}}));
             server.clearRequests();
             timers.advance(MainPage::uploadPeriod);
             // The timer only starts the upload, so the receipts' request is awaited first and the
             // end of the upload second. The count is taken after both, when no further request
             // can be under way.
             EXPECT_TRUE(processEventsUntil([&] { return requestsTo("/api/sell-payment").size() == 1u; }, 30s));
             processEventsUntil([] { return !SyncUploadCoordinator::isInProgress(); }, 30s);
             server.clearFailures();
             return QStringLiteral("sent %1, ")
                        .arg(requestsTo("/api/sell").size() + requestsTo("/api/sell-return").size() +
                             requestsTo("/api/sell-payment").size()) +
                    holds();
         },
         QStringLiteral("sent 3, held: 4")},
        {"refund of a held sale, then its save", "invoices list, sale tab",
         [&] {
             // A refund is a new document and leaves the held sale itself unchanged, so it is
             // allowed where the edit is not. The wait asks for the source sale and its single
             // line, since the checkout needs both in the cart.
             chooseRowAction(1, "1111", "refund_invoice");
             EXPECT_TRUE(processEventsUntil(
                 [&] { return sale().state().refundSourceInvoice && cartLines().size() == 1; }, 30s));
             const QString saved = checkOutAndSave();
             // The refund is counted by the row id of the sale it was taken from, because its own
             // number is given by the register and is not known here. The refund stored at the
             // start belongs to 1110 and does not count.
             const std::string ofTheSale = "refunds WHERE InvoiceRefId = " + std::to_string(invoiceRow("1111"));
             processEventsUntil([&] { return count(ofTheSale) == 1; }, 10s);
             return saved + QStringLiteral(", refunds of 1111: %1").arg(count(ofTheSale));
         },
         QStringLiteral("saved, refunds of 1111: 1")},
        {"save of a sale's edit opened before its hold", "sale tab",
         [&] {
             // The edit is opened while 1112 is free, and the upload then takes the stored copy
             // and loses its answer. The refusal therefore has to come from the save, which must
             // check the hold again and not trust the check made when the edit was opened.
             storeSale("1112");
             chooseRowAction(1, "1112", "edit_invoice");
             EXPECT_TRUE(processEventsUntil([&] { return sale().state().isEditing && !cartLines().empty(); }, 30s));
             loseAnswers();
             pressUpload();
             server.clearFailures();
             const QString saved = checkOutAndSave();
             EXPECT_FALSE(cartLines().empty()) << "the cashier's lines stay in the cart";
             // The refused edit is given up here, or the next row would open its refund over a
             // cart that still holds this sale.
             leaveTheDocument();
             return saved;
         },
         AppHelpers::getTranslation(QStringLiteral("invoice_edit_sent_meanwhile"))
             .arg(AppHelpers::isolateLeftToRight(QStringLiteral("1112")))},
        {"save of a refund's edit opened before its hold", "sale tab",
         [&] {
             // The refund's own sale 1112 is held by now, which does not stop a refund from being
             // stored directly or opened for edit: the hold that counts is the one on REF-10, made
             // while its edit is open.
             storeRefund("1112", "REF-10");
             chooseRowAction(2, "REF-10", "edit_refund");
             EXPECT_TRUE(processEventsUntil([&] { return sale().state().editingRefund && !cartLines().empty(); }, 30s));
             loseAnswers();
             pressUpload();
             server.clearFailures();
             const QString saved = checkOutAndSave();
             leaveTheDocument();
             return saved;
         },
         AppHelpers::getTranslation(QStringLiteral("refund_edit_sent_meanwhile"))
             .arg(AppHelpers::isolateLeftToRight(QStringLiteral("REF-10")))},
        {"save of the receipt dialog opened before its hold", "receipts list",
         [&] {
             storeReceipt("RCP-1144", 60);
             AddReceiptDialog *dialog = receiptDialogChanged("RCP-1144");
             if (!dialog)
                 return QStringLiteral("no dialog");
             // The background upload sends it meanwhile, and its answer is lost.
             loseAnswers();
             timers.advance(MainPage::uploadPeriod);
             // The hold row is awaited before the end of the upload, which shows that this receipt
             // really was sent. The failures may be cleared only after the end, as a request still
             // on its way would otherwise get its answer and end the hold.
             EXPECT_TRUE(processEventsUntil([&] { return count("upload_holds WHERE refNo = 'RCP-1144'") == 1; }, 30s));
             processEventsUntil([] { return !SyncUploadCoordinator::isInProgress(); }, 30s);
             server.clearFailures();
             const QString text = savedReceiptSays(dialog);
             dialog->window()->close();
             return text;
         },
         held(UploadDocumentTable::receipts, "RCP-1144")},
        {"call invoice of a waiting call", "sale tab",
         [&] {
             // Nothing is paid on a waiting call: no upload sends it, so no upload holds it.
             EXPECT_EQ(count("upload_holds WHERE refNo = '1113'"), 0);
             // The number is searched with its quotes, as it stands in the JSON body, so a longer
             // number that contains 1113 is not taken for it. The search covers the sale requests
             // recorded since the last clearRequests.
             for (const auto &request : requestsTo("/api/sell"))
                 EXPECT_EQ(request.body.find("\"1113\""), std::string::npos);
             main().changeIndex(0);
             // The call was stored straight into the database, so the list of waiting calls is
             // read again before its button is looked for.
             EXPECT_TRUE(runTask(sale().fetchCallInvoiceBags()).ok());
             auto *panel = qobject_cast<RightSide *>(touchPage()->cartPanel());
             EXPECT_TRUE(processEventsUntil([&] { return panel->isVisible(); }));
             EXPECT_TRUE(processEventsUntil([&] { return panel->callInvoicesButton()->isVisible(); }));
             QTest::mouseClick(panel->callInvoicesButton(), Qt::LeftButton);
             LoginButton *resume = nullptr;
             EXPECT_TRUE(processEventsUntil([&] { return (resume = visible("callInvoiceContinue")) != nullptr; }));
             if (resume)
                 QTest::mouseClick(resume, Qt::LeftButton);
             EXPECT_TRUE(processEventsUntil([&] { return sale().state().isEditing && cartLines().size() == 1; }, 30s));
             // With the call resumed as an edit and its amount paid in cash, the save must go
             // through although other documents are held: a hold belongs to a document and does
             // not lock the register.
             return checkOutAndSave();
         },
         QStringLiteral("saved")},
        {"a new sale: a tile, +, -, a new cart, a cart switch, its save in cash", "sale tab",
         [&] {
             main().changeIndex(0);
             EXPECT_TRUE(processEventsUntil([&] { return cart() != nullptr && cartLines().empty(); }));
             ProductsList &grid = *touchPage()->leftSide()->productsList();
             EXPECT_TRUE(processEventsUntil([&] { return grid.tileFor(0) != nullptr; }));
             QTest::mouseClick(grid.tileFor(0), Qt::LeftButton);
             // An empty cart counts as quantity 0, so the same lambda can be polled before the
             // tile's product has arrived.
             const auto quantity = [&] { return cartLines().empty() ? 0.0 : cartLines()[0].quantity.value_or(0); };
             // The state is awaited after each press, so the steps go 1, 2, 1. Pressing on without
             // waiting could use a line widget that the cart is about to rebuild.
             EXPECT_TRUE(processEventsUntil([&] { return quantity() == 1; }));
             QTest::mouseClick(cart()->lines()[0]->increaseButton(), Qt::LeftButton);
             EXPECT_TRUE(processEventsUntil([&] { return quantity() == 2; }));
             QTest::mouseClick(cart()->lines()[0]->decreaseButton(), Qt::LeftButton);
             EXPECT_TRUE(processEventsUntil([&] { return quantity() == 1; }));
             auto *panel = qobject_cast<RightSide *>(touchPage()->cartPanel());
             // Cart tabs are counted from 0, so the number of carts before the press is the index
             // of the new one: with 1 cart, the new tab is number 1. The selected index is kept to
             // return to the cart that holds the product.
             const int carts = panel->bagTabCount();
             const int selling = sale().state().selectedBagIndex;
             QTest::mouseClick(panel->addBagButton(), Qt::LeftButton);
             EXPECT_TRUE(processEventsUntil([&] { return panel->bagTabCount() == carts + 1; }));
             QTest::mouseClick(panel->bagTab(carts), Qt::LeftButton);
             EXPECT_TRUE(processEventsUntil([&] { return cartLines().empty(); })) << "the new cart shown";
             QTest::mouseClick(panel->bagTab(selling), Qt::LeftButton);
             EXPECT_TRUE(processEventsUntil([&] { return quantity() == 1; })) << "back on the sale";
             const QString saved = checkOutAndSave();
             // The newest row is the sale just saved, since row ids grow with each insert. Its
             // number must differ from the four the test gave out itself, and no hold may stand
             // under it.
             const std::string stored = sql("SELECT invoiceId FROM invoices ORDER BY _id DESC LIMIT 1")
                                            .front()["invoiceId"]
                                            .get<std::string>();
             const bool ownNumber = stored != "1110" && stored != "1111" && stored != "1112" && stored != "1113";
             return saved +
                    QStringLiteral(", %1, held: %2")
                        .arg(ownNumber ? QStringLiteral("a number of its own") : QStringLiteral("a held number"))
                        .arg(count("upload_holds WHERE refNo = '" + stored + "'"));
         },
         QStringLiteral("saved, a number of its own, held: 0")},
        {"test terminal", "settings", [&] { return testTheTerminal(); }, localized("terminal_test_amount_ok")},
        {"sign-out, then another user", "rail",
         [&] {
             QTest::mouseClick(page()->findChild<QToolButton *>(QStringLiteral("signOut")), Qt::LeftButton);
             EXPECT_TRUE(processEventsUntil([&] { return root->router().current() == AppRoute::login; }, 20s));
             // The callback signs in user 2 and stores a valid token for the restarted register.
             // The holds lie in the database and not with the user, so the sale sent by the first
             // user is refused to the second with the same text.
             restartRegister([&] {
                 signInAs(2, "cashier");
                 EXPECT_TRUE(runTask(storage.setToken(QString::fromStdString(token))).ok());
             });
             return editRefused(1, "1111", "edit_invoice");
         },
         held(UploadDocumentTable::invoices, "1111")},
        {"a stop", "",
         [&] {
             // The restart takes away what was held in memory. A refusal afterwards shows that the
             // hold is read from the database.
             restartRegister();
             return editRefused(2, "REF-9", "edit_refund");
         },
         held(UploadDocumentTable::refunds, "REF-9")},
    };
    // After each row the four first documents are looked up again by number. A row may add holds
    // of its own, so the check asks for exactly one hold for each of the four and not for a total.
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.control) + " | " + row.where);
        EXPECT_EQ(row.press().toStdString(), row.expected.toStdString());
        for (const char *number : {"1110", "1111", "REF-9", "RCP-1143"})
            EXPECT_EQ(count(std::string("upload_holds WHERE refNo = '") + number + "'"), 1) << number;
    }

    // The upload's answer names each ("already taken"): uploaded as the server holds it, the server holding each once.
    EXPECT_EQ(pressUpload().toStdString(), localized("sync_upload_done").toStdString());
    // This includes the holds that rows added along the way, such as those of 1112, REF-10 and
    // RCP-1144: one answered upload has to end them all.
    EXPECT_EQ(count("upload_holds"), 0);
    const auto uploads = server.store().at("uploads");
    // The tuple ties a kind on the server to its local side: the key of the number in the uploaded
    // document, the local amount column and the local table. Receipts differ from the other two in
    // both the key and the column.
    for (const auto &[kind, key, column, table] : {std::tuple{"sell", "ref_no", "cashAmount", "invoices"},
                                                   std::tuple{"sell-return", "ref_no", "cashAmount", "refunds"},
                                                   std::tuple{"sell-payment", "api_ref_no", "amount", "receipts"}}) {
        // The documents are counted by number because they were sent more than once: first with
        // the lost answer and again in later uploads. A second copy stored by the server would
        // show here as 2.
        std::map<std::string, int> times;
        for (const auto &entry : uploads.at(kind)) {
            const auto &document = entry.at("document");
            const std::string number = document.at(key).get<std::string>();
            ++times[number];
            // Table and column names cannot be bound as parameters, so they are joined into the
            // statement while the number is bound. The names are wrapped in std::string because
            // comparing two const char pointers would compare addresses.
            const auto local = sql(std::string("SELECT isSynced, ") + column + " AS value FROM " + table + " WHERE " +
                                       (std::string(table) == "invoices"  ? "invoiceId"
                                        : std::string(table) == "refunds" ? "refundId"
                                                                          : "receiptId") +
                                       " = ?",
                                   {number});
            ASSERT_EQ(local.size(), 1u) << number;
            EXPECT_EQ(local[0]["isSynced"], 1) << number;
            const char *sent = std::string(table) == "receipts" ? "amount" : "cash_amount";
            // A document without the amount field is skipped here, since at would throw; its
            // isSynced flag and the single local row have been checked above.
            if (document.contains(sent)) {
                EXPECT_DOUBLE_EQ(local[0]["value"].get<double>(), document.at(sent).get<double>()) << number;
            }
        }
        for (const auto &[number, received] : times)
            EXPECT_EQ(received, 1) << number << " stored once";
    }
}

// Sales 1110 and 1111, refund REF-9 of 1110 and receipt RCP-1143 went with an upload whose answer was lost after the
// server stored them. The next upload is refused by name for a reason the server checks before it looks the number up:
// a refusal of a later copy, which says nothing of the first. Each row is a control and what it does while the server
// may hold each as first sent: named with the server's words, shown refused in the lists, neither changed nor deleted,
// kept held by the repair, the fiscal-year change, the log's Clear, another upload and a stop. Once the check passes,
// "already taken" marks each uploaded as the server holds it.
TEST_F(UploadHoldControlsTest, everyControlAnswersADocumentWhoseLaterCopyWasRefused) {
    // The same user as in the first test is stored before the register opens. No waiting call is
    // stored in this test, so the repair has no invoice left to offer once the sales are held.
    ASSERT_TRUE(runTask(storage.setUser(UserData::fromJson(
                            Json{{"_id", 1}, {"username", "admin"}, {"language", "1"}, {"invoicesCount", 5}})))
                    .ok());
    openRegister();
    storeSale("1110");
    storeSale("1111");
    storeRefund("1110", "REF-9");
    storeReceipt("RCP-1143", 70);
    loseAnswers();
    // The four holds are an assertion and not an expectation, because the refusals below are about
    // later copies: without a first copy that went unanswered, they would be plain refusals that
    // hold nothing.
    ASSERT_EQ(pressUpload().toStdString(), heldMany("sync_upload_no_answer", 4).toStdString());
    server.clearFailures();
    const QString reason = QStringLiteral("The customer is blocked.");
    // The check refuses any document with the same words and stays on until it is emptied near the
    // end. The words equal reason above, which the expected texts are built from, so both must be
    // changed together.
    server.setDocumentCheck([](const std::string &, const Json &, std::size_t) -> std::optional<std::string> {
        return "The customer is blocked.";
    });
    const auto refused = [&](UploadDocumentTable table, const char *number) {
        return heldByUploadText(table, QString::fromLatin1(number), reason);
    };
    // A hold is a row and a refusal is a reason written on that row, so the two counts are equal
    // when a refusal stands on each hold. A row that dropped a hold or wiped a reason would change
    // one of them.
    const auto marks = [this] {
        return QStringLiteral("held: %1, refused: %2")
            .arg(count("upload_holds"))
            .arg(count("upload_holds WHERE refusedReason IS NOT NULL"));
    };
    // The sync pill of document `number` on tab `tab` once it shows the refusal: its text and its tooltip.
    const auto pill = [&](int tab, const char *number) {
        // The list is read again to find the row, then its cells are polled until the pill has the
        // refused text. The pill of the last poll is returned even if that text never comes, so a
        // failure prints what the list really showed.
        const int row = shownRow(tab, QString::fromLatin1(number));
        DocumentTable *table = page()->tabPage(tab)->findChild<DocumentTable *>();
        TableCell shown;
        processEventsUntil([&] {
            for (const TableCell &cell : table->cellsOf(row))
                if (cell.kind == TableCell::Kind::pill)
                    shown = cell;
            return shown.text == localized("status_refused_held");
        });
        return shown.text + QStringLiteral(" | ") + shown.toolTip;
    };
    const QString refusedPill =
        localized("status_refused_held") + QStringLiteral(" | ") + localized("status_refused_held_tip").arg(reason);

    struct Row {
        const char *control;
        const char *where;
        std::function<QString()> press;
        QString expected;
    };
    const Row rows[] = {
        {"upload refused by name", "invoices page",
         [&] {
             // This is the upload that writes the reason onto the four holds, so it has to be the
             // first row: the rows after it expect the refused wording.
             const QString told = pressUpload();
             return told + QLatin1Char(' ') + marks();
         },
         NewOrdersNotifier::refusedUploadText(
             {{UploadDocumentTable::invoices, QStringLiteral("1110"), reason, true},
              {UploadDocumentTable::invoices, QStringLiteral("1111"), reason, true},
              {UploadDocumentTable::refunds, QStringLiteral("REF-9"), reason, true},
              {UploadDocumentTable::receipts, QStringLiteral("RCP-1143"), reason, true}}) +
             QStringLiteral(" held: 4, refused: 4")},
        {"sync status", "the three lists",
         [&] {
             return pill(1, "1110") + QStringLiteral(", ") + pill(2, "REF-9") + QStringLiteral(", ") +
                    pill(3, "RCP-1143");
         },
         refusedPill + QStringLiteral(", ") + refusedPill + QStringLiteral(", ") + refusedPill},
        {"edit", "invoices list", [&] { return editRefused(1, "1111", "edit_invoice"); },
         refused(UploadDocumentTable::invoices, "1111")},
        {"delete", "invoices list", [&] { return deleteRefused(1, "1111"); },
         refused(UploadDocumentTable::invoices, "1111")},
        {"edit", "refunds list", [&] { return editRefused(2, "REF-9", "edit_refund"); },
         refused(UploadDocumentTable::refunds, "REF-9")},
        {"delete", "refunds list", [&] { return deleteRefused(2, "REF-9"); },
         refused(UploadDocumentTable::refunds, "REF-9")},
        {"edit", "receipts list", [&] { return editRefused(3, "RCP-1143", "edit_receipt"); },
         refused(UploadDocumentTable::receipts, "RCP-1143")},
        {"delete", "receipts list", [&] { return deleteRefused(3, "RCP-1143"); },
         refused(UploadDocumentTable::receipts, "RCP-1143")},
        {"save of the receipt dialog opened before", "receipts list",
         [&] {
             // This receipt is stored after the first refusals and goes through the same two
             // stages while its dialog is open, which raises the holds from 4 to 5.
             storeReceipt("RCP-1144", 60);
             AddReceiptDialog *dialog = receiptDialogChanged("RCP-1144");
             if (!dialog)
                 return QStringLiteral("no dialog");
             // The background upload sends it meanwhile and its answer is lost; the next is refused by name.
             loseAnswers();
             // The first run loses its answer and makes the hold, and the second is answered and
             // writes the reason on it. The order cannot be turned round: refused at its first
             // sending, the receipt would have no unanswered copy behind it.
             uploadInTheBackground();
             EXPECT_EQ(count("upload_holds WHERE refNo = 'RCP-1144'"), 1);
             server.clearFailures();
             uploadInTheBackground();
             EXPECT_EQ(count("upload_holds WHERE refNo = 'RCP-1144' AND refusedReason IS NOT NULL"), 1);
             const QString text = savedReceiptSays(dialog);
             dialog->window()->close();
             return text;
         },
         refused(UploadDocumentTable::receipts, "RCP-1144")},
        {"save of a sale's edit, then of a refund's edit, opened before", "sale tab",
         [&] {
             // Each cart opened before its document's answer is lost and a later copy refused by name.
             const auto refusedWhileOpen = [&] {
                 // The first upload makes the hold and the second, answered by the check, gives it
                 // the reason; what the two uploads say is not looked at here. The save that
                 // follows must name the reason although the cart was opened before either of
                 // them.
                 loseAnswers();
                 pressUpload();
                 server.clearFailures();
                 pressUpload();
                 const QString saved = checkOutAndSave();
                 EXPECT_FALSE(cartLines().empty()) << "the cashier's lines stay in the cart";
                 leaveTheDocument();
                 return saved;
             };
             storeSale("1112");
             chooseRowAction(1, "1112", "edit_invoice");
             EXPECT_TRUE(processEventsUntil([&] { return sale().state().isEditing && !cartLines().empty(); }, 30s));
             const QString edit = refusedWhileOpen();
             // This refund is stored after the sale's edit has been left, so the cart is free for
             // it. With 1112 and REF-10 the holds grow by two, from 5 to 7.
             storeRefund("1110", "REF-10");
             chooseRowAction(2, "REF-10", "edit_refund");
             EXPECT_TRUE(processEventsUntil([&] { return sale().state().editingRefund && !cartLines().empty(); }, 30s));
             return edit + QStringLiteral(" / ") + refusedWhileOpen();
         },
         refused(UploadDocumentTable::invoices, "1112") + QStringLiteral(" / ") +
             refused(UploadDocumentTable::refunds, "REF-10")},
        {"fiscal-year change", "invoices page", [&] { return fiscalYearChangeTold(); },
         localized("fiscal_year_change_blocked_pending").arg(QStringLiteral("FY2025"))},
        {"Clear", "sync log",
         [&] {
             if (LoginButton *clear = syncLogButton("clearButton"))
                 QTest::mouseClick(clear, Qt::LeftButton);
             processEventsFor(300ms);
             closeSyncLog();
             // The 7 are the four of the start and RCP-1144, 1112 and REF-10 from the rows above.
             // The refusal counts have to match, as an upload that names a document writes its
             // reason.
             return marks();
         },
         QStringLiteral("held: 7, refused: 7")},
        {"invoice-number repair", "sync log",
         [&] {
             const QString told = toastAfter([&] {
                 LoginButton *repair = syncLogButton("repairButton");
                 ASSERT_NE(repair, nullptr);
                 QTest::mouseClick(repair, Qt::LeftButton);
                 QLineEdit *field = nullptr;
                 ASSERT_TRUE(
                     processEventsUntil([&] { return (field = visible<QLineEdit>("passwordField")) != nullptr; }));
                 QTest::keyClicks(field, QStringLiteral("s3cret"));
                 QTest::keyClick(field, Qt::Key_Return);
                 // With no duplicate reported, every invoice waiting for upload is offered.
                 LoginButton *all = nullptr;
                 // The repair may ask about renumbering or answer straight away with a toast when
                 // all the invoices are held, so the wait accepts both. Waiting for the dialog
                 // alone would run to its limit in the second case.
                 processEventsUntil([&] {
                     all = visible("confirmButton", "repairForceAllDialog");
                     return all != nullptr || !toastText(*root).isEmpty();
                 });
                 if (all)
                     QTest::mouseClick(all, Qt::LeftButton);
             });
             closeSyncLog();
             return told + QLatin1Char(' ') + marks();
         },
         localized("invoice_repair_held_by_upload") + QStringLiteral(" held: 7, refused: 7")},
        {"upload whose answer is lost again", "invoices page",
         [&] {
             // A lost answer brings no news of a document, so it must neither end a hold nor wipe
             // the reason that an earlier answer gave: 7 and 7 as before.
             loseAnswers();
             const QString told = pressUpload();
             server.clearFailures();
             return told + QLatin1Char(' ') + marks();
         },
         heldMany("sync_upload_no_answer", 7) + QStringLiteral(" held: 7, refused: 7")},
        {"background upload refused by name again", "hourly timer",
         [&] {
             // Silence is what this row tests, so toasts of the row before are removed first and
             // 200 ms are given at the end for a late one to appear. The count of 1 for the
             // receipts' path shows that the upload did run.
             clearToasts();
             server.clearRequests();
             timers.advance(MainPage::uploadPeriod);
             EXPECT_TRUE(processEventsUntil([&] { return requestsTo("/api/sell-payment").size() == 1u; }, 30s));
             processEventsUntil([] { return !SyncUploadCoordinator::isInProgress(); }, 30s);
             processEventsFor(200ms);
             return (toastText(*root).isEmpty() ? QStringLiteral("silent, ") : toastText(*root) + QLatin1Char(' ')) +
                    marks();
         },
         QStringLiteral("silent, held: 7, refused: 7")},
        {"a stop", "",
         [&] {
             // The refused wording after a restart shows that the reason is stored with the hold,
             // as the words of the server's answer are no longer in memory.
             restartRegister();
             const QString told = editRefused(2, "REF-9", "edit_refund");
             return told + QLatin1Char(' ') + marks();
         },
         refused(UploadDocumentTable::refunds, "REF-9") + QStringLiteral(" held: 7, refused: 7")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.control) + " | " + row.where);
        EXPECT_EQ(row.press().toStdString(), row.expected.toStdString());
        for (const char *number : {"1110", "1111", "REF-9", "RCP-1143"})
            EXPECT_EQ(count(std::string("upload_holds WHERE refNo = '") + number + "'"), 1) << number;
    }

    // The server's check passes: "already taken" marks each uploaded as the server holds it, each held there once.
    server.setDocumentCheck({});
    EXPECT_EQ(pressUpload().toStdString(), localized("sync_upload_done").toStdString());
    // Emptying the check lets the server reach its look-up of the number, so this last upload ends
    // the 7 holds together.
    EXPECT_EQ(count("upload_holds"), 0);
    // The amounts are those of the first copies: 5.00 for the two sales, 2.50 for the refund and
    // 70 for the receipt. A refused edit or repair that had written something would fail here even
    // with the document marked as uploaded.
    EXPECT_EQ(count("invoices WHERE invoiceId IN ('1110', '1111') AND isSynced = 1 AND cashAmount = 5"), 2);
    EXPECT_EQ(count("refunds WHERE refundId = 'REF-9' AND isSynced = 1 AND cashAmount = 2.5"), 1);
    EXPECT_EQ(count("receipts WHERE receiptId = 'RCP-1143' AND isSynced = 1 AND amount = 70"), 1);
    const auto uploads = server.store().at("uploads");
    for (const auto &[kind, key, number] :
         {std::tuple{"sell", "ref_no", "1110"}, std::tuple{"sell", "ref_no", "1111"},
          std::tuple{"sell-return", "ref_no", "REF-9"}, std::tuple{"sell-payment", "api_ref_no", "RCP-1143"}}) {
        // Uploads of a kind are counted by number, so 0 would mean that the server lost the
        // document and 2 that a later copy was stored beside the first.
        int times = 0;
        for (const auto &entry : uploads.at(kind))
            times += entry.at("document").at(key) == number ? 1 : 0;
        EXPECT_EQ(times, 1) << number;
    }
}

// A refusal of a held document tells of its hold only: once an upload's answer ends the hold (the server holds the
// document, or it refused the copy that made the hold), the refusal leaves the screen, also when the upload ran in the
// background and said nothing of its own. Each row holds its own documents, shows the refusal and ends the hold.
TEST_F(UploadHoldControlsTest, aRefusalOfAHeldDocumentLeavesTheScreenWhenItsHoldEnds) {
    // As the app wires it (uploadScreenHooks): the background upload's end takes off the screens the refusals of the
    // holds its answers ended.
    UploadScreenHooks screens;
    screens.endPastHoldRefusals = [] { return endPastHoldRefusals(); };
    // The hooks are attached before the first upload. Without this hook the background upload
    // would end a hold in the database and leave its refusal on the screen, which is what the last
    // check of each row looks for.
    autoUpload.attachScreens(std::move(screens));
    ASSERT_TRUE(runTask(storage.setUser(UserData::fromJson(
                            Json{{"_id", 1}, {"username", "admin"}, {"language", "1"}, {"invoicesCount", 5}})))
                    .ok());
    openRegister();
    const QString blocked = QStringLiteral("The customer is blocked.");
    const auto refuse = [&](const char *number) {
        // The check is called long after this function has returned, so it keeps its own copies of
        // the number and the words. It compares ref_no alone; a document without that key gives an
        // empty string and passes, so the other documents of the same upload are not refused.
        server.setDocumentCheck(
            [number = std::string(number), reason = blocked.toStdString()](const std::string &, const Json &document,
                                                                           std::size_t) -> std::optional<std::string> {
                return document.value("ref_no", std::string()) == number ? std::optional(reason) : std::nullopt;
            });
    };
    // An upload whose answer is lost after the server stored what it was sent.
    const auto holdByALostAnswer = [&] {
        loseAnswers();
        pressUpload();
        server.clearFailures();
    };
    // The receipt dialog of `number` opened, its amount changed; then held by a background upload whose answer is
    // lost, and saved: the dialog's own message.
    AddReceiptDialog *dialog = nullptr;
    // The dialog has to be open before the hold exists, since an edit of a held receipt is refused
    // at the list. For this row the hold is therefore made here and not in the row's hold step.
    const auto savedOnAnOpenDialog = [&](const char *number) {
        dialog = receiptDialogChanged(number);
        if (!dialog)
            return QStringLiteral("no dialog");
        loseAnswers();
        uploadInTheBackground();
        server.clearFailures();
        return savedReceiptSays(dialog);
    };
    // An absent dialog and a hidden message both give an empty text, which never equals an
    // expected refusal. The same lambda can therefore tell that the refusal is shown and that it
    // is gone.
    const auto dialogSays = [&] {
        auto *said = dialog ? dialog->findChild<QLabel *>(QStringLiteral("saveMessage")) : nullptr;
        return said && said->isVisible() ? said->text() : QString();
    };

    // The loop calls the parts in a fixed order: hold makes the document held, refused presses the
    // control, told gives the expected words, and end lets an answer arrive. Each row has a number
    // of its own, so its hold can be counted apart from others.
    struct Row {
        const char *name;
        const char *locale;
        const char *number;
        std::function<void()> hold;
        std::function<QString()> refused;
        // What it says, in the row's language.
        std::function<QString()> told;
        // Says where the refusal is looked for: in the dialog's own label, or in a toast of any
        // window.
        bool onTheDialog;
        // An upload whose answer is lost again comes first: the hold stands, and so does the refusal.
        bool keptFirst;
        // Ends the hold while the refusal shows.
        std::function<void()> end;
    };
    const Row rows[] = {
        {"delete on the invoices list, the background upload's already taken", "en", "1120",
         [&] {
             storeSale("1120");
             holdByALostAnswer();
         },
         [&] { return deleteRefused(1, "1120"); }, [&] { return held(UploadDocumentTable::invoices, "1120"); }, false,
         true, [&] { uploadInTheBackground(); }},
        {"edit on the refunds list, the background upload's already taken", "ar", "REF-11",
         [&] {
             // The refund needs a sale to be taken from. Sale 1121 goes with the same upload, is
             // held as well and is released by the same answer.
             storeSale("1121");
             storeRefund("1121", "REF-11");
             holdByALostAnswer();
         },
         [&] { return editRefused(2, "REF-11", "edit_refund"); },
         [&] { return held(UploadDocumentTable::refunds, "REF-11"); }, false, false, [&] { uploadInTheBackground(); }},
        {"delete on the receipts list, the background upload's already taken", "en", "RCP-1145",
         [&] {
             storeReceipt("RCP-1145", 40);
             holdByALostAnswer();
         },
         [&] { return deleteRefused(3, "RCP-1145"); }, [&] { return held(UploadDocumentTable::receipts, "RCP-1145"); },
         false, false, [&] { uploadInTheBackground(); }},
        {"save of the receipt dialog, the background upload's already taken", "en", "RCP-1146",
         [&] { storeReceipt("RCP-1146", 60); }, [&] { return savedOnAnOpenDialog("RCP-1146"); },
         [&] { return held(UploadDocumentTable::receipts, "RCP-1146"); }, true, false,
         [&] { uploadInTheBackground(); }},
        {"delete after a later copy was refused, the background upload's already taken", "ar", "1122",
         [&] {
             // The lost answer makes the hold, then the check refuses the later copy and puts its
             // reason on it. The check is emptied before the row goes on, or the upload that
             // should end the hold would be refused again.
             storeSale("1122");
             holdByALostAnswer();
             refuse("1122");
             pressUpload();
             server.setDocumentCheck({});
         },
         [&] { return deleteRefused(1, "1122"); },
         [&] { return heldByUploadText(UploadDocumentTable::invoices, QStringLiteral("1122"), blocked); }, false, true,
         [&] { uploadInTheBackground(); }},
        {"edit while a background upload waits for its answer, which refuses the copy it sent", "en", "1123",
         [&] {
             storeSale("1123");
             // Here the hold comes from a request still under way and not from a lost answer. The
             // rule delays the sales' answer once by 5 seconds, and the edit must be refused
             // within that time. The text has no reason yet, because the refusal is still on its
             // way.
             refuse("1123");
             localserver::FailureRule slow;
             slow.path = "/api/sell";
             slow.delay = 5s;
             slow.answerNormally = true;
             slow.times = 1;
             server.failWith(slow);
             timers.advance(MainPage::uploadPeriod);
             EXPECT_TRUE(processEventsUntil([&] { return count("upload_holds WHERE refNo = '1123'") == 1; }, 10s));
         },
         [&] { return editRefused(1, "1123", "edit_invoice"); },
         [&] { return held(UploadDocumentTable::invoices, "1123"); }, false, false,
         [&] {
             // Nothing new is sent: the delayed answer arrives and refuses the copy that made the
             // hold. With no earlier copy in doubt, the hold ends though the sale was not
             // accepted. The check is emptied afterwards so it does not reach later uploads.
             EXPECT_TRUE(processEventsUntil([] { return !SyncUploadCoordinator::isInProgress(); }, 60s));
             processEventsFor(100ms);
             server.clearFailures();
             server.setDocumentCheck({});
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The language is switched before the refusal is made, since its text is taken from the
        // translations at that moment. A failed switch stops the test, as the texts that follow
        // would be compared in the wrong language.
        ASSERT_NO_FATAL_FAILURE(switchLanguageTo(row.locale));
        row.hold();
        const QString told = row.refused();
        const std::string holdOf = std::string("upload_holds WHERE refNo = '") + row.number + "'";
        // The hold and the visible refusal are assertions: if either were not there at the start,
        // the check that the refusal is gone would pass without showing anything.
        ASSERT_EQ(count(holdOf), 1) << "not held";
        const QString expected = row.told();
        ASSERT_EQ(told.toStdString(), expected.toStdString());
        // The lambda is read before and after the hold ends and always looks for the same text in
        // the same place, so the two answers can be compared.
        const auto shown = [&] { return row.onTheDialog ? dialogSays() == expected : saying(expected); };
        ASSERT_TRUE(shown());
        saveScreenshot(*root, QStringLiteral("upload_hold_refusal_%1_%2")
                                  .arg(QString::fromLatin1(row.number), QString::fromLatin1(row.locale)));

        // This pass guards against taking the refusal away too early: an upload has run to its
        // end, but without an answer the document is as uncertain as before.
        if (row.keptFirst) {
            loseAnswers();
            uploadInTheBackground();
            server.clearFailures();
            ASSERT_EQ(count(holdOf), 1) << "the hold ended without an answer";
            EXPECT_TRUE(shown()) << "the hold stands, its refusal went";
        }

        row.end();
        // The end of the hold is awaited in the database first. A refusal looked for earlier could
        // still be there rightly, and the check below would blame the screen for an answer that
        // had not come.
        ASSERT_TRUE(processEventsUntil([&] { return count(holdOf) == 0; }, 10s)) << "the hold did not end";
        // Taking the refusal off the screen follows the change in the database, so it gets a short
        // time to happen.
        processEventsFor(200ms);
        EXPECT_FALSE(shown()) << "the hold has ended, the refusal still says it is held";
        if (row.onTheDialog && dialog) {
            saveScreenshot(*root, QStringLiteral("upload_hold_refusal_gone_%1_%2")
                                      .arg(QString::fromLatin1(row.number), QString::fromLatin1(row.locale)));
            dialog->window()->close();
            processEventsFor(100ms);
            // The pointer is cleared because the closed dialog may be deleted, and the next row's
            // lambdas would otherwise read through it.
            dialog = nullptr;
        }
    }
}

} // namespace
