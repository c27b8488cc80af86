// Seeded walks of what a cashier and a waiter do over two registers on one local server, a card terminal on a
// pseudo-terminal and loopback printers: this register sells walk-ins in cash, by card and split, takes and hands
// back table orders, pays tables, clears its cart, refunds, edits and uploads, while the other register opens tables,
// changes their orders and pays some of them. After every step the ledgers must agree: each approved charge is one
// stored card amount, each paid order is closed on the server under its one invoice, and what the server received is
// what the register stored and marked uploaded. A failing walk prints its seed and steps. Seed 41 takes a line off
// the bill of a table order closed for this register whose card was declined.
//
// Hand runs: TALLYRA_LEDGER_SEEDS="4,5,6" and TALLYRA_LEDGER_STEPS=40 change the walks; TALLYRA_LEDGER_SHOW=1
// prints each walk and what it left.
#include "DB/coupon_database.h"
#include "DB/fiscal_year_db_database.h"
#include "DB/invoice_types_database.h"
#include "DB/invoices_database.h"
#include "DB/payment_methods_database.h"
#include "DB/receipts_database.h"
#include "DB/refunds_database.h"
#include "DB/settings_database.h"
#include "DB/upload_outcomes_database.h"
#include "core/network/payment_terminal_connection.h"
#include "core/services/fiscal_year_sync_service.h"
#include "core/services/sync_upload_coordinator.h"
#include "core/storage/card_approval_store.h"
#include "core/storage/table_order_claim_store.h"
#include "local_server/uploads.h"
#include "presentation/components/back_nav_button.h"
#include "presentation/components/login_button.h"
#include "presentation/pages/main/widgets/checkout/order_calculate.h"
#include "presentation/pages/main/widgets/checkout/order_information.h"
#include "presentation/pages/main/widgets/orders_table/document_list_controls.h"
#include "presentation/pages/main/widgets/orders_table/invoice_table_layout.h"
#include "presentation/pages/main/widgets/orders_table/orders_tables_page.h"
#include "presentation/pages/main/widgets/right_side/cart_order_item.h"
#include "presentation/pages/main/widgets/right_side/cart_summary_footer.h"
#include "presentation/pages/main/widgets/right_side/page_view_item.h"
#include "presentation/pages/main/widgets/right_side/state/checkout_link.h"
#include "presentation/pages/main/widgets/tables/table_register_test.h"
#include "presentation/pages/main/widgets/tables/tables_floor_notifier.h"
#include "repository/impl/coupons_repository_impl.h"
#include "repository/impl/fiscal_year_repository_impl.h"
#include "repository/impl/orders_repository_impl.h"
#include "repository/impl/payments_repository_impl.h"
#include "repository/impl/receipts_repository_impl.h"
#include "repository/impl/refunds_repository_impl.h"
#include "support/environment_scope.h"

#include <port_path.h>
#include <pty_terminal.h>

#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QUuid>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <numeric>
#include <random>
#include <set>
#include <sstream>
#include <thread>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;
using bridge::test::Bytes;
using bridge::test::fromHex;
using bridge::test::PtyTerminal;

namespace {

constexpr std::size_t requestSize = 36;
const Bytes approvedReply = fromHex("01 00 04 27 02 30 30 21");
const Bytes declinedReply = fromHex("01 00 04 27 02 35 31 25");

QCoro::Task<CardChargeResult> chargeOnTerminal(QString connection, QString reference, QString usbPort, double amount) {
    auto purchasing =
        PaymentTerminalConnection::purchase(std::move(connection), std::move(reference), std::move(usbPort), amount);
    const PaymentTerminalTestResult result = co_await std::move(purchasing);
    co_return CardChargeResult::of(result);
}

std::vector<unsigned> numbersFrom(const char *variable, std::vector<unsigned> otherwise) {
    const char *text = std::getenv(variable);
    if (!text || !*text)
        return otherwise;
    std::vector<unsigned> numbers;
    std::stringstream list(text);
    for (std::string item; std::getline(list, item, ',');)
        if (!item.empty())
            numbers.push_back(static_cast<unsigned>(std::stoul(item)));
    return numbers.empty() ? otherwise : numbers;
}

std::int64_t cents(double amount) {
    return std::llround(amount * 100);
}

// The card terminal on its own thread: it reads every sale request the bridge sends, keeps its amount and reference,
// and approves or declines it as it is told.
class PlayedTerminal {
public:
    struct Request {
        std::int64_t cents = 0;
        std::string reference;
        bool approved = false;
    };

    explicit PlayedTerminal(PtyTerminal &terminal)
        : m_terminal(terminal)
        , m_thread([this] { play(); }) {}
    ~PlayedTerminal() {
        m_stop = true;
        m_thread.join();
    }
    // How the terminal answers the next requests: at once approved or declined, or approved only after the bridge
    // gave up waiting, so that the register cannot know the outcome.
    enum class Answer { approve, decline, approveLate };
    void answer(Answer answer) { m_answer = answer; }
    // A request read and not answered yet.
    bool answering() const { return m_answering; }
    static constexpr std::chrono::milliseconds lateBy{4500};
    std::vector<Request> requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    void play() {
        Bytes pending;
        while (!m_stop) {
            const Bytes more = m_terminal.receive(requestSize - pending.size(), 50ms);
            pending.insert(pending.end(), more.begin(), more.end());
            if (pending.size() < requestSize)
                continue;
            Request request;
            // Twelve packed decimal digits of the amount in halalas, then the reference's sixteen digits.
            for (std::size_t i = 9; i < 15; ++i)
                request.cents = request.cents * 100 + (pending[i] >> 4) * 10 + (pending[i] & 0x0F);
            request.reference.assign(pending.begin() + 18, pending.begin() + 34);
            const Answer answer = m_answer;
            request.approved = answer != Answer::decline;
            m_answering = true;
            if (answer == Answer::approveLate)
                for (auto waited = 0ms; waited < lateBy && !m_stop; waited += 50ms)
                    std::this_thread::sleep_for(50ms);
            {
                std::lock_guard lock(m_mutex);
                m_requests.push_back(request);
            }
            m_terminal.send(request.approved ? approvedReply : declinedReply);
            m_answering = false;
            pending.clear();
        }
    }

    PtyTerminal &m_terminal;
    std::atomic<bool> m_stop{false};
    std::atomic<Answer> m_answer{Answer::approve};
    std::atomic<bool> m_answering{false};
    mutable std::mutex m_mutex;
    std::vector<Request> m_requests;
    std::thread m_thread;
};

enum class Way { cash, card, split };
const char *nameOf(Way way) {
    return way == Way::cash ? "cash" : way == Way::card ? "card" : "split";
}

// The table register (tables tab, kitchen printer on a loopback port, the waiter's register on the same server) with
// its checkout, its invoices tab, a counter printer, and the card terminal on a pseudo-terminal behind the real bridge.
class LedgerWalkTest : public TableRegisterTest, public ::testing::WithParamInterface<unsigned> {
protected:
    void SetUp() override {
        rights = Permission{};
        rights->canEditInvoice = 1;
        terminal.linkAs(tempPath(QStringLiteral("COM3")).toStdString());
        link.purchase = chargeOnTerminal;
        ASSERT_NO_FATAL_FAILURE(TableRegisterTest::SetUp());
        // The kitchen prints kitchen tickets only; receipts go to the counter.
        sql("UPDATE printers SET isDefault = 0");
        storePrinter(printer(QStringLiteral("network"), counter.address(), 1));
        sql("INSERT OR REPLACE INTO paymentMethods (_id, name, en_name, active) VALUES (1, 'نقدي', 'Cash', 1), "
            "(2, 'شبكة', 'Card', 1), (3, 'آجل', 'Credit', 1)");
        sql("INSERT OR REPLACE INTO visaType (_id, name, nameEn) VALUES (1, 'مدى', 'Mada')");
        ASSERT_TRUE(runTask(InvoiceTypesDatabase::instance().createAll(
                                {InvoiceType{7, QStringLiteral("ضريبية"), QStringLiteral("Tax"), 1}}))
                        .ok());
        // The terminal on the pseudo-terminal is this register's own setting, kept in its settings row across its
        // restarts.
        Setting pulled = storedSettings();
        sql("INSERT OR IGNORE INTO settings (_id, companyName, currencyId, autoSync) VALUES (1, 'Shop', 1, 0)");
        ASSERT_TRUE(runTask(SettingsDatabase::instance().updatePaymentTerminalSettings(
                                {.connection = QStringLiteral("usb"), .enabled = 1, .usbPort = QStringLiteral("COM3")}))
                        .value.value_or(false));
        pulled.paymentTerminalEnabled = 1;
        pulled.paymentTerminalConnection = QStringLiteral("usb");
        pulled.paymentTerminalUsbPort = QStringLiteral("COM3");
        storage.setSettingsList(pulled);
        openRegister();
        ASSERT_EQ(storage.getSettingsList().value_or(Setting{}).paymentTerminalEnabled.value_or(0), 1);
        const SharedItemList<Product> &shown = main().state().filteredProducts;
        ASSERT_GE(shown.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i)
            products.push_back(shown[i]);
    }

    Setting storedSettings() const override {
        Setting setting = TableRegisterTest::storedSettings();
        setting.companyName = QStringLiteral("Shop");
        setting.taxIncluded = 1;
        setting.overselling = 1;
        setting.autoPrint = 1;
        Tax tax;
        tax.id = 1;
        tax.percent = 15;
        setting.tax = tax;
        return setting;
    }
    void wireMore(ProviderContainer &owner) override {
        owner.overrideWithValue(ordersRepositoryProvider, orders);
        owner.overrideWithValue(refundsRepositoryProvider, refunds);
        owner.overrideWithValue(receiptsRepositoryProvider, receipts);
        owner.overrideWithValue(couponsRepositoryProvider, coupons);
        owner.overrideWithValue(fiscalYearSyncServiceProvider, fiscalYears);
    }
    void addSlots(PostPageSlots &pageSlots) override {
        pageSlots.checkoutScreen = [](ProviderContainer &owner, const PriceDate &) -> QWidget * {
            return new OrderCalculate(owner);
        };
    }
    void wire(ProviderContainer &owner) override {
        TableRegisterTest::wire(owner);
        owner.overrideWith(rightSideProvider, [this](ProviderContainer &) {
            auto notifier = std::make_shared<RightSideNotifier>(
                storage, RightSideNotifier::Repositories{&users, &payments, &orders, &coupons});
            notifier->setCheckoutLink(&link);
            return notifier;
        });
        owner.overrideWith(mainPageServicesProvider, [this](ProviderContainer &) {
            auto services = std::make_shared<MainPageServices>();
            services->syncHallsAndTables = [this]() -> QCoro::Task<void> { return syncTables(&repositories.tables); };
            services->countLocalTables = [] { return countTables(); };
            services->tabPage = [](int index, ProviderContainer &screens) -> QWidget * {
                if (index == invoicesTab)
                    return new OrdersTablesPage(screens);
                return index == MainPage::tablesTab ? new TablesFloorPage(screens) : nullptr;
            };
            return services;
        });
    }

    static QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }
    RightSide &panel() { return *qobject_cast<RightSide *>(salePage().cartPanel()); }
    PageViewItem *cart() {
        auto *shown = qobject_cast<RightSide *>(salePage().cartPanel());
        return shown ? shown->currentPage() : nullptr;
    }
    std::vector<BagProductData> cartLines() {
        const BagData *bag = sale().state().selectedBag();
        return bag ? bag->bag_products.value_or(std::vector<BagProductData>{}) : std::vector<BagProductData>{};
    }
    OrderCalculate *checkout() { return qobject_cast<OrderCalculate *>(salePage().checkoutScreen()); }
    TablesFloorPage *floor() { return qobject_cast<TablesFloorPage *>(page()->tabPage(MainPage::tablesTab)); }
    bool bound() { return table().state().hasSession(); }
    bool holdsDocument() {
        return sale().state().isEditing || sale().state().refundSourceInvoice || sale().state().editingRefund;
    }

    // Whatever the register asks on the way is answered as a cashier who goes on would: an alert is taken note of,
    // a question answered yes, a preview closed.
    void answerWhatIsAsked() {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (!top->isVisible())
                continue;
            for (LoginButton *ok : top->findChildren<LoginButton *>(QStringLiteral("okButton")))
                if (ok->isVisible())
                    QTest::mouseClick(ok, Qt::LeftButton);
            for (QWidget *preview : top->findChildren<QWidget *>(QStringLiteral("GenerateCheckPage")))
                if (preview->isVisible())
                    if (auto *dialog = qobject_cast<QDialog *>(preview->window()))
                        dialog->reject();
        }
        if (ChangeDialog *asked = question())
            QTest::mouseClick(asked->confirmButton(), Qt::LeftButton);
        // Asked whether a charge whose answer never came was approved: in this walk it always was, late.
        for (QWidget *top : QApplication::topLevelWidgets())
            for (QWidget *alert : top->findChildren<QWidget *>(QStringLiteral("cardChargeInterruptedAlert")))
                if (alert->isVisible())
                    if (auto *yes = alert->findChild<LoginButton *>(QStringLiteral("yesButton")))
                        QTest::mouseClick(yes, Qt::LeftButton);
    }
    // Until the register is idle again: no save running, no flow on the floor or the table, nothing asked.
    bool settleAll(std::chrono::milliseconds limit = 30s) {
        const bool idle = processEventsUntil(
            [&] {
                answerWhatIsAsked();
                OrderCalculate *screen = checkout();
                TablesFloorPage *tables = floor();
                return !sale().state().isOrderLoading && (!screen || !screen->form()->isBusy()) &&
                       (!tables || tables->runningFlows() == 0) && table().settled() && !question();
            },
            limit);
        timers.advance(500ms);
        processEventsFor(30ms);
        return idle;
    }
    // The floor shown, as its next poll has it.
    TablesFloorPage *showFloor() {
        main().changeIndex(MainPage::tablesTab);
        EXPECT_TRUE(processEventsUntil([&] { return floor() != nullptr; }));
        EXPECT_TRUE(runTask(container().read(tablesFloorProvider).refresh(true)).ok());
        EXPECT_TRUE(processEventsUntil([&] { return floor() && floor()->runningFlows() == 0; }, 10s));
        return floor();
    }
    void backToSale() {
        main().changeIndex(MainPage::saleTab);
        processEventsFor(20ms);
    }

    // --- this register's steps, through its screens

    void tapProduct(std::int64_t productId) {
        backToSale();
        tapTile(productId);
    }
    void decreaseLine(std::size_t line) {
        ASSERT_NE(cart(), nullptr);
        const std::vector<CartOrderItem *> lines = cart()->lines();
        ASSERT_LT(line, lines.size());
        QTest::mouseClick(lines[line]->decreaseButton(), Qt::LeftButton);
    }
    // The cart's bin. At a table the question (the lines leave the order) is answered yes; the bill of an order
    // already closed for this register is kept, as its money is still to be taken.
    void clearCart() {
        ASSERT_NE(cart(), nullptr);
        const bool atTable = bound();
        QTest::mouseClick(cart()->clearButton(), Qt::LeftButton);
        processEventsUntil([&] { return question() || cartLines().empty(); }, 2s);
        if (ChangeDialog *asked = question())
            QTest::mouseClick(atTable ? asked->confirmButton() : asked->cancelButton(), Qt::LeftButton);
    }
    void continueFromCart() {
        ASSERT_NE(cart(), nullptr);
        QTest::mouseClick(cart()->footer()->actionButton(), Qt::LeftButton);
    }
    // The checkout's save with the amounts typed as the way says. A save the register refused leaves the checkout
    // open: the cashier goes back to the cart.
    void payAtCheckout(Way way) {
        ASSERT_TRUE(processEventsUntil([&] { return checkout() != nullptr; }));
        OrderInformation &form = *checkout()->form();
        ASSERT_TRUE(processEventsUntil([&] { return !form.isBusy() && form.amountDue() > 0; }));
        processEventsFor(50ms);
        // The card types are read after the screen shows; a save before would name none.
        ASSERT_TRUE(processEventsUntil([&] { return form.visaField()->count() > 0; }));
        const std::int64_t due = cents(form.amountDue());
        if (way == Way::card) {
            pressNamed(&form, "payment_2");
            ASSERT_TRUE(processEventsUntil([&] { return cents(form.cardField()->text().toDouble()) == due; }))
                << form.cardField()->text().toStdString();
        } else {
            // In cash: what the card part the form holds (an edited card sale's) leaves.
            const std::int64_t inCash = way == Way::cash ? due - cents(form.cardField()->text().toDouble()) : due / 2;
            type(form.cashField(), QString::number(double(inCash) / 100, 'f', 2));
            if (way == Way::split)
                type(form.cardField(), QString::number(double(due - inCash) / 100, 'f', 2));
        }
        // The cashier names the card's type where the form has none chosen.
        if (way != Way::cash && form.visaField()->currentIndex() < 0) {
            ASSERT_TRUE(chooseItem(*form.visaField(), 0));
        }
        QTest::mouseClick(form.saveButton(), Qt::LeftButton);
        ASSERT_TRUE(settleAll());
        if (OrderCalculate *left = checkout()) {
            QTest::mouseClick(left->backButton(), Qt::LeftButton);
            ASSERT_TRUE(processEventsUntil([&] { return checkout() == nullptr; }));
        }
    }
    static void pressNamed(QWidget *within, const char *name) {
        auto *button = within->findChild<QAbstractButton *>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    static void type(QLineEdit *field, const QString &text) {
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }
    void sellCart(Way way) {
        backToSale();
        continueFromCart();
        payAtCheckout(way);
    }
    QWidget *openSheet(std::int64_t tableId) {
        TablesFloorPage *tables = showFloor();
        if (!tables || !processEventsUntil(
                           [&] {
                               TableCard *card = tables->cardOf(tableId);
                               return card && card->isVisible() && card->isOccupied() && tables->runningFlows() == 0;
                           },
                           10s)) {
            ADD_FAILURE() << "table " << tableId << " is not shown taken";
            return nullptr;
        }
        QTest::mouseClick(tables->cardOf(tableId), Qt::LeftButton);
        QWidget *sheet = nullptr;
        EXPECT_TRUE(processEventsUntil([&] {
            for (QWidget *top : QApplication::topLevelWidgets())
                for (QWidget *content : top->findChildren<QWidget *>(QStringLiteral("TableActionsSheet")))
                    if (content->isVisible())
                        sheet = content;
            return sheet != nullptr;
        }));
        return sheet;
    }
    void payTable(std::int64_t tableId, Way way) {
        QWidget *sheet = openSheet(tableId);
        ASSERT_NE(sheet, nullptr);
        QTest::mouseClick(sheet->findChild<QAbstractButton *>(QStringLiteral("sheetPay")), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return checkout() != nullptr; }, 10s));
        ASSERT_TRUE(processEventsUntil([&] { return !checkout()->lineTexts().empty(); }));
        payAtCheckout(way);
        backToSale();
    }
    void takeTable(std::int64_t tableId) {
        QWidget *sheet = openSheet(tableId);
        ASSERT_NE(sheet, nullptr);
        QTest::mouseClick(sheet->findChild<QAbstractButton *>(QStringLiteral("tileEdit")), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return bound() && !cartLines().empty(); }, 10s));
        ASSERT_TRUE(settleAll());
        backToSale();
    }
    void handBack() {
        backToSale();
        continueFromCart();
        ASSERT_TRUE(processEventsUntil([&] { return !bound(); }, 20s));
        ASSERT_TRUE(settleAll());
        backToSale();
    }
    // Whether a new message was shown since the last row action: its refusal.
    bool refusedSince() {
        const QString shown = toastText(*root);
        return !shown.isEmpty() && shown != toastBefore;
    }
    // The invoices tab's row action `entry` on the newest sale.
    void newestInvoiceAction(const char *entry) {
        // The messages shown so far are dismissed, so that a refusal shows anew.
        for (QWidget *toast : root->findChildren<QWidget *>(QStringLiteral("toast")))
            if (auto *cancel = toast->findChild<QAbstractButton *>(QStringLiteral("toastCancel")))
                QTest::mouseClick(cancel, Qt::LeftButton);
        processEventsUntil([&] { return toastText(*root).isEmpty(); }, 2s);
        toastBefore = toastText(*root);
        main().changeIndex(invoicesTab);
        ASSERT_TRUE(processEventsUntil([&] { return page()->tabPage(invoicesTab) != nullptr; }));
        auto *list = qobject_cast<OrdersTablesPage *>(page()->tabPage(invoicesTab));
        ASSERT_NE(list, nullptr);
        DocumentTable &rows = *list->table();
        ASSERT_TRUE(processEventsUntil([&] { return rows.rowCount() > 0; }, 10s));
        QTest::mouseClick(rows.body()->viewport(), Qt::LeftButton, {}, rows.actionRect(0).center());
        QMenu *menu = nullptr;
        for (QMenu *open : list->findChildren<QMenu *>(QStringLiteral("rowMenu")))
            if (open->isVisible())
                menu = open;
        ASSERT_NE(menu, nullptr);
        QAction *action = menu->findChild<QAction *>(QString::fromLatin1(entry));
        ASSERT_NE(action, nullptr);
        action->trigger();
        menu->close();
        processEventsFor(20ms);
    }
    // The newest sale refunded whole, paid back in cash as far as the form takes it.
    void refundNewest() {
        newestInvoiceAction("refund_invoice");
        if (!processEventsUntil([this] { return bool(sale().state().refundSourceInvoice) || refusedSince(); }, 10s) ||
            !sale().state().refundSourceInvoice) {
            backToSale();
            return; // refused, with why
        }
        ASSERT_TRUE(settleAll());
        backToSale();
        continueFromCart();
        ASSERT_TRUE(processEventsUntil([&] { return checkout() != nullptr; }));
        QTest::mouseClick(checkout()->form()->saveButton(), Qt::LeftButton);
        ASSERT_TRUE(settleAll());
        leaveDocument();
    }
    // The newest sale edited: one more of its first line, paid in cash.
    void editNewest() {
        newestInvoiceAction("edit_invoice");
        if (!processEventsUntil([this] { return (sale().state().isEditing && !cartLines().empty()) || refusedSince(); },
                                10s) ||
            !sale().state().isEditing) {
            backToSale();
            return;
        }
        ASSERT_TRUE(settleAll());
        backToSale();
        QTest::mouseClick(cart()->lines().at(0)->increaseButton(), Qt::LeftButton);
        ASSERT_TRUE(settleAll());
        sellCart(Way::cash);
        leaveDocument();
    }
    // A refund or an edit the register would not save is let go through its checkout's banner.
    void leaveDocument() {
        if (!holdsDocument())
            return;
        backToSale();
        if (!checkout())
            continueFromCart();
        ASSERT_TRUE(processEventsUntil([&] { return checkout() != nullptr; }));
        pressNamed(checkout()->form(), "checkoutBannerAction");
        ASSERT_TRUE(processEventsUntil([this] { return !holdsDocument(); }));
        ASSERT_TRUE(settleAll());
        if (OrderCalculate *left = checkout()) {
            QTest::mouseClick(left->backButton(), Qt::LeftButton);
            ASSERT_TRUE(processEventsUntil([&] { return checkout() == nullptr; }));
        }
        if (!cartLines().empty())
            clearCart();
        ASSERT_TRUE(settleAll());
    }
    // The invoices tab's upload, to its end.
    void uploadEverything() {
        main().changeIndex(invoicesTab);
        ASSERT_TRUE(processEventsUntil([&] { return page()->tabPage(invoicesTab) != nullptr; }));
        auto *list = qobject_cast<OrdersTablesPage *>(page()->tabPage(invoicesTab));
        ASSERT_NE(list, nullptr);
        QTest::mouseClick(list->uploadButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil(
            [this] {
                return !SyncUploadCoordinator::isInProgress() &&
                       sql("SELECT COUNT(*) AS n FROM invoices WHERE isSynced = 0").front()["n"] == 0 &&
                       sql("SELECT COUNT(*) AS n FROM refunds WHERE isSynced = 0").front()["n"] == 0;
            },
            60s));
        backToSale();
    }

    // --- the other register, on the server

    std::vector<localserver::Json> serverSessions() const {
        std::vector<localserver::Json> found;
        const localserver::Json store = server.store();
        for (const auto &session : store.at("table_sessions"))
            found.push_back(session);
        return found;
    }
    std::optional<localserver::Json> openSessionOf(std::int64_t tableId) const {
        for (const localserver::Json &session : serverSessions())
            if (session.value("status", "") == "open" && session.value("table_id", std::int64_t{0}) == tableId)
                return session;
        return std::nullopt;
    }
    TableSessionItem itemOf(std::size_t product, double quantity) const {
        const Product &sold = products.at(product);
        TableSessionItem item;
        item.client_item_uuid = newId();
        item.product_id = sold.id.value_or(0);
        item.variation_id = sold.defaultVariation->id;
        item.unit_id = sold.defaultVariation->unitId;
        item.product_name = sold.name;
        item.quantity = quantity;
        item.unit_price = 5 + double(product) * 2.25;
        return item;
    }
    std::optional<TableSession> otherSession(std::int64_t sessionId) {
        auto read = runTask(waiter.getSession(sessionId));
        if (!read.ok() || !read.value->data())
            return std::nullopt;
        return *read.value->data();
    }

    // --- the ledgers

    std::string disagreements() {
        std::ostringstream found;
        const std::vector<Json> sales = sql("SELECT * FROM invoices");
        const std::vector<Json> refundRows = sql("SELECT * FROM refunds");
        const auto text = [](const Json &row, const char *key) {
            return row.contains(key) && row[key].is_string() ? row[key].get<std::string>() : std::string();
        };
        const auto amount = [](const Json &row, const char *key) {
            return row.contains(key) && row[key].is_number() ? row[key].get<double>() : 0.0;
        };

        // Every approved charge is one stored card amount and every stored card amount one approved charge; a
        // charge whose sale is not stored yet (approved, or its answer never came) is allowed while it is on record for
        // its cart.
        std::multiset<std::int64_t> charged;
        std::map<std::string, int> approvals;
        for (const PlayedTerminal::Request &request : player.requests()) {
            if (!request.approved)
                continue;
            charged.insert(request.cents);
            if (++approvals[request.reference] == 2)
                found << "card: the terminal approved two charges under " << request.reference << "\n";
        }
        std::multiset<std::int64_t> recorded;
        for (const Json &row : sales)
            if (cents(amount(row, "spanAmount")) > 0)
                recorded.insert(cents(amount(row, "spanAmount")));
        for (const CardApproval &held : CardApprovalStore(storage.preferences()).all())
            recorded.insert(cents(held.amount));
        if (charged != recorded) {
            found << "card: the terminal approved";
            for (std::int64_t c : charged)
                found << ' ' << c;
            found << " (halalas); the register records";
            for (std::int64_t c : recorded)
                found << ' ' << c;
            found << "\n";
        }

        // Every paid order is closed on the server under one invoice, this register's or the other's; an order
        // closed for this register before its money was taken is allowed while a bag of this register holds its bill.
        // An order closed under no invoice holds nothing.
        std::set<std::string> sold;
        for (const Json &row : sales)
            sold.insert(text(row, "invoiceId"));
        std::set<std::int64_t> claimed; // with a bag of lines to bill
        for (const TableOrderClaim &claim : TableOrderClaimStore(storage.preferences()).all())
            for (const BagData &bag : sale().state().bags)
                if (bag.table_close_uuid == claim.closeUuid &&
                    !bag.bag_products.value_or(std::vector<BagProductData>{}).empty())
                    claimed.insert(claim.sessionId);
        std::map<std::string, std::int64_t> closedUnder;
        for (const localserver::Json &session : serverSessions()) {
            if (session.value("status", "") != "closed")
                continue;
            const std::int64_t id = session.at("id").get<std::int64_t>();
            const localserver::Json ref = session.value("invoice_ref", localserver::Json());
            if (!ref.is_string() || ref.get<std::string>().empty()) {
                for (const auto &item : session.value("items", localserver::Json::array()))
                    if (item.value("status", "") == "active" && item.value("quantity", 0.0) > 0)
                        found << "order " << id << " is closed under no invoice with items on it\n";
                continue;
            }
            closedUnder[ref.get<std::string>()] = id;
            const int bills = int(sold.count(ref.get<std::string>())) + int(otherPaid.count(ref.get<std::string>()));
            if (bills == 0 && !claimed.count(id))
                found << "order " << id << " is closed under " << ref.get<std::string>()
                      << ", which no register stored\n";
            if (bills > 1)
                found << "order " << id << " is billed by both registers as " << ref.get<std::string>() << "\n";
        }
        for (const auto &[id, ref] : paidHere) {
            if (!sold.count(ref))
                found << "order " << id << " was paid here as " << ref << ", which is not stored\n";
            else if (!closedUnder.count(ref) || closedUnder.at(ref) != id)
                found << "order " << id << " paid here as " << ref << " is not closed under it on the server\n";
        }

        // What the server holds of each document is what the register stored and marked uploaded.
        const auto compare = [&](const char *path, const std::vector<Json> &rows, const char *key) {
            std::map<std::string, localserver::Json> held;
            const localserver::Json store = server.store();
            for (const localserver::Json &entry : localserver::uploads::stored(store, path))
                held[entry.at("document").value("ref_no", "")] = entry.at("document");
            std::set<std::string> uploaded;
            for (const Json &row : rows) {
                const std::string ref = text(row, key);
                const bool marked = row.contains("isSynced") && row["isSynced"] == 1;
                if (marked)
                    uploaded.insert(ref);
                if (!held.count(ref)) {
                    if (marked)
                        found << path << ": " << ref << " is marked uploaded and the server has not got it\n";
                    continue;
                }
                const localserver::Json &document = held.at(ref);
                for (const auto &[field, column] :
                     {std::pair{"cash_amount", "cashAmount"}, std::pair{"span_amount", "spanAmount"}})
                    if (cents(document.value(field, 0.0)) != cents(amount(row, column)))
                        found << path << ": " << ref << " " << field << " is " << document.value(field, 0.0)
                              << " on the server and " << amount(row, column) << " on the register\n";
            }
            for (const auto &[ref, document] : held)
                if (!uploaded.count(ref))
                    found << path << ": the server holds " << ref << ", which the register has not marked uploaded\n";
        };
        compare("/api/sell", sales, "invoiceId");
        compare("/api/sell-return", refundRows, "refundId");
        return found.str();
    }

    static constexpr int invoicesTab = 1;
    static constexpr std::int64_t tableCount = 3;
    PtyTerminal terminal;
    EnvironmentScope ports{bridge::portFolderVariable, tempPath()};
    // The bridge gives up on a terminal that has not answered within 3 s (70 s in a shop).
    PaymentTerminalSetupScope bridgeFolder{
        {.programFolder = QStringLiteral(TALLYRA_POS_FOLDER), .bridgeLimit = std::chrono::seconds(3)}};
    PlayedTerminal player{terminal};
    PrinterListener counter{{.name = "counter"}};
    PaymentsRepositoryImpl payments{paymentMethodsDatabase::instance()};
    FiscalYearRepositoryImpl fiscalYearRepository{http};
    FiscalYearSyncService fiscalYears{fiscalYearRepository,
                                      {FiscalYearDbDatabase::instance(), InvoicesDatabase::instance(),
                                       RefundsDatabase::instance(), ReceiptsDatabase::instance()}};
    DocumentUploadParts uploadParts() {
        return DocumentUploadParts{UploadOutcomesDatabase::instance(), fiscalYears, deviceIdSource()};
    }
    OrdersRepositoryImpl orders{http, InvoicesDatabase::instance(), [] { return QStringLiteral("en"); }, uploadParts()};
    RefundsRepositoryImpl refunds{http, RefundsDatabase::instance(), uploadParts()};
    ReceiptsRepositoryImpl receipts{http, ReceiptsDatabase::instance(), uploadParts()};
    CouponsRepositoryImpl coupons{http, connectivity, CouponDatabase::instance(), InvoicesDatabase::instance(),
                                  deviceIdSource()};
    CheckoutLink link;
    QString toastBefore;
    // The three products the walk sells, the first tiles of the sale page.
    std::vector<Product> products;
    int otherNumber = 0;
    // The numbers under which the other register paid orders, and the orders this register paid.
    std::set<std::string> otherPaid;
    std::map<std::int64_t, std::string> paidHere;
};

TEST_P(LedgerWalkTest, theLedgersAgreeAfterEveryStep) {
    const unsigned seed = GetParam();
    const unsigned stepCount = numbersFrom("TALLYRA_LEDGER_STEPS", {30}).front();
    std::mt19937 random(seed);
    const auto pick = [&random](std::size_t count) { return std::size_t(random() % count); };
    const auto pickWay = [&] { return Way(pick(3)); };
    // Most charges are approved at once; some are declined, a few approved after the register stopped waiting.
    const auto pickAnswer = [&](Way way) -> std::pair<PlayedTerminal::Answer, std::string> {
        if (way == Way::cash)
            return {PlayedTerminal::Answer::approve, ""};
        switch (pick(8)) {
        case 0:
        case 1:
            return {PlayedTerminal::Answer::decline, ", the terminal declines"};
        case 2:
            return {PlayedTerminal::Answer::approveLate, ", the terminal approves after the register gave up waiting"};
        default:
            return {PlayedTerminal::Answer::approve, ""};
        }
    };
    std::vector<std::string> steps;
    const auto walked = [&] {
        std::ostringstream text;
        text << "seed " << seed << " (TALLYRA_LEDGER_SEEDS=" << seed << "), steps:";
        for (std::size_t i = 0; i < steps.size(); ++i)
            text << "\n  " << i + 1 << ". " << steps[i];
        return text.str();
    };
    const auto productName = [&](std::size_t product) {
        return "product " + std::to_string(products[product].id.value_or(0));
    };

    QString lastToast;
    while (steps.size() < stepCount) {
        const std::size_t soldBefore = sql("SELECT _id FROM invoices").size();
        const std::size_t refundedBefore = sql("SELECT _id FROM refunds").size();
        const std::size_t askedBefore = player.requests().size();
        const bool cartEmpty = cartLines().empty();
        std::optional<std::int64_t> held;
        if (bound())
            held = table().state().session->table_id;
        std::vector<std::int64_t> free;
        std::vector<std::int64_t> others; // open and not in this register's cart
        for (std::int64_t id = 1; id <= tableCount; ++id) {
            if (!openSessionOf(id))
                free.push_back(id);
            else if (id != held)
                others.push_back(id);
        }
        const bool idle = cartEmpty && !bound() && !holdsDocument();
        // Each step's weight: the cashier's taps and sales come most often, a restart least.
        static constexpr int weights[] = {4, 2, 1, 4, 3, 2, 2, 1, 1, 2, 1, 1};
        int roll = int(pick(std::size_t(std::accumulate(std::begin(weights), std::end(weights), 0))));
        int action = 0;
        while (roll >= weights[action])
            roll -= weights[action++];
        switch (action) {
        case 0: {
            const std::size_t product = pick(products.size());
            steps.push_back("tap " + productName(product) + (bound() ? " into the table's cart" : ""));
            tapProduct(products[product].id.value_or(0));
            break;
        }
        case 1: {
            if (cartEmpty || !cart())
                continue;
            const std::size_t line = pick(cart()->lines().size());
            steps.push_back("decrease line " + std::to_string(line + 1) + " of the cart");
            decreaseLine(line);
            break;
        }
        case 2:
            if (cartEmpty)
                continue;
            steps.push_back(bound() ? "clear the table's cart" : "clear the cart");
            clearCart();
            break;
        case 3: {
            if (cartEmpty || holdsDocument())
                continue;
            if (bound()) {
                steps.push_back("hand the table back");
                handBack();
                break;
            }
            const Way way = pickWay();
            const auto [answer, told] = pickAnswer(way);
            steps.push_back(std::string("sell the cart, ") + nameOf(way) + told);
            player.answer(answer);
            sellCart(way);
            player.answer(PlayedTerminal::Answer::approve);
            break;
        }
        case 4: {
            if (!idle || others.empty())
                continue;
            const std::int64_t id = others[pick(others.size())];
            const Way way = pickWay();
            const std::size_t stored = sql("SELECT _id FROM invoices").size();
            const std::int64_t session = openSessionOf(id)->at("id").get<std::int64_t>();
            const auto [answer, told] = pickAnswer(way);
            steps.push_back("pay table " + std::to_string(id) + " from the floor, " + nameOf(way) + told);
            player.answer(answer);
            payTable(id, way);
            player.answer(PlayedTerminal::Answer::approve);
            const std::vector<Json> now = sql("SELECT invoiceId FROM invoices ORDER BY _id");
            if (now.size() == stored + 1)
                paidHere[session] = now.back()["invoiceId"].get<std::string>();
            break;
        }
        case 5: {
            if (!idle || others.empty())
                continue;
            const std::int64_t id = others[pick(others.size())];
            steps.push_back("take table " + std::to_string(id) + " into the cart");
            takeTable(id);
            break;
        }
        case 6: {
            if (free.empty())
                continue;
            const std::int64_t id = free[pick(free.size())];
            const std::size_t product = pick(products.size());
            const double quantity = double(1 + pick(2));
            steps.push_back("the other register opens table " + std::to_string(id) + " with " +
                            std::to_string(int(quantity)) + " x " + productName(product));
            auto opened = runTask(waiter.openTable(newId(), id));
            ASSERT_TRUE(opened.ok() && opened.value->data()) << walked();
            const TableSession session = *opened.value->data();
            runTask(waiter.addItems(session.version, {itemOf(product, quantity)}, session.id));
            break;
        }
        case 7: {
            if (others.empty())
                continue;
            const std::int64_t id = others[pick(others.size())];
            const std::size_t product = pick(products.size());
            steps.push_back("the other register adds " + productName(product) + " to table " + std::to_string(id));
            if (const auto session = otherSession(openSessionOf(id)->at("id").get<std::int64_t>()))
                runTask(waiter.addItems(session->version, {itemOf(product, 1)}, session->id));
            break;
        }
        case 8: {
            if (others.empty())
                continue;
            const std::int64_t id = others[pick(others.size())];
            const std::string ref = "INV-2-" + std::to_string(++otherNumber);
            steps.push_back("the other register pays table " + std::to_string(id) + " as " + ref);
            if (const auto session = otherSession(openSessionOf(id)->at("id").get<std::int64_t>())) {
                auto closed =
                    runTask(waiter.closeSession(newId(), session->version, session->id, QString::fromStdString(ref)));
                if (closed.ok() && closed.value->data() && !closed.value->data()->isOpen())
                    otherPaid.insert(ref);
            }
            break;
        }
        case 9: {
            if (!idle || sql("SELECT _id FROM invoices").empty())
                continue;
            if (pick(2) == 0) {
                steps.push_back("refund the newest sale from the invoices list");
                refundNewest();
            } else {
                steps.push_back("edit the newest sale from the invoices list: one more of its first line");
                editNewest();
            }
            break;
        }
        case 10:
            if (!idle)
                continue;
            steps.push_back("upload from the invoices list");
            uploadEverything();
            break;
        case 11:
            steps.push_back("restart this register");
            restartRegister();
            break;
        }
        if (HasFailure()) {
            ADD_FAILURE() << walked();
            return;
        }
        ASSERT_TRUE(settleAll()) << "the register is still busy\n" << walked();
        ASSERT_TRUE(processEventsUntil([&] { return !player.answering(); }, 10s)) << walked();
        // What the step left, for the reader of a failed walk.
        const std::size_t sold = sql("SELECT _id FROM invoices").size();
        const std::size_t refunded = sql("SELECT _id FROM refunds").size();
        const std::size_t asked = player.requests().size();
        if (sold != soldBefore || refunded != refundedBefore || asked != askedBefore) {
            steps.back() += " -> " + std::to_string(sold) + " sales, " + std::to_string(refunded) + " refunds, " +
                            std::to_string(asked) + " terminal requests";
        } else if (const QString said = toastText(*root); !said.isEmpty() && said != lastToast) {
            steps.back() += " -> \"" + said.toStdString() + "\"";
        }
        lastToast = toastText(*root);
        if (std::getenv("TALLYRA_LEDGER_SHOW")) {
            std::size_t filled = 0;
            for (const BagData &bag : sale().state().bags)
                filled += bag.bag_products.value_or(std::vector<BagProductData>{}).empty() ? 0 : 1;
            steps.back() += " [bags with lines: " + std::to_string(filled) + ", selected " +
                            std::to_string(sale().state().selectedBagIndex) + ", claims " +
                            std::to_string(TableOrderClaimStore(storage.preferences()).all().size()) + "]";
        }
        const std::string wrong = disagreements();
        ASSERT_TRUE(wrong.empty()) << wrong << walked();
    }
    if (std::getenv("TALLYRA_LEDGER_SHOW"))
        std::cout << walked() << "\n"
                  << player.requests().size() << " requests to the terminal, " << sql("SELECT _id FROM invoices").size()
                  << " sales, " << sql("SELECT _id FROM refunds").size() << " refunds, " << otherPaid.size()
                  << " orders paid on the other register\n";
}

INSTANTIATE_TEST_SUITE_P(Seeds, LedgerWalkTest, ::testing::ValuesIn(numbersFrom("TALLYRA_LEDGER_SEEDS", {1, 2, 3, 41})),
                         [](const ::testing::TestParamInfo<unsigned> &seed) {
                             return "seed" + std::to_string(seed.param);
                         });

} // namespace
