// Seeded walks of what a cashier and a waiter do over two registers on one local server, a card terminal on a
// pseudo-terminal and loopback printers: this register sells walk-ins in cash, by card and split from several carts,
// takes and hands back table orders, pays tables, clears and closes its carts, refunds, edits and uploads, and is
// stopped now and then in the middle of a step; the other register opens tables, changes their orders and pays some
// of them, also while this register pays the same order; the terminal approves, declines, answers late, during the
// next charge or never. After every step the ledgers must agree: each approved charge is one stored card amount or a
// charge a cart with lines holds; each paid order is closed on the server under its one invoice, which bills that
// table's items; the carts, sales and orders hold what was rung up; the kitchen was told of what each order and sale
// bills; and what the server received is what the register stored and marked uploaded, or still holds from edits and
// deletes while no answer has told it the document's fate. The server answers the uploads in each of its styles, now
// and then loses or spoils an answer after storing, and refuses documents by name for some steps. A walk prints its
// seed and each step as it takes it.
//
// Hand runs: TALLYRA_LEDGER_SEEDS="4,5,6" or "100-199" and TALLYRA_LEDGER_STEPS=60 change the walks;
// TALLYRA_LEDGER_SHOW=1 prints each walk and what it left.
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
#include "core/storage/localization.h"
#include "core/storage/table_order_claim_store.h"
#include "local_server/uploads.h"
#include "presentation/components/back_nav_button.h"
#include "presentation/components/dropdown_field.h"
#include "presentation/components/login_button.h"
#include "presentation/pages/main/card_terminal_test.h"
#include "presentation/pages/main/keyboard_pos_page.h"
#include "presentation/pages/main/widgets/checkout/order_calculate.h"
#include "presentation/pages/main/widgets/checkout/order_information.h"
#include "presentation/pages/main/widgets/keyboard_cart_table.h"
#include "presentation/pages/main/widgets/order_detail/generate_check_page.h"
#include "presentation/pages/main/widgets/orders_table/document_list_controls.h"
#include "presentation/pages/main/widgets/orders_table/invoice_table_layout.h"
#include "presentation/pages/main/widgets/orders_table/orders_tables_page.h"
#include "presentation/pages/main/widgets/orders_table/receipts/add_receipt_dialog.h"
#include "presentation/pages/main/widgets/orders_table/receipts/receipts_list_view.h"
#include "presentation/pages/main/widgets/printers/payment_terminal_settings_card.h"
#include "presentation/pages/main/widgets/printers/payment_terminal_settings_notifier.h"
#include "presentation/pages/main/widgets/printers/printers_page.h"
#include "presentation/pages/main/widgets/right_side/cart_order_item.h"
#include "presentation/pages/main/widgets/right_side/cart_summary_footer.h"
#include "presentation/pages/main/widgets/right_side/custom_dropdown.h"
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

#include "support/forwarding_orders.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoroTimer>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QUuid>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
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

namespace {

std::vector<unsigned> numbersFrom(const char *variable, std::vector<unsigned> otherwise) {
    const char *text = std::getenv(variable);
    if (!text || !*text)
        return otherwise;
    // "4,5,6" or a range "100-199", or both.
    std::vector<unsigned> numbers;
    std::stringstream list(text);
    for (std::string item; std::getline(list, item, ',');) {
        if (item.empty())
            continue;
        const std::size_t dash = item.find('-');
        const unsigned first = static_cast<unsigned>(std::stoul(item.substr(0, dash)));
        const unsigned last =
            dash == std::string::npos ? first : static_cast<unsigned>(std::stoul(item.substr(dash + 1)));
        for (unsigned number = first; number <= last; ++number)
            numbers.push_back(number);
    }
    return numbers.empty() ? otherwise : numbers;
}

// The reference a terminal request carries for a document number: its last sixteen digits, padded with zeros.
std::string terminalReference(const std::string &number) {
    std::string digits;
    for (const char c : number)
        if (c >= '0' && c <= '9')
            digits += c;
    if (digits.empty())
        digits = "1";
    if (digits.size() > 16)
        digits = digits.substr(digits.size() - 16);
    return std::string(16 - digits.size(), '0') + digits;
}

std::int64_t cents(double amount) {
    return std::llround(amount * 100);
}

// Quantities by product id.
struct Goods : std::map<std::int64_t, double> {
    Goods &operator+=(const Goods &other) {
        for (const auto &[product, quantity] : other)
            (*this)[product] += quantity;
        return *this;
    }
    Goods operator-(const Goods &other) const {
        Goods difference = *this;
        for (const auto &[product, quantity] : other)
            difference[product] -= quantity;
        return difference;
    }
    bool sameAs(const Goods &other) const {
        for (const Goods *side : {this, &other})
            for (const auto &[product, quantity] : *side) {
                const auto mine = find(product);
                const auto theirs = other.find(product);
                if (std::llround(((mine == end()) ? 0.0 : mine->second) * 1000) !=
                    std::llround(((theirs == other.end()) ? 0.0 : theirs->second) * 1000))
                    return false;
            }
        return true;
    }
    std::string text() const {
        std::ostringstream out;
        for (const auto &[product, quantity] : *this)
            if (std::llround(quantity * 1000) != 0)
                out << " " << quantity << " x " << product;
        return out.str().empty() ? " nothing" : out.str();
    }
};

Goods goodsOf(const std::vector<BagProductData> &lines) {
    Goods goods;
    for (const BagProductData &line : lines)
        if (line.productId)
            goods[*line.productId] += line.quantity.value_or(0);
    return goods;
}

enum class Way { cash, card, split };
const char *nameOf(Way way) {
    return way == Way::cash ? "cash" : way == Way::card ? "card" : "split";
}

// The cart's store of sales, which the road of a stop between a sale's saving mark and its store holds at the next
// save: before the sale reaches the database, or once it is stored and before the cart hears so. It is let go only
// after the stop; a sale held before its store is then never stored, as with a register stopped dead there.
class HeldSaleStore final : public ForwardingOrders {
public:
    using ForwardingOrders::ForwardingOrders;
    enum class Hold { none, beforeTheStore, afterTheStore };

    void holdNext(Hold hold) { m_next = hold; }
    bool held() const { return m_held; }
    // The held save ends; the cart that waited on it is gone.
    void letGo() {
        m_next = Hold::none;
        m_letGo = true;
        processEventsUntil([this] { return !m_held; });
    }
    // A walk that failed while a save was held does not leave it waiting on a store that is gone.
    ~HeldSaleStore() override {
        if (m_held)
            letGo();
    }

    QCoro::Task<ApiResult<SavedOrder>> createOrder(Invoice invoice, StockEffect stock) override {
        const Hold hold = std::exchange(m_next, Hold::none);
        std::optional<ApiResult<SavedOrder>> saved;
        if (hold != Hold::beforeTheStore) {
            auto saving = inner().createOrder(std::move(invoice), stock);
            saved = co_await std::move(saving);
        }
        if (hold == Hold::none)
            co_return std::move(*saved);
        m_letGo = false;
        m_held = true;
        while (!m_letGo) {
            auto pausing = QCoro::sleepFor(5ms);
            co_await std::move(pausing);
        }
        m_held = false;
        co_return saved ? std::move(*saved) : ApiResult<SavedOrder>::failure(NetworkExceptions::requestCancelled());
    }

private:
    Hold m_next = Hold::none;
    bool m_held = false;
    bool m_letGo = false;
};

// The table register (tables tab, kitchen printer on a loopback port, the waiter's register on the same server) with
// its checkout, its invoices tab, a counter printer, and the card terminal on a pseudo-terminal behind the real bridge.
class LedgerWalkTest : public TableRegisterTest,
                       protected CardTerminalOnPty,
                       public ::testing::WithParamInterface<unsigned> {
protected:
    // The bridge gives up on a terminal that has not answered within 3 s (70 s in a shop).
    LedgerWalkTest()
        : CardTerminalOnPty(std::chrono::seconds(3)) {}
    void SetUp() override {
        rights = Permission{};
        rights->canEditInvoice = 1;
        rights->canDeleteInvoice = 1;
        rights->canDiscountProduct = 1;
        rights->canDiscountInvoice = 1;
        link.purchase = chargeOnTerminal;
        ASSERT_NO_FATAL_FAILURE(TableRegisterTest::SetUp());
        // The kitchen prints kitchen tickets only; receipts go to the counter.
        sql("UPDATE printers SET isDefault = 0");
        storePrinter(printer(QStringLiteral("network"), counter.address(), 1));
        storePaymentMethods();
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
        PrintServiceHooks told = hooks();
        told.kitchenTicketMade = [this](const KitchenTicketMade &made) { kitchenTickets.push_back(made); };
        setPrintHooks(std::move(told));
        openRegister();
        // The shop linked its kitchen printer to the main categories after the first start, and starts again: every
        // product the register holds names that printer from the first step on.
        restartRegister();
        ASSERT_EQ(storage.getSettingsList().value_or(Setting{}).paymentTerminalEnabled.value_or(0), 1);
        const SharedItemList<Product> &shown = main().state().filteredProducts;
        ASSERT_GE(shown.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i)
            products.push_back(shown[i]);
        // The server refuses the documents the walk names, for a reason it checks before their numbers.
        server.setDocumentCheck([refused = refusals](const std::string &path, const localserver::Json &document,
                                                     std::size_t) -> std::optional<std::string> {
            const localserver::Json ref =
                document.is_object() ? document.value(numberKeyOf(path), localserver::Json()) : localserver::Json();
            const std::lock_guard lock(refused->mutex);
            if (ref.is_string() && refused->documents.count({path, ref.get<std::string>()}))
                return std::string(refusalReason);
            return std::nullopt;
        });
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
                storage, RightSideNotifier::Repositories{&users, &payments, &heldSales, &coupons});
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
                if (index == receiptsTab)
                    return new ReceiptsListView(screens);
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
    // a question answered yes, a preview closed; asked whether a charge whose answer never came was approved, the
    // cashier reads the terminal's slip.
    void answerWhatIsAsked() {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (!top->isVisible())
                continue;
            // A save refused while another cart's charge has no known outcome, while the terminal may still answer
            // a charge taken off, or a "charge again" refused while the terminal may still answer the first
            // request: taken note of like any alert; none may send the terminal anything.
            for (const char *name : {"cardChargePendingAlert", "cardChargeQuietAlert", "cardChargeAgainQuietAlert"})
                for (QWidget *refusal : top->findChildren<QWidget *>(QString::fromLatin1(name)))
                    if (refusal->isVisible() && !refusedAsPending.count(refusal)) {
                        refusedAsPending.insert(refusal);
                        ++pendingRefusals;
                        refusedWhilePending = true;
                    }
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
        for (QWidget *top : QApplication::topLevelWidgets())
            for (QWidget *alert : top->findChildren<QWidget *>(QStringLiteral("cardChargeInterruptedAlert")))
                if (alert->isVisible()) {
                    if (approvedOnTheSlip(*alert))
                        pressNamed(alert, "yesButton");
                    else
                        answerNotApproved(*alert);
                }
    }
    // What the terminal did with the charge the question names (its reference is in the text): the newest request
    // under it. A charge the terminal never read was not approved.
    bool approvedOnTheSlip(QWidget &alert) {
        QString text;
        for (QLabel *label : alert.findChildren<QLabel *>())
            text += label->text();
        std::optional<PlayedTerminal::Outcome> outcome;
        for (const PlayedTerminal::Request &request : player.requests()) {
            const std::size_t digits = request.reference.find_first_not_of('0');
            if (digits != std::string::npos && text.contains(QString::fromStdString(request.reference.substr(digits))))
                outcome = request.outcome;
        }
        return outcome == PlayedTerminal::Outcome::approved;
    }
    // The cashier says the charge was not approved: the sale is charged again, or, now and then, the charge is
    // taken off the record and the cart paid another way.
    void answerNotApproved(QWidget &alert) {
        ++notApprovedAnswers;
        if (std::exchange(chargeAgainNext, false) || (!std::exchange(takeOffNext, false) && choices() % 2 == 0)) {
            pressNamed(&alert, "noButton");
            return;
        }
        if (const std::optional<CardApproval> asked = heldCharge())
            takenOff[asked->reference] = player.requests().size();
        tookOtherPayment = true;
        ++otherPaymentAnswers;
        pressNamed(&alert, "otherPaymentButton");
    }
    // Until the register is idle again: no save running, no flow on the floor or the table, nothing asked, no
    // ticket on its way to a printer, for a few turns of the event loop in a row.
    bool settleAll(std::chrono::milliseconds limit = 30s) {
        int quiet = 0;
        const bool idle = processEventsUntil(
            [&] {
                answerWhatIsAsked();
                OrderCalculate *screen = checkout();
                TablesFloorPage *tables = floor();
                const bool still = !sale().state().isOrderLoading && (!screen || !screen->form()->isBusy()) &&
                                   (!tables || tables->runningFlows() == 0) && table().settled() && !question() &&
                                   PrintService::activePrintJobs() == 0;
                quiet = still ? quiet + 1 : 0;
                return quiet >= 5;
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

    // A tap takes its line after the register's own checks: the step ends once the cart shows it or a message
    // says why not.
    void tapProduct(std::int64_t productId) {
        backToSale();
        const std::vector<BagProductData> before = cartLines();
        const QString said = toastText(*root);
        tapTile(productId);
        processEventsUntil([&] { return cartLines() != before || toastText(*root) != said || question(); }, 3s);
    }
    void decreaseLine(std::size_t line) {
        backToSale();
        ASSERT_NE(cart(), nullptr);
        const std::vector<CartOrderItem *> lines = cart()->lines();
        ASSERT_LT(line, lines.size());
        const std::vector<BagProductData> before = cartLines();
        const QString said = toastText(*root);
        QTest::mouseClick(lines[line]->decreaseButton(), Qt::LeftButton);
        processEventsUntil([&] { return cartLines() != before || toastText(*root) != said || question(); }, 3s);
    }
    // The cart's bin. At a table the question (the lines leave the order) is answered yes; the bill of an order
    // already closed for this register is kept, as its money is still to be taken.
    void clearCart(std::optional<std::int64_t> tapMeanwhile = std::nullopt) {
        backToSale();
        ASSERT_NE(cart(), nullptr);
        const BagData *selected = sale().state().selectedBag();
        // At a table, or with the bill of an order closed for this register, the cashier confirms.
        const bool wasBound = bound();
        const bool atTable = wasBound || (selected && selected->table_session_id);
        QTest::mouseClick(cart()->clearButton(), Qt::LeftButton);
        processEventsUntil([&] { return question() || cartLines().empty(); }, 2s);
        if (ChangeDialog *asked = question())
            QTest::mouseClick(atTable ? asked->confirmButton() : asked->cancelButton(), Qt::LeftButton);
        if (tapMeanwhile)
            tapTile(*tapMeanwhile);
        // An emptied order goes back to its table by itself: the next step comes after the floor shows, or after
        // the order kept a line the cart shows again.
        if (wasBound)
            processEventsUntil(
                [&] { return (!bound() && main().state().selectIndex == MainPage::tablesTab) || !cartLines().empty(); },
                20s);
    }
    void continueFromCart() {
        ASSERT_NE(cart(), nullptr);
        QTest::mouseClick(cart()->footer()->actionButton(), Qt::LeftButton);
    }
    // The checkout's save with the amounts typed as the way says. A save the register refused leaves the checkout
    // open: the cashier goes back to the cart.
    void payAtCheckout(Way way, std::optional<std::chrono::milliseconds> stopAfter = std::nullopt,
                       const std::function<bool()> &stopWhen = {}) {
        ASSERT_TRUE(processEventsUntil([&] { return checkout() != nullptr; }));
        OrderInformation &form = *checkout()->form();
        ASSERT_TRUE(processEventsUntil([&] { return !form.isBusy() && form.amountDue() > 0; }));
        processEventsFor(50ms);
        // The card types are read after the screen shows; a save before would name none.
        ASSERT_TRUE(processEventsUntil([&] { return form.visaField()->count() > 0; }));
        const std::int64_t due = cents(form.amountDue());
        if (const std::optional<CardApproval> held = heldCharge()) {
            // The cart holds a card charge: it sells for that card amount, the rest in cash.
            const std::int64_t card = cents(held->amount);
            type(form.cashField(), QString::number(double(std::max<std::int64_t>(due - card, 0)) / 100, 'f', 2));
            type(form.cardField(), QString::number(double(card) / 100, 'f', 2));
            way = Way::split;
        } else if (way == Way::card) {
            pressNamed(&form, "payment_2");
            ASSERT_TRUE(processEventsUntil([&] { return cents(form.cardField()->text().toDouble()) == due; }))
                << form.cardField()->text().toStdString();
        } else {
            // The cart may keep card as its way (a charge taken off leaves it so): the cashier chooses cash.
            if (way == Way::cash && allInCash) {
                pressNamed(&form, "payment_1");
                ASSERT_TRUE(processEventsUntil([&] { return cents(form.cardField()->text().toDouble()) == 0; }))
                    << form.cardField()->text().toStdString();
            }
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
        const std::size_t askedAtSave = player.requests().size();
        refusedWhilePending = false;
        QTest::mouseClick(form.saveButton(), Qt::LeftButton);
        if (whileTerminalHolds) {
            const std::function<void()> meanwhile = std::exchange(whileTerminalHolds, nullptr);
            if (processEventsUntil([&] { return player.holding(); }, 10s))
                meanwhile();
        }
        if (stopAfter) {
            processEventsFor(*stopAfter);
            return; // the register is stopped here
        }
        if (stopWhen) {
            processEventsUntil(stopWhen, 10s);
            return; // the register is stopped here
        }
        ASSERT_TRUE(settleAll());
        if (std::exchange(refusedWhilePending, false) && player.requests().size() != askedAtSave)
            sentWhileRefused << "card: a save refused while another cart's charge has no known outcome sent "
                             << player.requests().size() - askedAtSave << " terminal requests\n";
        if (std::exchange(tookOtherPayment, false)) {
            ASSERT_NO_FATAL_FAILURE(payAnotherWay());
            return;
        }
        if (OrderCalculate *left = checkout()) {
            QTest::mouseClick(left->backButton(), Qt::LeftButton);
            ASSERT_TRUE(processEventsUntil([&] { return checkout() == nullptr; }));
        }
    }
    // After "Not approved: take another payment" the cart is free: it is paid in cash, split with another card
    // amount, or cleared.
    void payAnotherWay() {
        if (const std::function<void()> then = std::exchange(whenTakenOff, nullptr))
            then();
        player.answer(PlayedTerminal::Answer::approve);
        const unsigned road = choices() % 3;
        if (road < 2) {
            roadNote += road == 0 ? "; the charge taken off, paid in cash" : "; the charge taken off, paid split";
            if (!checkout()) {
                backToSale();
                continueFromCart();
            }
            if (road == 0)
                type(checkout()->form()->cardField(), QStringLiteral("0"));
            payAtCheckout(road == 0 ? Way::cash : Way::split);
            return;
        }
        roadNote += "; the charge taken off, the cart cleared";
        if (OrderCalculate *left = checkout()) {
            QTest::mouseClick(left->backButton(), Qt::LeftButton);
            ASSERT_TRUE(processEventsUntil([&] { return checkout() == nullptr; }));
        }
        const Goods before = cartGoods();
        clearCart();
        ASSERT_TRUE(settleAll());
        rung += cartGoods() - before;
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
    void sellCart(Way way, std::optional<std::chrono::milliseconds> stopAfter = std::nullopt,
                  const std::function<bool()> &stopWhen = {}) {
        backToSale();
        continueFromCart();
        payAtCheckout(way, stopAfter, stopWhen);
    }
    // The card charge the selected cart holds, which its sale must record.
    std::optional<CardApproval> heldCharge() {
        const BagData *bag = sale().state().selectedBag();
        if (!bag || !bag->card_charge_ref)
            return std::nullopt;
        return CardApprovalStore(storage.preferences()).ofReference(*bag->card_charge_ref);
    }
    // The cart strip: another cart, a cart chosen by its tab, a cart closed by its tab's cross.
    void addCart() {
        backToSale();
        const int before = panel().bagTabCount();
        QTest::mouseClick(panel().addBagButton(), Qt::LeftButton);
        if (processEventsUntil([&] { return panel().bagTabCount() > before; }, 2s))
            selectCart(panel().bagTabCount() - 1);
    }
    void selectCart(int position) {
        backToSale();
        if (QAbstractButton *tab = panel().bagTab(position))
            QTest::mouseClick(tab, Qt::LeftButton);
    }
    void closeCart(int position) {
        backToSale();
        if (QAbstractButton *cross = panel().bagTabClose(position))
            QTest::mouseClick(cross, Qt::LeftButton);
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
    // The table's bill paid from the floor. `meanwhile` runs once the checkout shows the bill, before the save:
    // the other register's change or payment of the same order.
    void payTable(std::int64_t tableId, Way way, const std::function<void()> &meanwhile = {},
                  std::optional<std::chrono::milliseconds> stopAfter = std::nullopt) {
        QWidget *sheet = openSheet(tableId);
        ASSERT_NE(sheet, nullptr);
        QTest::mouseClick(sheet->findChild<QAbstractButton *>(QStringLiteral("sheetPay")), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return checkout() != nullptr; }, 10s));
        ASSERT_TRUE(processEventsUntil([&] { return !checkout()->lineTexts().empty(); }));
        if (meanwhile)
            meanwhile();
        payAtCheckout(way, stopAfter);
        if (stopAfter)
            return;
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
    void handBack(std::optional<std::chrono::milliseconds> stopAfter = std::nullopt) {
        backToSale();
        continueFromCart();
        if (stopAfter) {
            processEventsFor(*stopAfter);
            return;
        }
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
        ASSERT_NO_FATAL_FAILURE(chooseRowMenuEntry(invoicesTab, 0, entry));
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
    // A line discount of `percent` on the first line of the cart, through the line's discount button.
    void discountFirstLine(int percent) {
        backToSale();
        ASSERT_NE(cart(), nullptr);
        ASSERT_FALSE(cart()->lines().empty());
        QTest::mouseClick(cart()->lines().at(0)->discountButton(), Qt::LeftButton);
        QWidget *dialog = nullptr;
        ASSERT_TRUE(processEventsUntil([&] {
            for (QWidget *top : QApplication::topLevelWidgets())
                for (QWidget *shown : top->findChildren<QWidget *>(QStringLiteral("DiscountDialog")))
                    if (shown->isVisible())
                        dialog = shown;
            return dialog != nullptr;
        }));
        pressNamed(dialog, "discountTypePercent");
        type(dialog->findChild<QLineEdit *>(QStringLiteral("discountField")), QString::number(percent));
        pressNamed(dialog, "discountApply");
        ASSERT_TRUE(settleAll());
    }
    // The money a stored sale gives off (its lines' prices include the tax), and what its lines cost before.
    static std::pair<double, double> discountAndGross(std::int64_t localId) {
        double gross = 0;
        for (const Json &line : sql("SELECT price, quantity FROM invoice_details WHERE invoiceId = ?", {localId}))
            gross += line["price"].get<double>() * line["quantity"].get<double>();
        const double total = sql("SELECT total FROM invoices WHERE _id = ?", {localId}).front()["total"].get<double>();
        return {gross - total, gross};
    }
    // The newest sale edited: `more` more of its first line (fewer when negative), paid in cash. An edit that is saved
    // gives no more discount beyond what the sale already gave than the editor's limit allows of what it adds, and one
    // that only takes away gives no more than the sale did.
    void editNewest(int more = 1) {
        newestInvoiceAction("edit_invoice");
        if (!processEventsUntil([this] { return (sale().state().isEditing && !cartLines().empty()) || refusedSince(); },
                                10s) ||
            !sale().state().isEditing) {
            backToSale();
            return;
        }
        ASSERT_TRUE(settleAll());
        backToSale();
        const std::int64_t edited = sale().state().editingInvoice ? sale().state().editingInvoice->id.value_or(0) : 0;
        const Json editsBefore = sql("SELECT editCount FROM invoices WHERE _id = ?", {edited}).front()["editCount"];
        ASSERT_NE(cart(), nullptr);
        ASSERT_FALSE(cart()->lines().empty());
        const Goods before = goodsOf(cartLines());
        const auto [discountBefore, grossBefore] = discountAndGross(edited);
        for (int i = 0; i < std::abs(more); ++i) {
            const std::vector<BagProductData> shown = cartLines();
            const QString said = toastText(*root);
            CartOrderItem &line = *cart()->lines().at(0);
            QTest::mouseClick(more > 0 ? line.increaseButton() : line.decreaseButton(), Qt::LeftButton);
            processEventsUntil([&] { return cartLines() != shown || toastText(*root) != said; }, 3s);
            ASSERT_TRUE(settleAll());
        }
        const Goods added = goodsOf(cartLines()) - before;
        sellCart(Way::cash);
        leaveDocument();
        // What the edit rang up counts once it is saved.
        if (sql("SELECT editCount FROM invoices WHERE _id = ?", {edited}).front()["editCount"] == editsBefore)
            return;
        roadNote += "; the edit saved";
        rung += added;
        const auto [discountAfter, grossAfter] = discountAndGross(edited);
        const double limit = rights && rights->allowedDiscountPercent ? *rights->allowedDiscountPercent : 100;
        // What it gives beyond the sale is held to the limit of the lines as edited, as the register holds a new
        // sale's discounts; the walk's edits change one line.
        (void)grossBefore;
        if (more < 0 && cents(discountAfter) > cents(discountBefore) + 1)
            editsPastTheLimit << "discount: an edit of sale " << edited << " that took lines away gives "
                              << discountAfter << " off where the sale gave " << discountBefore << "\n";
        if (cents(discountAfter - discountBefore) > cents(grossAfter * limit / 100) + 1)
            editsPastTheLimit << "discount: an edit of sale " << edited << " by a user whose limit is " << limit
                              << " % gave " << discountAfter - discountBefore << " more off on a sale of " << grossAfter
                              << " as edited\n";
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
    // The invoices tab's upload, to its end. The server answers in the style whose turn it is; now and then it
    // loses or spoils its answer after storing, or starts refusing some of the waiting documents by name, before
    // the upload or once it is over. The cashier then presses again until every document the server does not refuse
    // is marked uploaded.
    void uploadEverything() {
        const Spoilt spoilt = serverDraws() % 4 == 0 ? Spoilt(1 + serverDraws() % 3) : Spoilt::none;
        const bool refuses = !refusing() && serverDraws() % 5 == 0;
        const bool refusesFirst = serverDraws() % 2 == 0;
        const int refusalSteps = 1 + int(serverDraws() % 3);
        if (refuses && refusesFirst)
            refuseByName(waitingDocuments(), refusalSteps);
        std::optional<localserver::UploadAnswer> style;
        if (spoilt == Spoilt::none) {
            style = nextStyle();
            roadNote += "; the server answers " + textOf(*style);
        } else {
            spoilUploads(spoilt);
            roadNote += "; the server stores what it is sent and " + textOf(spoilt);
        }
        ASSERT_NO_FATAL_FAILURE(pressUpload(style));
        server.clearFailures();
        if (refuses && !refusesFirst)
            refuseByName(waitingDocuments(), refusalSteps);
        ASSERT_NO_FATAL_FAILURE(uploadTheRest());
    }
    // The invoices tab's upload button pressed with the server answering in `style`, to the upload's end.
    // Without a style the server answers as it did last (a rule of the walk's own answers instead).
    void pressUpload(std::optional<localserver::UploadAnswer> style) {
        if (style) {
            server.setUploadAnswer(*style);
            ++uploadsAnswered[*style];
        }
        main().changeIndex(invoicesTab);
        ASSERT_TRUE(processEventsUntil([&] { return page()->tabPage(invoicesTab) != nullptr; }));
        auto *list = qobject_cast<OrdersTablesPage *>(page()->tabPage(invoicesTab));
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(processEventsUntil(
            [&] { return !SyncUploadCoordinator::isInProgress() && !list->uploadButton()->isBusy(); }, 60s));
        QTest::mouseClick(list->uploadButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([] { return !SyncUploadCoordinator::isInProgress(); }, 60s));
        backToSale();
    }
    // Presses again until every document the server does not refuse is marked uploaded, the server answering in the
    // styles in turn: whatever an earlier answer left unsettled, the next answer that names it settles.
    void uploadTheRest() {
        int presses = 0;
        for (; presses < 5 && !unrefusedWaiting().empty(); ++presses)
            ASSERT_NO_FATAL_FAILURE(pressUpload(nextStyle()));
        const std::vector<WaitingDocument> left = unrefusedWaiting();
        if (left.empty())
            return;
        roadsFound << "upload: after " << presses << " more uploads, the server refusing none of them,";
        for (const WaitingDocument &document : left)
            roadsFound << " " << document.path << " " << document.ref;
        roadsFound << " still wait\n";
    }

    // --- how the server answers the uploads

    // What the server makes of its answer to an upload after storing what it was sent.
    enum class Spoilt { none, lost, serverError, htmlPage, unnamed };
    static std::string textOf(Spoilt spoilt) {
        switch (spoilt) {
        case Spoilt::none:
            break;
        case Spoilt::lost:
            return "its answer never comes";
        case Spoilt::serverError:
            return "it answers 500";
        case Spoilt::htmlPage:
            return "it answers 200 with an HTML page";
        case Spoilt::unnamed:
            return "it answers \"sent\", naming no document";
        }
        return "it answers";
    }
    static std::string textOf(localserver::UploadAnswer style) {
        switch (style) {
        case localserver::UploadAnswer::results:
            return "with a result per document";
        case localserver::UploadAnswer::savedIds:
            return "with the saved numbers and the refusals by place";
        case localserver::UploadAnswer::batchMessage:
            break;
        }
        return "\"sent\", naming no document";
    }
    // The server's styles in turn, from a point the walk draws: three uploads see all three.
    localserver::UploadAnswer nextStyle() {
        static constexpr localserver::UploadAnswer styles[] = {localserver::UploadAnswer::results,
                                                               localserver::UploadAnswer::savedIds,
                                                               localserver::UploadAnswer::batchMessage};
        return styles[styleTurn++ % std::size(styles)];
    }
    // Every upload request is handled (what it sends is stored) and then answered as `spoilt` says.
    void spoilUploads(Spoilt spoilt) {
        if (spoilt == Spoilt::none || spoilt == Spoilt::unnamed)
            return;
        ++answersSpoilt;
        localserver::FailureRule rule;
        rule.path = "/api/sell*";
        rule.afterHandling = true;
        if (spoilt == Spoilt::lost) {
            rule.dropConnection = true;
        } else if (spoilt == Spoilt::htmlPage) {
            rule.status = 200;
            rule.rawBody = "<!DOCTYPE html><html><head><title>Maintenance</title></head>"
                           "<body><h1>We will be back soon.</h1></body></html>";
            rule.contentType = "text/html";
        }
        server.failWith(rule);
    }
    static const char *numberKeyOf(const std::string &path) {
        return path == "/api/sell-payment" ? "api_ref_no" : "ref_no";
    }
    // A document the register has not marked uploaded, by its upload path and number.
    struct WaitingDocument {
        std::string path;
        std::string ref;
    };
    static std::vector<WaitingDocument> waitingDocuments() {
        std::vector<WaitingDocument> waiting;
        for (const auto &[path, query] :
             {std::pair{"/api/sell", "SELECT invoiceId AS ref FROM invoices WHERE COALESCE(isSynced, 0) = 0"},
              std::pair{"/api/sell-return", "SELECT refundId AS ref FROM refunds WHERE COALESCE(isSynced, 0) = 0"},
              std::pair{"/api/sell-payment", "SELECT receiptId AS ref FROM receipts WHERE COALESCE(isSynced, 0) = 0"}})
            for (const Json &row : sql(query))
                if (row["ref"].is_string())
                    waiting.push_back({path, row["ref"].get<std::string>()});
        return waiting;
    }
    bool refusedByName(const WaitingDocument &document) const {
        const std::lock_guard lock(refusals->mutex);
        return refusals->documents.count({document.path, document.ref}) > 0;
    }
    bool refusing() const {
        const std::lock_guard lock(refusals->mutex);
        return !refusals->documents.empty();
    }
    std::vector<WaitingDocument> unrefusedWaiting() const {
        std::vector<WaitingDocument> left;
        for (WaitingDocument &document : waitingDocuments())
            if (!refusedByName(document))
                left.push_back(std::move(document));
        return left;
    }
    // Those of `documents` the server holds.
    std::vector<WaitingDocument> heldOnServer(const std::vector<WaitingDocument> &documents) const {
        const localserver::Json store = server.store();
        std::vector<WaitingDocument> held;
        for (const WaitingDocument &document : documents)
            for (const localserver::Json &entry : localserver::uploads::stored(store, document.path))
                if (entry.at("document").value(numberKeyOf(document.path), localserver::Json()) == document.ref) {
                    held.push_back(document);
                    break;
                }
        return held;
    }
    // The documents the server holds that the register has neither marked uploaded nor still holds from edits and
    // deletes: a cashier may change what the server keeps.
    std::vector<WaitingDocument> heldApart() const {
        std::vector<WaitingDocument> apart;
        for (const WaitingDocument &document : heldOnServer(waitingDocuments())) {
            const char *table = document.path == "/api/sell"          ? "invoices"
                                : document.path == "/api/sell-return" ? "refunds"
                                                                      : "receipts";
            if (sql("SELECT 1 FROM upload_holds WHERE docTable = ? AND refNo = ?", {std::string(table), document.ref})
                    .empty())
                apart.push_back(document);
        }
        return apart;
    }
    // The server refuses some of `candidates` by name (each one even or odd, at least one) until `steps` more steps
    // have begun, or until the walk lets them through; the numbers refused.
    std::string refuseByName(const std::vector<WaitingDocument> &candidates, int steps) {
        if (candidates.empty())
            return {};
        std::vector<WaitingDocument> chosen;
        for (const WaitingDocument &document : candidates)
            if (serverDraws() % 2 == 0)
                chosen.push_back(document);
        if (chosen.empty())
            chosen.push_back(candidates[serverDraws() % candidates.size()]);
        std::string named;
        {
            const std::lock_guard lock(refusals->mutex);
            for (const WaitingDocument &document : chosen) {
                refusals->documents.insert({document.path, document.ref});
                named += (named.empty() ? "" : ", ") + document.ref;
            }
        }
        ++refusalsOpened;
        refusalStepsLeft = steps;
        roadNote += "; the server refuses " + named + " by name (\"" + refusalReason + "\")" +
                    (steps > 0 ? " for " + std::to_string(steps) + " steps" : std::string());
        return named;
    }
    void letRefusedThrough() {
        const std::lock_guard lock(refusals->mutex);
        refusals->documents.clear();
        refusalStepsLeft = 0;
    }
    // At each step's start: the refusals whose steps are over end.
    void countRefusalStep() {
        if (refusalStepsLeft > 0 && --refusalStepsLeft == 0) {
            letRefusedThrough();
            roadNote += "; the server no longer refuses by name";
        }
    }

    // --- payment receipts, on their own tab

    template <class Widget>
    static Widget *shownPart(const char *name) {
        for (QWidget *top : QApplication::topLevelWidgets())
            for (Widget *part : top->findChildren<Widget *>(QString::fromLatin1(name)))
                if (part->isVisible())
                    return part;
        return nullptr;
    }
    ReceiptsListView *showReceipts() {
        main().changeIndex(receiptsTab);
        EXPECT_TRUE(processEventsUntil([&] { return page()->tabPage(receiptsTab) != nullptr; }));
        auto *view = qobject_cast<ReceiptsListView *>(page()->tabPage(receiptsTab));
        processEventsFor(50ms);
        return view;
    }
    // A receipt of `amount` in cash from the first customer the dialog offers; false when none is offered.
    bool addReceipt(double amount) {
        // The customers come with the main screen's loads after its start.
        timers.advance(MainPage::delayedLoadsAfter);
        processEventsUntil([&] { return !main().state().customers.empty(); }, 10s);
        ReceiptsListView *view = showReceipts();
        if (!view)
            return false;
        QTest::mouseClick(view->findChild<QPushButton *>(QStringLiteral("addReceipt")), Qt::LeftButton);
        AddReceiptDialog *dialog = nullptr;
        if (!processEventsUntil([&] {
                dialog = shownPart<AddReceiptDialog>("AddReceiptDialog");
                return dialog && dialog->isReady();
            }))
            return false;
        const std::vector<Customer> offered = dialog->filteredCustomers();
        if (offered.empty() || !offered.front().name) {
            pressNamed(dialog, "closeReceiptDialog");
            return false;
        }
        auto *amountField = dialog->findChild<QWidget *>(QStringLiteral("amountField"))->findChild<QLineEdit *>();
        type(amountField, QString::number(amount, 'f', 2));
        auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("customerField"));
        QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, offered.front().name->left(3), Qt::NoModifier);
        auto *names = dialog->findChild<QListWidget *>(QStringLiteral("customerList"));
        if (!processEventsUntil([&] { return names->isVisible() && names->count() > 0; }, 2s))
            return false;
        QTest::mouseClick(names->viewport(), Qt::LeftButton, {}, names->visualItemRect(names->item(0)).center());
        pressNamed(dialog, "saveReceipt");
        QPointer<AddReceiptDialog> open(dialog);
        return processEventsUntil([&] { return !open || !open->isVisible(); }, 10s);
    }
    // The row action `entry` on the newest receipt.
    void newestReceiptAction(const char *entry) {
        ReceiptsListView *view = showReceipts();
        ASSERT_NE(view, nullptr);
        DocumentTable &rows = *view->table();
        ASSERT_TRUE(processEventsUntil([&] { return rows.rowCount() > 0; }, 10s));
        QTest::mouseClick(rows.body()->viewport(), Qt::LeftButton, {}, rows.actionRect(0).center());
        QMenu *menu = nullptr;
        for (QMenu *open : view->findChildren<QMenu *>(QStringLiteral("rowMenu")))
            if (open->isVisible())
                menu = open;
        ASSERT_NE(menu, nullptr);
        QAction *action = menu->findChild<QAction *>(QString::fromLatin1(entry));
        ASSERT_NE(action, nullptr);
        action->trigger();
        menu->close();
        processEventsFor(20ms);
    }
    // The newest receipt's amount changed through its edit dialog, or the receipt deleted; a refusal is shown.
    void editNewestReceipt(double amount) {
        newestReceiptAction("edit_receipt");
        AddReceiptDialog *dialog = nullptr;
        if (!processEventsUntil(
                [&] {
                    dialog = shownPart<AddReceiptDialog>("AddReceiptDialog");
                    return dialog && dialog->isReady();
                },
                3s))
            return;
        type(dialog->findChild<QWidget *>(QStringLiteral("amountField"))->findChild<QLineEdit *>(),
             QString::number(amount, 'f', 2));
        pressNamed(dialog, "saveReceipt");
        QPointer<AddReceiptDialog> open(dialog);
        if (!processEventsUntil([&] { return !open || !open->isVisible(); }, 10s) && open)
            pressNamed(open, "closeReceiptDialog");
    }
    void deleteNewestReceipt() {
        newestReceiptAction("delete_button");
        if (processEventsUntil([&] { return shownPart<QWidget>("confirmDeleteReceipt") != nullptr; }, 3s))
            pressNamed(shownPart<QWidget>("confirmDeleteReceipt"), "yesButton");
    }
    // The invoices tab's upload while the server keeps what the receipts' upload sends and its answer never comes.
    void uploadReceiptsUnanswered() {
        localserver::FailureRule unanswered;
        unanswered.path = "/api/sell-payment";
        unanswered.dropConnection = true;
        unanswered.afterHandling = true;
        unanswered.times = 1;
        server.failWith(unanswered);
        const std::size_t sentBefore = requestsTo("/api/sell-payment").size();
        const localserver::UploadAnswer style = nextStyle();
        server.setUploadAnswer(style);
        ++uploadsAnswered[style];
        roadNote += "; the server answers the sales and refunds " + textOf(style);
        main().changeIndex(invoicesTab);
        ASSERT_TRUE(processEventsUntil([&] { return page()->tabPage(invoicesTab) != nullptr; }));
        auto *list = qobject_cast<OrdersTablesPage *>(page()->tabPage(invoicesTab));
        ASSERT_NE(list, nullptr);
        QTest::mouseClick(list->uploadButton(), Qt::LeftButton);
        processEventsUntil([&] { return requestsTo("/api/sell-payment").size() > sentBefore; }, 20s);
        EXPECT_TRUE(processEventsUntil([] { return !SyncUploadCoordinator::isInProgress(); }, 60s));
        server.clearFailures();
        backToSale();
    }

    // Whether a table order's changes are kept for the kitchen until it has heard them.
    bool keptForKitchen() {
        const Json *kept = storage.preferences()->find(ActiveTableSessionNotifier::kitchenKey);
        return kept && kept->is_array() && !kept->empty();
    }
    // Told after a stop that the newest sale was saved before it and left the cart, its tickets perhaps not printed,
    // the cashier prints its kitchen ticket from the invoices list, as the message says.
    void printKitchenOfSaleSavedBeforeStop(std::chrono::milliseconds waitForWord) {
        const std::vector<Json> newest = sql("SELECT invoiceId FROM invoices ORDER BY _id DESC LIMIT 1");
        if (newest.empty())
            return;
        const QString said = AppHelpers::getTranslation(QStringLiteral("invoice_saved_before_stop"))
                                 .arg(AppHelpers::isolateLeftToRight(
                                     QString::fromStdString(newest.front()["invoiceId"].get<std::string>())));
        if (!processEventsUntil([&] { return toastText(*root) == said; }, waitForWord))
            return;
        roadNote += "; told the sale was saved before the stop, its kitchen ticket printed from the invoices list";
        const std::size_t made = kitchenTickets.size();
        main().changeIndex(invoicesTab);
        ASSERT_TRUE(processEventsUntil([&] { return page()->tabPage(invoicesTab) != nullptr; }));
        ASSERT_NO_FATAL_FAILURE(chooseRowMenuEntry(invoicesTab, 0, "print_button"));
        QAbstractButton *kitchen = nullptr;
        ASSERT_TRUE(processEventsUntil(
            [&] { return (kitchen = shownPart<QAbstractButton>("previewPrintKitchen")) != nullptr; }, 10s));
        QTest::mouseClick(kitchen, Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil(
            [&] { return kitchenTickets.size() > made && PrintService::activePrintJobs() == 0; }, 10s));
        if (auto *preview = shownPart<QWidget>("GenerateCheckPage"))
            if (auto *dialog = qobject_cast<QDialog *>(preview->window()))
                dialog->reject();
        backToSale();
    }

    // --- the roads the walk takes from its own numbers (`detours`)

    void dismissToasts() {
        for (QWidget *toast : root->findChildren<QWidget *>(QStringLiteral("toast")))
            if (auto *cancel = toast->findChild<QAbstractButton *>(QStringLiteral("toastCancel")))
                QTest::mouseClick(cancel, Qt::LeftButton);
        processEventsUntil([&] { return toastText(*root).isEmpty(); }, 2s);
    }
    void closeDialogs() {
        for (AppDialog *dialog : root->findChildren<AppDialog *>())
            if (dialog->isVisible())
                dialog->reject();
        processEventsFor(50ms);
    }
    // The claim of the order whose bill the selected cart holds after the server closed it for this register (its
    // card declined); none without such a bill.
    std::optional<TableOrderClaim> heldBill() {
        const BagData *bag = sale().state().selectedBag();
        if (!bag || !bag->table_close_uuid || bound() || bag->card_charge_ref)
            return std::nullopt;
        for (const TableOrderClaim &claim : TableOrderClaimStore(storage.preferences()).all())
            if (claim.closeUuid == *bag->table_close_uuid && claim.closed && !claim.dropped)
                return claim;
        return std::nullopt;
    }
    // What the selected cart comes to: its lines, their prices, its customer, discount and coupon.
    std::string billAsShown() {
        std::ostringstream shown;
        for (const BagProductData &line : cartLines())
            shown << line.quantity.value_or(0) << " x " << line.productId.value_or(0) << " at "
                  << line.price.value_or(0) << "; ";
        const RightSideState &state = sale().state();
        shown << "customer " << (state.selectedUser ? state.selectedUser->id.value_or(0) : 0) << ", invoice discount "
              << state.invoiceDiscount << (state.couponCode ? ", coupon " + state.couponCode->toStdString() : "");
        return shown.str();
    }
    // A control pressed on the held bill of `claim`: refused with the words of `key`, and the bill as it was. False
    // when the register does not offer the control (`press` says so).
    bool heldBillRefuses(const TableOrderClaim &claim, const char *key, const std::string &control,
                         const std::function<bool()> &press) {
        dismissToasts();
        const std::string before = billAsShown();
        if (!press()) {
            closeDialogs();
            return false;
        }
        const QString refusal = RightSideNotifier::closedTableOrderText(key, claim);
        const bool said = processEventsUntil([&] { return toastText(*root) == refusal; }, 5s);
        processEventsFor(300ms);
        if (ChangeDialog *asked = question()) {
            heldBillChanged << "held bill: " << control << " asked a question\n";
            QTest::mouseClick(asked->cancelButton(), Qt::LeftButton);
        }
        closeDialogs();
        if (!said)
            heldBillChanged << "held bill: " << control << " was not refused as \"" << refusal.toStdString()
                            << "\"; the register said \"" << toastText(*root).toStdString() << "\"\n";
        if (billAsShown() != before || !heldBill())
            heldBillChanged << "held bill: " << control << " changed it from " << before << " to " << billAsShown()
                            << (heldBill() ? "" : ", its claim no longer held") << "\n";
        return true;
    }
    // The register started again with the sale tab as the keyboard page (`keyboard`) or the touch page.
    void restartOnSalePage(bool keyboard, const std::function<void()> &whileStopped = {}) {
        restartRegister([&] {
            Setting setting = storage.getSettingsList().value_or(Setting{});
            setting.isTouchScreen = keyboard ? 0 : 1;
            storage.setSettingsList(setting);
            if (whileStopped)
                whileStopped();
        });
        main().changeIndex(MainPage::saleTab);
        processEventsUntil([&] { return page()->tabPage(MainPage::saleTab) != nullptr; });
        processEventsFor(200ms);
    }
    // The sale tab built again as the keyboard page (`keyboard`) or the touch page, as the language button builds it
    // (pressed twice, the language as it was), the carts and the selected one as they were.
    void switchSalePage(bool keyboard) {
        Setting setting = storage.getSettingsList().value_or(Setting{});
        setting.isTouchScreen = keyboard ? 0 : 1;
        storage.setSettingsList(setting);
        for (int press = 0; press < 2; ++press) {
            const QString was = Localization::instance().locale();
            QTest::mouseClick(page()->findChild<QToolButton *>(QStringLiteral("languageToggle")), Qt::LeftButton);
            processEventsUntil([&] { return Localization::instance().locale() != was && page(); });
        }
        main().changeIndex(MainPage::saleTab);
        processEventsUntil([&] { return page()->tabPage(MainPage::saleTab) != nullptr; });
        processEventsFor(200ms);
    }
    KeyboardPosPage *keyboardPage() { return qobject_cast<KeyboardPosPage *>(page()->tabPage(MainPage::saleTab)); }
    // The cart's price list changed in its selectors to another the main screen offers; false when it offers none.
    bool chooseAnotherPriceList() {
        timers.advance(MainPage::delayedLoadsAfter);
        processEventsUntil([&] { return !main().state().priceGroups.empty(); }, 5s);
        if (!panel().selectorsPanel()->isVisible())
            QTest::mouseClick(panel().selectorsToggle(), Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        DropdownField &lists = *panel().priceGroupField();
        const bool offered = processEventsUntil([&] { return lists.count() > 1; }, 5s);
        if (offered)
            chooseItem(lists, lists.currentIndex() == lists.count() - 1 ? 0 : lists.count() - 1);
        if (panel().selectorsPanel()->isVisible())
            QTest::mouseClick(panel().selectorsToggle(), Qt::LeftButton);
        return offered;
    }
    // A customer whose group buys at another price list than `priceGroupId`; none when the register lists none.
    std::optional<QString> customerWithAnotherList(std::optional<std::int64_t> priceGroupId) {
        timers.advance(MainPage::delayedLoadsAfter);
        processEventsUntil([&] { return !main().state().customers.empty(); }, 10s);
        for (const Customer &customer : main().state().customers)
            if (customer.name && customer.group && customer.group->priceGroupId &&
                customer.group->priceGroupId != priceGroupId)
                return *customer.name;
        return std::nullopt;
    }
    // The cart's customer `name`, chosen in its selectors; false when they do not list it.
    bool chooseCustomer(const QString &name) {
        if (!panel().selectorsPanel()->isVisible())
            QTest::mouseClick(panel().selectorsToggle(), Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        CustomDropdown &dropdown = *panel().customerField();
        QTest::mouseClick(dropdown.field(), Qt::LeftButton);
        QAbstractButton *row = nullptr;
        processEventsUntil(
            [&] {
                for (QAbstractButton *candidate : dropdown.rows())
                    if (candidate->text() == name)
                        row = candidate;
                return row != nullptr;
            },
            3s);
        if (row)
            QTest::mouseClick(row, Qt::LeftButton);
        processEventsFor(50ms);
        if (panel().selectorsPanel()->isVisible())
            QTest::mouseClick(panel().selectorsToggle(), Qt::LeftButton);
        return row != nullptr;
    }
    // The checkout's chip `chip` (its invoice discount or its coupon); where the discount's dialog opens, a tenth off.
    // False when the checkout does not open.
    bool pressCheckoutChip(const char *chip) {
        backToSale();
        if (!checkout())
            continueFromCart();
        if (!processEventsUntil([&] { return checkout() != nullptr; }))
            return false;
        pressNamed(checkout()->form(), chip);
        QWidget *dialog = nullptr;
        if (processEventsUntil(
                [&] {
                    dialog = shownPart<QWidget>("DiscountDialog");
                    return dialog != nullptr;
                },
                1s)) {
            pressNamed(dialog, "discountTypePercent");
            type(dialog->findChild<QLineEdit *>(QStringLiteral("discountField")), QStringLiteral("10"));
            pressNamed(dialog, "discountApply");
        }
        return true;
    }
    void leaveCheckout() {
        if (OrderCalculate *left = checkout()) {
            QTest::mouseClick(left->backButton(), Qt::LeftButton);
            processEventsUntil([&] { return checkout() == nullptr; });
        }
    }
    // The keyboard page's quantity cell of its first line typed to `quantity`, at a person's pace (the scanner's
    // listener takes fast keys for a scan).
    bool typeKeyboardQuantity(KeyboardPosPage &keyboard, const QString &quantity) {
        root->activateWindow();
        const QRect cell = keyboard.table()->cellRect(0, KeyboardCartModel::Column::quantity);
        if (cell.isEmpty())
            return false;
        QTest::mouseClick(keyboard.table()->viewport(), Qt::LeftButton, {}, cell.center());
        if (!processEventsUntil([&] { return keyboard.table()->quantityEditor() != nullptr; }, 3s))
            return false;
        QLineEdit *editor = keyboard.table()->quantityEditor();
        processEventsUntil([&] { return editor->hasFocus(); }, 2s);
        editor->selectAll();
        for (const QChar c : quantity) {
            clock.advance(300ms);
            QTest::keyClicks(editor, QString(c));
        }
        clock.advance(300ms);
        QTest::keyClick(editor, Qt::Key_Return);
        return true;
    }
    // The settings' "Test terminal" on the port the register charges on; what it answered.
    QString testTheTerminal() {
        main().changeIndex(settingsTab);
        PrintersPage *settings = nullptr;
        if (!processEventsUntil([&] {
                settings = qobject_cast<PrintersPage *>(page()->tabPage(settingsTab));
                return settings && settings->terminalCard() && settings->terminalCard()->notifier().state().loaded;
            }))
            return QStringLiteral("no settings page");
        dismissToasts();
        PaymentTerminalSettingsCard &card = *settings->terminalCard();
        QTest::mouseClick(card.testButton(), Qt::LeftButton);
        processEventsFor(100ms);
        processEventsUntil(
            [&] {
                const PaymentTerminalSettingsState &state = card.notifier().state();
                return !state.testing && state.testMessageKey;
            },
            10s);
        const QString key = card.notifier().state().testMessageKey.value_or(QString());
        backToSale();
        return key;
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

    // The goods of every cart that holds no refund or edit.
    Goods cartGoods() {
        Goods goods;
        for (const BagData &bag : sale().state().bags)
            if (!bag.holdsDocument())
                goods += goodsOf(bag.bag_products.value_or(std::vector<BagProductData>{}));
        return goods;
    }
    static Goods goodsOfItems(const localserver::Json &session) {
        Goods goods;
        for (const auto &item : session.value("items", localserver::Json::array()))
            if (item.value("status", "") == "active")
                goods[item.value("product_id", std::int64_t{0})] += item.value("quantity", 0.0);
        return goods;
    }
    Goods goodsOfSale(std::int64_t localId) {
        Goods goods;
        for (const Json &line : sql("SELECT productId, quantity FROM invoice_details WHERE invoiceId = ?", {localId}))
            goods[line["productId"].get<std::int64_t>()] += line["quantity"].get<double>();
        return goods;
    }
    // The sessions some cart of this register holds lines of: their bag counts, not the server's copy.
    std::set<std::int64_t> sessionsInCarts() {
        std::set<std::int64_t> held;
        for (const BagData &bag : sale().state().bags)
            if (bag.table_session_id && !bag.holdsDocument() &&
                !bag.bag_products.value_or(std::vector<BagProductData>{}).empty())
                held.insert(*bag.table_session_id);
        if (bound())
            held.insert(table().state().session->id);
        return held;
    }

    // The number a sale's note says its card was charged under, as the terminal's reference; empty without one.
    static std::string chargedUnder(const std::string &note) {
        const std::string said = AppHelpers::getTranslation(QStringLiteral("card_charged_under_note"))
                                     .arg(QStringLiteral("%%"))
                                     .toStdString();
        const std::size_t mark = said.find("%%");
        const std::string before = said.substr(0, mark);
        const std::size_t at = note.find(before);
        if (mark == std::string::npos || at == std::string::npos)
            return {};
        std::string number;
        for (std::size_t i = at + before.size(); i < note.size() && note[i] != ' ' && note[i] != '\n'; ++i)
            number += note[i];
        return terminalReference(number);
    }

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
        const std::vector<PlayedTerminal::Request> asked = player.requests();

        // Card: every approved charge is one stored card amount or a charge a cart with lines still holds, and every
        // stored card amount one approved charge. A kept charge counts only while a cart with lines names it or a
        // sale records it; one whose answer never came counts as the terminal's slip says, and is allowed either way
        // while a cart with lines names it.
        std::multiset<std::int64_t> charged;
        std::map<std::string, int> approvals;
        std::map<std::string, PlayedTerminal::Outcome> outcomeOf;
        for (const PlayedTerminal::Request &request : asked) {
            outcomeOf[request.reference] = request.outcome;
            if (request.outcome != PlayedTerminal::Outcome::approved)
                continue;
            charged.insert(request.cents);
            if (++approvals[request.reference] == 2)
                found << "card: the terminal approved two charges under " << request.reference << "\n";
        }
        std::multiset<std::int64_t> recorded;
        for (const Json &row : sales) {
            const std::int64_t card = cents(amount(row, "spanAmount"));
            if (card <= 0)
                continue;
            recorded.insert(card);
            // Charged under its own number, or under the one its note names.
            const std::string number = text(row, "invoiceId");
            const std::string note = text(row, "invoiceNote");
            bool approvedForIt = false;
            for (const PlayedTerminal::Request &request : asked)
                if (request.outcome == PlayedTerminal::Outcome::approved && request.cents >= card &&
                    (request.reference == terminalReference(number) || chargedUnder(note) == request.reference))
                    approvedForIt = true;
            if (!approvedForIt)
                found << "card: sale " << number << " records " << amount(row, "spanAmount")
                      << " by card, which the terminal did not approve for its request\n";
        }
        std::set<QString> namedByCarts;
        for (const BagData &bag : sale().state().bags)
            if (bag.card_charge_ref && !bag.bag_products.value_or(std::vector<BagProductData>{}).empty())
                namedByCarts.insert(*bag.card_charge_ref);
        for (const CardApproval &held : CardApprovalStore(storage.preferences()).all()) {
            bool soldBy = false;
            for (const Json &row : sales)
                if (!held.saleAt.isEmpty() && text(row, "invoiceDateTime") == held.saleAt.toStdString() &&
                    cents(amount(row, "spanAmount")) == cents(held.amount))
                    soldBy = true;
            // A charge the cashier took off the record ("take another payment") is kept by no cart and no sale.
            if (takenOffStill(held.reference) && !soldBy && held.pending)
                found << "card: the charge under " << held.reference.toStdString()
                      << " taken off the record is still kept as asked\n";
            if (soldBy || !namedByCarts.count(held.reference))
                continue;
            const auto outcome = outcomeOf.find(terminalReference(held.reference.toStdString()));
            const bool approved = outcome != outcomeOf.end() && outcome->second == PlayedTerminal::Outcome::approved;
            if (!held.pending || approved)
                recorded.insert(cents(held.amount));
        }
        if (charged != recorded) {
            found << "card: the terminal approved";
            for (std::int64_t c : charged)
                found << ' ' << c;
            found << " (halalas); the register records";
            for (std::int64_t c : recorded)
                found << ' ' << c;
            found << "\n";
        }

        // Orders: every paid order is closed on the server under one invoice, this register's or the other's, and a
        // sale of this register that an order is closed under is that table's sale of that order's items; an order
        // closed for this register before its money was taken is allowed while a bag of this register holds its
        // bill. An order closed under no invoice holds nothing.
        std::map<std::string, const Json *> soldAs;
        for (const Json &row : sales)
            soldAs[text(row, "invoiceId")] = &row;
        std::set<std::int64_t> claimed; // with a bag of lines to bill
        for (const TableOrderClaim &claim : TableOrderClaimStore(storage.preferences()).all())
            for (const BagData &bag : sale().state().bags)
                if (bag.table_close_uuid == claim.closeUuid &&
                    !bag.bag_products.value_or(std::vector<BagProductData>{}).empty())
                    claimed.insert(claim.sessionId);
        // A bill the cashier dropped leaves its order closed under a number no sale takes, on record in the sync log.
        std::set<std::pair<std::int64_t, std::string>> droppedOnRecord;
        for (const TableOrderClaim &claim : TableOrderClaimStore(storage.preferences()).all())
            if (claim.dropped && !sql("SELECT _id FROM sync_logs WHERE syncType = 'table' AND refNo = ?",
                                      {claim.invoiceRef.toStdString()})
                                      .empty())
                droppedOnRecord.insert({claim.sessionId, claim.invoiceRef.toStdString()});
        const std::set<std::int64_t> inCarts = sessionsInCarts();
        std::map<std::string, std::int64_t> closedUnder;
        Goods held; // what the carts, the sales and the orders hold
        held += cartGoods();
        for (const Json &row : sales)
            held += goodsOfSale(row["_id"].get<std::int64_t>());
        for (const localserver::Json &session : serverSessions()) {
            const std::int64_t id = session.at("id").get<std::int64_t>();
            const std::string status = session.value("status", "");
            const Goods items = goodsOfItems(session);
            if (status == "open") {
                if (!inCarts.count(id))
                    held += items;
                continue;
            }
            if (status != "closed")
                continue;
            const localserver::Json ref = session.value("invoice_ref", localserver::Json());
            if (!ref.is_string() || ref.get<std::string>().empty()) {
                if (!items.sameAs(Goods{}))
                    found << "order " << id << " is closed under no invoice with items on it\n";
                continue;
            }
            const std::string number = ref.get<std::string>();
            closedUnder[number] = id;
            const int bills = int(soldAs.count(number)) + int(otherPaid.count(number));
            if (otherPaid.count(number) && !inCarts.count(id))
                held += items;
            if (bills == 0 && !claimed.count(id) && !droppedOnRecord.count({id, number}))
                found << "order " << id << " is closed under " << number << ", which no register stored\n";
            if (bills > 1)
                found << "order " << id << " is billed by both registers as " << number << "\n";
            if (soldAs.count(number) && !otherPaid.count(number)) {
                const Json &sold = *soldAs.at(number);
                const std::int64_t soldTable =
                    sold.contains("tableId") && sold["tableId"].is_number() ? sold["tableId"].get<std::int64_t>() : 0;
                const Goods billed = goodsOfSale(sold["_id"].get<std::int64_t>());
                if (soldTable != session.value("table_id", std::int64_t{0}))
                    found << "order " << id << " of table " << session.value("table_id", std::int64_t{0})
                          << " is closed under " << number << ", a sale of table " << soldTable << "\n";
                // An edit after the payment changes the sale, not the closed order.
                else if (!billed.sameAs(items) && sold.value("editCount", Json(0)) == Json(0))
                    found << "order " << id << " holds" << items.text() << " and its sale " << number << " bills"
                          << billed.text() << "\n";
            }
        }
        // A bill closed for this register is stored at the amount its order was closed with (an edit after the
        // payment changes the sale).
        for (const Json &row : sales) {
            const auto closed = closedAt.find(text(row, "invoiceId"));
            if (closed != closedAt.end() && row.value("editCount", Json(0)) == Json(0) &&
                cents(amount(row, "total")) != cents(closed->second))
                found << "order: sale " << text(row, "invoiceId") << " is stored at " << amount(row, "total")
                      << " and its order was closed at " << closed->second << "\n";
        }
        for (const auto &[id, ref] : paidHere) {
            if (!soldAs.count(ref))
                found << "order " << id << " was paid here as " << ref << ", which is not stored\n";
            else if (!closedUnder.count(ref) || closedUnder.at(ref) != id)
                found << "order " << id << " paid here as " << ref << " is not closed under it on the server\n";
        }

        // Goods: what the carts, the sales and the orders hold is what was rung up, on this register and the other;
        // a cart sold twice or a line lost shows here. A refund returns no more than its sale sold.
        if (!held.sameAs(rung))
            found << "goods: rung up" << rung.text() << "; held" << held.text() << " (difference"
                  << (held - rung).text() << ")\n";
        std::map<std::int64_t, Goods> returned;
        for (const Json &row : refundRows) {
            Goods back;
            for (const Json &line : sql("SELECT productId, quantity FROM refund_details WHERE refundId = ?",
                                        {row["_id"].get<std::int64_t>()}))
                back[line["productId"].get<std::int64_t>()] += line["quantity"].get<double>();
            returned[row["InvoiceRefId"].get<std::int64_t>()] += back;
        }
        for (const auto &[saleId, back] : returned) {
            const Goods sold = goodsOfSale(saleId);
            for (const auto &[product, quantity] : back)
                if (std::llround(quantity * 1000) > std::llround((sold.count(product) ? sold.at(product) : 0) * 1000))
                    found << "goods: sale " << saleId << " sold" << sold.text() << " and its refunds return"
                          << back.text() << "\n";
        }

        // Kitchen: the tickets less the cancel slips of each order are its bill (its sale's, or the server's while
        // it is open or paid elsewhere), and of each sale without a table its lines; a ticket goes to a printer
        // with an address. An order some cart holds is told at its hand-back.
        std::map<std::string, Goods> cooked;
        for (const KitchenTicketMade &made : kitchenTickets) {
            if (!made.printer.address || made.printer.address->isEmpty())
                found << "kitchen: a ticket of " << made.invoiceNumber.toStdString()
                      << " went to a printer with no address\n";
            const std::string key = made.sessionId > 0 ? "order " + std::to_string(made.sessionId)
                                                       : "sale " + made.invoiceNumber.toStdString();
            for (const KitchenTicketMade::Line &line : made.lines)
                cooked[key][line.productId.value_or(0)] += line.quantity - line.oldQuantity;
        }
        for (const auto &[session, items] : cookedElsewhere)
            cooked["order " + std::to_string(session)] += items;
        std::set<std::string> tableSales;
        for (const localserver::Json &session : serverSessions()) {
            const std::int64_t id = session.at("id").get<std::int64_t>();
            if (inCarts.count(id) || session.value("status", "") == "cancelled")
                continue;
            const localserver::Json ref = session.value("invoice_ref", localserver::Json());
            const std::string number = ref.is_string() ? ref.get<std::string>() : std::string();
            Goods made = cooked["order " + std::to_string(id)];
            Goods bill = goodsOfItems(session);
            if (!number.empty() && soldAs.count(number) && !otherPaid.count(number)) {
                tableSales.insert(number);
                made += cooked["sale " + number];
                bill = goodsOfSale((*soldAs.at(number))["_id"].get<std::int64_t>());
            }
            if (!made.sameAs(bill))
                found << "kitchen: order " << id << " was cooked as" << made.text() << " and bills" << bill.text()
                      << "\n";
        }
        for (const Json &row : sales) {
            const std::string number = text(row, "invoiceId");
            if (tableSales.count(number) || (row.contains("tableId") && row["tableId"].is_number()))
                continue;
            const Goods bill = goodsOfSale(row["_id"].get<std::int64_t>());
            if (!cooked["sale " + number].sameAs(bill))
                found << "kitchen: sale " << number << " was cooked as" << cooked["sale " + number].text()
                      << " and bills" << bill.text() << "\n";
        }

        // Uploads: a document the server holds is the one the register stored, its amounts and its lines, and the
        // register has marked it uploaded or still holds it from edits and deletes (`upload_holds`), as no answer
        // has told it the document's fate; what the register marks uploaded the server holds.
        std::map<std::string, std::set<std::string>> heldFor; // by document table
        for (const Json &row : sql("SELECT docTable, refNo FROM upload_holds"))
            heldFor[text(row, "docTable")].insert(text(row, "refNo"));
        const auto lineText = [](double quantity, const Json &product, double price, double discount) {
            std::ostringstream line;
            line << std::llround(quantity * 1000) / 1000.0 << " x " << product.dump() << " at " << cents(price)
                 << " less " << cents(discount);
            return line.str();
        };
        const auto number = [](const Json &value) { return value.is_number() ? value.get<double>() : 0.0; };
        const auto linesSent = [&](const localserver::Json &document) {
            std::multiset<std::string> lines;
            for (const localserver::Json &line : document.value("products", localserver::Json::array()))
                if (line.is_object())
                    lines.insert(lineText(number(line.value("quantity", Json())), line.value("product_id", Json()),
                                          number(line.value("unit_price", Json())),
                                          number(line.value("discount", Json()))));
            return lines;
        };
        const auto linesStored = [&](const char *table, const char *owner, std::int64_t id) {
            std::multiset<std::string> lines;
            for (const Json &line : sql(std::string("SELECT productId, quantity, price, discount FROM ") + table +
                                            " WHERE " + owner + " = ?",
                                        {id}))
                lines.insert(lineText(number(line["quantity"]), line["productId"], number(line["price"]),
                                      number(line["discount"])));
            return lines;
        };
        const auto joined = [](const std::multiset<std::string> &lines) {
            std::string text;
            for (const std::string &line : lines)
                text += (text.empty() ? "" : "; ") + line;
            return text.empty() ? std::string("no lines") : text;
        };
        struct Kind {
            const char *path;
            const std::vector<Json> &rows;
            const char *key;
            const char *table;
            const char *discount;
            const char *linesTable;
            const char *lineOwner;
        };
        for (const Kind &kind :
             {Kind{"/api/sell", sales, "invoiceId", "invoices", "invoiceDiscount", "invoice_details", "invoiceId"},
              Kind{"/api/sell-return", refundRows, "refundId", "refunds", "refundDiscount", "refund_details",
                   "refundId"}}) {
            const char *const path = kind.path;
            std::map<std::string, localserver::Json> onServer;
            const localserver::Json store = server.store();
            for (const localserver::Json &entry : localserver::uploads::stored(store, path))
                onServer[entry.at("document").value("ref_no", "")] = entry.at("document");
            const std::set<std::string> &held = heldFor[kind.table];
            std::set<std::string> kept;
            for (const Json &row : kind.rows) {
                const std::string ref = text(row, kind.key);
                kept.insert(ref);
                const bool marked = row.contains("isSynced") && row["isSynced"] == 1;
                if (!onServer.count(ref)) {
                    if (marked)
                        found << path << ": " << ref << " is marked uploaded and the server has not got it\n";
                    continue;
                }
                const localserver::Json &document = onServer.at(ref);
                for (const auto &[field, column] :
                     {std::pair{"cash_amount", "cashAmount"}, std::pair{"span_amount", "spanAmount"},
                      std::pair{"invoice_discount", kind.discount}})
                    if (cents(number(document.value(field, Json()))) != cents(amount(row, column)))
                        found << path << ": " << ref << " " << field << " is " << number(document.value(field, Json()))
                              << " on the server and " << amount(row, column) << " on the register\n";
                const std::multiset<std::string> sent = linesSent(document);
                const std::multiset<std::string> stored =
                    linesStored(kind.linesTable, kind.lineOwner, row["_id"].get<std::int64_t>());
                if (sent != stored)
                    found << path << ": " << ref << " holds " << joined(sent) << " on the server and " << joined(stored)
                          << " on the register\n";
                if (!marked && !held.count(ref))
                    found << path << ": the server holds " << ref
                          << ", which the register has not marked uploaded and no upload holds: a cashier may change "
                             "it\n";
            }
            for (const auto &[ref, document] : onServer)
                if (!kept.count(ref))
                    found << path << ": the server holds " << ref << ", which the register no longer has\n";
        }
        // Receipts: the server holds each receipt as the register has it, also one whose upload got no answer, and
        // the register has marked it uploaded or still holds it.
        {
            std::map<std::string, double> kept;
            std::set<std::string> uploaded;
            for (const Json &row : sql("SELECT receiptId, amount, isSynced FROM receipts")) {
                kept[text(row, "receiptId")] = amount(row, "amount");
                if (row.contains("isSynced") && row["isSynced"] == 1)
                    uploaded.insert(text(row, "receiptId"));
            }
            const localserver::Json store = server.store();
            std::set<std::string> onServer;
            for (const localserver::Json &entry : localserver::uploads::stored(store, "/api/sell-payment")) {
                const localserver::Json &document = entry.at("document");
                const std::string ref = document.value("api_ref_no", "");
                const double sent = document.value("amount", 0.0);
                onServer.insert(ref);
                if (!kept.count(ref))
                    found << "receipts: the server holds " << ref << " of " << sent << ", which the register deleted\n";
                else if (cents(kept.at(ref)) != cents(sent))
                    found << "receipts: " << ref << " is " << kept.at(ref) << " on the register and " << sent
                          << " on the server\n";
                else if (!uploaded.count(ref) && !heldFor["receipts"].count(ref))
                    found << "receipts: the server holds " << ref
                          << ", which the register has not marked uploaded and no upload holds: a cashier may change "
                             "it\n";
            }
            for (const std::string &ref : uploaded)
                if (!onServer.count(ref))
                    found << "receipts: " << ref << " is marked uploaded and the server has not got it\n";
        }
        for (const auto &[reference, requestsThen] : takenOff)
            if (takenOffStill(reference) && namedByCarts.count(reference))
                found << "card: a cart still names the charge under " << reference.toStdString()
                      << ", which the cashier took off the record\n";
        found << editsPastTheLimit.str() << tappedIntoWalkIn.str() << sentWhileRefused.str() << heldBillChanged.str()
              << roadsFound.str();
        return found.str();
    }

    static constexpr int invoicesTab = 1;
    static constexpr int receiptsTab = 2;
    static constexpr int settingsTab = MainPage::lastTab;
    static constexpr std::int64_t tableCount = 3;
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
    HeldSaleStore heldSales{orders};
    // The invoices list's print opens the preview the register's own start-up gives it.
    InvoicePreviewScope previews{[](const Invoice &invoice, QWidget *parent) -> QWidget * {
        return new GenerateCheckPage(invoice, /*afterSale=*/false, parent);
    }};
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
    // What the walk rang up on both registers; what the other register's kitchen made of its orders; the kitchen
    // tickets this register made.
    Goods rung;
    std::map<std::int64_t, Goods> cookedElsewhere;
    std::vector<KitchenTicketMade> kitchenTickets;
    int notApprovedAnswers = 0;
    // The cashier's choices where a question has more than one answer, and what became of them.
    std::minstd_rand choices;
    bool tookOtherPayment = false;
    int otherPaymentAnswers = 0;
    // The charges taken off, by reference, with the terminal's request count then: a later sale may draw the same
    // number and charge under it anew.
    std::map<QString, std::size_t> takenOff;
    bool takenOffStill(const QString &reference) const {
        const auto off = takenOff.find(reference);
        if (off == takenOff.end())
            return false;
        const std::vector<PlayedTerminal::Request> asked = player.requests();
        for (std::size_t i = off->second; i < asked.size(); ++i)
            if (asked[i].reference == terminalReference(reference.toStdString()))
                return false;
        return true;
    }
    std::string roadNote;
    // Saves refused while another cart's charge had no known outcome, and what they sent to the terminal.
    std::set<QWidget *> refusedAsPending;
    bool refusedWhilePending = false;
    int pendingRefusals = 0;
    std::ostringstream sentWhileRefused;
    std::ostringstream editsPastTheLimit;
    std::ostringstream tappedIntoWalkIn;
    // What happens while the terminal holds its answer to the next save's charge.
    std::function<void()> whileTerminalHolds;
    // The roads added to the walk draw from their own numbers, so that a seed walks as it did until it first takes
    // one of them.
    std::minstd_rand detours;
    // The cashier's next "not approved" answer, where a road chooses it; what happens once a charge is taken off.
    bool chargeAgainNext = false;
    // The next cash save takes all of it in cash, whatever card part the form kept.
    bool allInCash = false;
    // The stops at a cash sale's store taken so far, each at the moment after the last one's.
    int storeStops = 0;
    bool takeOffNext = false;
    std::function<void()> whenTakenOff;
    // The amount each order closed for this register was closed with, by the number the close names.
    std::map<std::string, double> closedAt;
    std::ostringstream heldBillChanged;
    std::ostringstream roadsFound;
    // How the server answers the uploads draws from its own numbers too.
    std::minstd_rand serverDraws;
    std::size_t styleTurn = 0;
    std::map<localserver::UploadAnswer, int> uploadsAnswered;
    int answersSpoilt = 0;
    int refusalsOpened = 0;
    static constexpr const char *refusalReason = "The customer is blocked.";
    // The documents the server refuses by name, by upload path and number; its threads read them.
    struct Refusals {
        std::mutex mutex;
        std::set<std::pair<std::string, std::string>> documents;
    };
    std::shared_ptr<Refusals> refusals = std::make_shared<Refusals>();
    int refusalStepsLeft = 0;
};

TEST_P(LedgerWalkTest, theLedgersAgreeAfterEveryStep) {
    const unsigned seed = GetParam();
    const unsigned stepCount = numbersFrom("TALLYRA_LEDGER_STEPS", {30}).front();
    std::mt19937 random(seed);
    choices.seed(seed);
    detours.seed(seed * 7919u + 17u);
    serverDraws.seed(seed * 104729u + 31u);
    styleTurn = serverDraws() % 3;
    const auto pick = [&random](std::size_t count) { return count == 0 ? 0 : std::size_t(random() % count); };
    const auto pickWay = [&] { return Way(pick(3)); };
    using Answer = PlayedTerminal::Answer;
    // Most charges are approved at once; some are declined, a few answered after the register stopped waiting
    // (approved or not) or never.
    const auto pickAnswer = [&](Way way) -> std::pair<Answer, std::string> {
        if (way == Way::cash)
            return {Answer::approve, ""};
        switch (pick(12)) {
        case 0:
        case 1:
        case 2:
            return {Answer::decline, ", the terminal declines"};
        case 3:
            return {Answer::approveLate, ", the terminal approves after the register gave up waiting"};
        case 4:
            return {Answer::declineLate, ", the terminal declines after the register gave up waiting"};
        case 5:
            return {Answer::silent, ", the terminal never answers"};
        default:
            return {Answer::approve, ""};
        }
    };
    // Each step as it is taken, so that a walk that dies still names its seed and steps.
    std::cerr << "seed " << seed << " (TALLYRA_LEDGER_SEEDS=" << seed << " TALLYRA_LEDGER_STEPS=" << stepCount << ")\n";
    std::vector<std::string> steps;
    const auto take = [&](std::string step) {
        countRefusalStep();
        std::cerr << "  " << steps.size() + 1 << ". " << step << std::endl;
        steps.push_back(std::move(step));
    };
    const auto walked = [&] {
        std::ostringstream text;
        text << "seed " << seed << " (TALLYRA_LEDGER_SEEDS=" << seed << " TALLYRA_LEDGER_STEPS=" << stepCount
             << "), steps:";
        for (std::size_t i = 0; i < steps.size(); ++i)
            text << "\n  " << i + 1 << ". " << steps[i];
        text << "\nthe terminal's slips:";
        for (const PlayedTerminal::Request &request : player.requests())
            text << " " << request.reference.substr(std::min(request.reference.find_first_not_of('0'), std::size_t(15)))
                 << " " << request.cents
                 << (request.outcome == PlayedTerminal::Outcome::approved   ? " approved;"
                     : request.outcome == PlayedTerminal::Outcome::declined ? " declined;"
                                                                            : " unanswered;");
        return text.str();
    };
    const auto productName = [&](std::size_t product) {
        return "product " + std::to_string(products[product].id.value_or(0));
    };
    // What the other register adds to an order counts as rung up, and as made by its kitchen, once the server
    // holds it.
    const auto otherAdds = [&](std::int64_t tableId, std::size_t product, double quantity) -> bool {
        const std::optional<localserver::Json> open = openSessionOf(tableId);
        if (!open)
            return false;
        const std::int64_t id = open->at("id").get<std::int64_t>();
        const Goods before = goodsOfItems(*open);
        if (const auto session = otherSession(id))
            runTask(waiter.addItems(session->version, {itemOf(product, quantity)}, session->id));
        for (const localserver::Json &now : serverSessions())
            if (now.at("id").get<std::int64_t>() == id) {
                const Goods added = goodsOfItems(now) - before;
                rung += added;
                cookedElsewhere[id] += added;
                return !added.sameAs(Goods{});
            }
        return false;
    };
    const auto otherPays = [&](std::int64_t tableId) {
        const std::optional<localserver::Json> open = openSessionOf(tableId);
        if (!open)
            return;
        const std::string ref = "INV-2-" + std::to_string(++otherNumber);
        if (const auto session = otherSession(open->at("id").get<std::int64_t>())) {
            auto closed =
                runTask(waiter.closeSession(newId(), session->version, session->id, QString::fromStdString(ref)));
            if (closed.ok() && closed.value->data() && !closed.value->data()->isOpen())
                otherPaid.insert(ref);
        }
    };
    const auto withLines = [](const BagData &bag) {
        return !bag.bag_products.value_or(std::vector<BagProductData>{}).empty();
    };

    QString lastToast;
    std::optional<int> forced; // the step a road takes next
    while (steps.size() < stepCount) {
        const std::size_t soldBefore = sql("SELECT _id FROM invoices").size();
        const std::size_t refundedBefore = sql("SELECT _id FROM refunds").size();
        const std::size_t askedBefore = player.requests().size();
        const Goods cartsBefore = cartGoods();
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
        const BagData *selected = sale().state().selectedBag();
        const bool tableBill = selected && selected->table_session_id;
        // A table's order, a refund or an edit takes the place of every cart: such steps start with no cart
        // holding lines.
        bool allEmpty = !bound() && !holdsDocument();
        for (const BagData &bag : sale().state().bags)
            allEmpty = allEmpty && !withLines(bag);
        const int bagCount = int(sale().state().bags.size());
        // Each step's weight: the cashier's taps and sales come most often, a restart least.
        static constexpr int weights[] = {4, 2, 1, 4, 3, 2, 2, 1, 1, 2, 1, 1, 1, 2, 1, 1, 1, 1, 1};
        // The added roads the state allows, now and then one of them instead.
        for (const TableOrderClaim &claim : TableOrderClaimStore(storage.preferences()).all())
            if (claim.closed && !claim.dropped)
                closedAt[claim.invoiceRef.toStdString()] = claim.amount;
        const std::optional<TableOrderClaim> bill = heldBill();
        std::optional<int> pendingCart; // a cart other than the selected one whose charge has no known outcome
        bool terminalQuiet = false;
        {
            const CardApprovalStore approvals(storage.preferences());
            const auto &bags = sale().state().bags;
            for (const CardApproval &kept : approvals.all())
                for (std::size_t i = 0; i < bags.size(); ++i)
                    if (kept.pending && bags[i].card_charge_ref == kept.reference && withLines(bags[i])) {
                        terminalQuiet = true;
                        if (int(i) != sale().state().selectedBagIndex)
                            pendingCart = int(i);
                    }
            const std::optional<TakenOffCharge> off = approvals.takenOff();
            terminalQuiet = terminalQuiet || pendingCart || (off && off->until > QDateTime::currentDateTimeUtc());
        }
        const bool sellable = !cartEmpty && !holdsDocument() && !bound() && !tableBill && !heldCharge();
        std::vector<int> detourRoads;
        if (bill)
            detourRoads.push_back(19);
        if (sellable && !terminalQuiet)
            detourRoads.push_back(20);
        if (sellable)
            detourRoads.push_back(21);
        if (allEmpty && !sql("SELECT _id FROM invoices").empty())
            detourRoads.push_back(22);
        if (sellable && pendingCart)
            detourRoads.push_back(23);
        if (!bound() && !holdsDocument() && !sql("SELECT _id FROM invoices WHERE isSynced = 0").empty())
            detourRoads.push_back(24);
        // The states the roads above start from: a table's bill held after a declined card, another cart beside a
        // charge with no known outcome.
        if (allEmpty && !others.empty())
            detourRoads.push_back(25);
        if (!holdsDocument() && !bound() && bagCount < 4 && heldCharge() && heldCharge()->pending)
            detourRoads.push_back(26);
        // The server's own road, drawn from its own numbers: documents it kept without the register hearing so,
        // then refused by name.
        const bool serverRoad = !bound() && !holdsDocument() && !refusing() && !waitingDocuments().empty();
        int action = 0;
        if (forced) {
            action = *std::exchange(forced, std::nullopt);
        } else if (serverRoad && serverDraws() % 10 == 0) {
            action = 27;
        } else if (!detourRoads.empty() && detours() % (bill ? 2 : 4) == 0) {
            action = detourRoads[detours() % detourRoads.size()];
        } else {
            int roll = int(pick(std::size_t(std::accumulate(std::begin(weights), std::end(weights), 0))));
            while (roll >= weights[action])
                roll -= weights[action++];
        }
        // The cashier's own changes of the carts are what is rung up on this register.
        bool ringsUp = false;
        switch (action) {
        case 0: {
            const std::size_t product = pick(products.size());
            take("tap " + productName(product) +
                 (bound()     ? " into the table's cart"
                  : tableBill ? " into the table's bill"
                              : ""));
            tapProduct(products[product].id.value_or(0));
            ringsUp = true;
            break;
        }
        case 1: {
            backToSale();
            if (cartEmpty || !cart() || cart()->lines().empty())
                continue;
            const std::size_t line = pick(cart()->lines().size());
            take("decrease line " + std::to_string(line + 1) + " of the cart");
            decreaseLine(line);
            ringsUp = true;
            break;
        }
        case 2:
            if (cartEmpty)
                continue;
            // Every third clear of a table's cart taps a product while the emptied order goes back: the product
            // belongs to the table, never to a walk-in sale.
            if (bound() && steps.size() % 3 == 0) {
                const std::size_t product = (steps.size() / 3) % products.size();
                take("clear the table's cart and tap " + productName(product) + " while the emptied order goes back");
                const auto walkIn = [&] {
                    double quantity = 0;
                    for (const BagData &bag : sale().state().bags)
                        if (!bag.table_session_id && !bag.holdsDocument())
                            quantity += goodsOf(bag.bag_products.value_or(
                                std::vector<BagProductData>{}))[products[product].id.value_or(0)];
                    return quantity;
                };
                const double before = walkIn();
                clearCart(products[product].id.value_or(0));
                ASSERT_TRUE(settleAll()) << walked();
                if (walkIn() > before)
                    tappedIntoWalkIn << "table: " << productName(product)
                                     << " tapped into the table's cart while it went back is a walk-in line\n";
            } else {
                take(bound() ? "clear the table's cart" : tableBill ? "clear the table's bill" : "clear the cart");
                clearCart();
            }
            ringsUp = true;
            break;
        case 3: {
            if (cartEmpty || holdsDocument())
                continue;
            if (bound()) {
                take("hand the table back");
                handBack();
                break;
            }
            const Way way = pickWay();
            const auto [answer, told] = pickAnswer(way);
            const std::optional<CardApproval> charge = heldCharge();
            take(charge ? "sell the cart holding a card charge of " +
                              QString::number(charge->amount, 'f', 2).toStdString() + told
                        : std::string("sell the cart, ") + nameOf(way) + told);
            player.answer(answer);
            sellCart(way);
            player.answer(Answer::approve);
            break;
        }
        case 4: {
            if (!allEmpty || others.empty())
                continue;
            const std::int64_t id = others[pick(others.size())];
            const Way way = pickWay();
            const std::size_t stored = sql("SELECT _id FROM invoices").size();
            const std::int64_t session = openSessionOf(id)->at("id").get<std::int64_t>();
            auto [answer, told] = pickAnswer(way);
            // Now and then the other register changes or pays the same order meanwhile: before the save, or while
            // the terminal is asked (the order already closed for this register).
            std::function<void()> meanwhile;
            const std::size_t product = pick(products.size());
            const std::size_t road = way == Way::cash ? pick(8) : pick(10);
            const bool approves = pick(2) == 0;
            if (road == 0) {
                told += "; before the save the other register adds " + productName(product) + " to it";
                meanwhile = [&, id, product] { otherAdds(id, product, 1); };
            } else if (road == 1) {
                told += "; before the save the other register pays it";
                meanwhile = [&, id] { otherPays(id); };
            } else if (road == 2 || road == 3) {
                told = std::string("; while the terminal is asked the other register ") +
                       (road == 2 ? "adds " + productName(product) + " to it" : std::string("pays it")) +
                       ", then the terminal " + (approves ? "approves" : "declines");
                answer = Answer::hold;
                whileTerminalHolds = [&, id, product, road, approves] {
                    if (road == 2)
                        otherAdds(id, product, 1);
                    else
                        otherPays(id);
                    player.release(approves);
                };
            }
            take("pay table " + std::to_string(id) + " from the floor, " + nameOf(way) + told);
            player.answer(answer);
            payTable(id, way, meanwhile);
            whileTerminalHolds = nullptr;
            if (player.holding())
                player.release(false);
            player.answer(Answer::approve);
            const std::vector<Json> now = sql("SELECT invoiceId FROM invoices ORDER BY _id");
            if (now.size() == stored + 1)
                paidHere[session] = now.back()["invoiceId"].get<std::string>();
            else if (way != Way::cash &&
                     (answer == Answer::decline || answer == Answer::declineLate || answer == Answer::silent) &&
                     pick(2) == 0)
                forced = pick(2) == 0 ? 0 : 2; // then the held bill: a line added, or the bill dropped
            break;
        }
        case 5: {
            if (!allEmpty || others.empty())
                continue;
            const std::int64_t id = others[pick(others.size())];
            take("take table " + std::to_string(id) + " into the cart");
            takeTable(id);
            break;
        }
        case 6: {
            if (free.empty())
                continue;
            const std::int64_t id = free[pick(free.size())];
            const std::size_t product = pick(products.size());
            const double quantity = double(1 + pick(2));
            take("the other register opens table " + std::to_string(id) + " with " + std::to_string(int(quantity)) +
                 " x " + productName(product));
            auto opened = runTask(waiter.openTable(newId(), id));
            ASSERT_TRUE(opened.ok() && opened.value->data()) << walked();
            otherAdds(id, product, quantity);
            break;
        }
        case 7: {
            if (others.empty())
                continue;
            const std::int64_t id = others[pick(others.size())];
            const std::size_t product = pick(products.size());
            take("the other register adds " + productName(product) + " to table " + std::to_string(id));
            otherAdds(id, product, 1);
            break;
        }
        case 8: {
            if (others.empty())
                continue;
            const std::int64_t id = others[pick(others.size())];
            take("the other register pays table " + std::to_string(id) + " as INV-2-" +
                 std::to_string(otherNumber + 1));
            otherPays(id);
            break;
        }
        case 9: {
            if (!allEmpty || sql("SELECT _id FROM invoices").empty())
                continue;
            if (pick(2) == 0) {
                take("refund the newest sale from the invoices list");
                refundNewest();
            } else {
                take("edit the newest sale from the invoices list: one more of its first line");
                editNewest();
            }
            break;
        }
        case 10:
            if (bound() || holdsDocument())
                continue;
            take("upload from the invoices list");
            uploadEverything();
            break;
        case 11:
            take("restart this register");
            restartRegister();
            break;
        case 12:
            if (holdsDocument() || bound() || bagCount >= 4)
                continue;
            take("open another cart");
            addCart();
            break;
        case 13: {
            if (bagCount < 2 || holdsDocument() || bound())
                continue;
            const int position = int(pick(std::size_t(bagCount)));
            take("choose cart " + std::to_string(position + 1));
            selectCart(position);
            break;
        }
        case 14: {
            if (bagCount < 2 || holdsDocument() || bound())
                continue;
            const int position = 1 + int(pick(std::size_t(bagCount - 1)));
            take("close cart " + std::to_string(position + 1) + " by its tab");
            closeCart(position);
            ringsUp = true;
            break;
        }
        case 15: {
            // A charge answered late, during the charge of another cart.
            if (cartEmpty || holdsDocument() || bound() || tableBill || heldCharge() || bagCount >= 4)
                continue;
            const std::size_t product = pick(products.size());
            take("sell the cart by card, the terminal answers only during the next charge; open another cart, tap " +
                 productName(product) + " and sell it by card");
            const int first = sale().state().selectedBagIndex;
            player.answer(Answer::approveDuringNext);
            sellCart(Way::card);
            player.answer(Answer::approve);
            if (HasFailure())
                break;
            ASSERT_TRUE(settleAll()) << walked();
            const Goods before = cartGoods();
            addCart();
            tapProduct(products[product].id.value_or(0));
            ASSERT_TRUE(settleAll()) << walked();
            rung += cartGoods() - before;
            sellCart(Way::card);
            player.forgetHeld();
            // The save is refused while the first cart's charge has no known outcome; now and then the cashier
            // settles that cart first and sells the second again.
            if (HasFailure() || pick(2) == 0)
                break;
            ASSERT_TRUE(settleAll()) << walked();
            steps.back() += "; then cart " + std::to_string(first + 1) + " is sold again and the new cart by card";
            selectCart(first);
            if (sale().state().selectedBagIndex != first || cartLines().empty())
                break;
            sellCart(Way::card);
            if (HasFailure())
                break;
            ASSERT_TRUE(settleAll()) << walked();
            // The new cart is the last one, also after the first left the strip.
            const int second = int(sale().state().bags.size()) - 1;
            selectCart(second);
            if (sale().state().selectedBagIndex == second && !cartLines().empty() && !heldCharge())
                sellCart(Way::card);
            break;
        }
        case 17: {
            // A sale with a line discount the admin may give, then an edit of it by a user whose limit is lower.
            if (!allEmpty)
                continue;
            const std::size_t product = pick(products.size());
            const int percent = 20 + 10 * int(pick(4));
            // Now and then (its own numbers drawn as before) the edit takes one away, under the discount the sale kept.
            const int drawn = 1 + int(pick(8));
            const int more = drawn == 3 || drawn == 6 ? -1 : drawn;
            take("sell 2 x " + productName(product) + " at " + std::to_string(percent) +
                 " % off in cash; the editor (limit 15 %) edits it: " +
                 (more < 0 ? std::string("one less of it") : std::to_string(more) + " more of it"));
            const Goods before = cartGoods();
            tapProduct(products[product].id.value_or(0));
            tapProduct(products[product].id.value_or(0));
            ASSERT_TRUE(settleAll()) << walked();
            rung += cartGoods() - before;
            discountFirstLine(percent);
            const std::size_t stored = sql("SELECT _id FROM invoices").size();
            allInCash = true;
            sellCart(Way::cash);
            allInCash = false;
            if (HasFailure())
                break;
            ASSERT_TRUE(settleAll()) << walked();
            // A sale refused leaves nothing to edit: the newest would be another's.
            if (sql("SELECT _id FROM invoices").size() == stored) {
                steps.back() += " -> no sale stored";
                break;
            }
            const std::optional<Permission> admin = rights;
            Permission editor;
            editor.canEditInvoice = 1;
            editor.canDiscountProduct = 1;
            editor.allowedDiscountPercent = 15;
            rights = editor;
            restartRegister([&] { signInAs(2, "editor"); });
            editNewest(more);
            rights = admin;
            restartRegister([&] { signInAs(1, "admin"); });
            break;
        }
        case 18: {
            // A receipt taken, its upload unanswered (the server kept it), then changed or deleted.
            if (bound() || holdsDocument())
                continue;
            const double first = double(5 + pick(26));
            const bool deletes = pick(2) == 0;
            const double changed = double(1 + pick(4));
            take("take a receipt of " + std::to_string(int(first)) +
                 " in cash; upload, the server keeps it and its answer never comes; " +
                 (deletes ? std::string("delete the receipt") : "change it to " + std::to_string(int(changed))));
            if (!addReceipt(first)) {
                steps.back() += " -> no receipt taken";
                break;
            }
            ASSERT_TRUE(settleAll()) << walked();
            uploadReceiptsUnanswered();
            ASSERT_TRUE(settleAll()) << walked();
            if (deletes)
                deleteNewestReceipt();
            else
                editNewestReceipt(changed);
            backToSale();
            if (std::getenv("TALLYRA_LEDGER_SHOW")) {
                std::ostringstream kept;
                for (const Json &row : sql("SELECT receiptId, amount, isSynced FROM receipts"))
                    kept << " " << row["receiptId"].get<std::string>() << "=" << row["amount"].get<double>() << "/"
                         << row["isSynced"];
                steps.back() +=
                    " [receipts" + kept.str() + "; " +
                    std::to_string(localserver::uploads::stored(server.store(), "/api/sell-payment").size()) +
                    " on the server, " + std::to_string(requestsTo("/api/sell-payment").size()) + " uploads]";
            }
            break;
        }
        case 19: {
            // The held bill of a declined card: what would change what it comes to, add to it or drop it is refused,
            // and it is then paid at the amount its order was closed with.
            const TableOrderClaim claim = *bill;
            static const char *const controls[] = {"choose another price list",
                                                   "choose a customer who buys at another price list",
                                                   "give the checkout's invoice discount",
                                                   "press the checkout's coupon",
                                                   "press a line's \"+\"",
                                                   "type a quantity above the line's on the keyboard page",
                                                   "a waiter signs in and presses the bin"};
            const unsigned control = detours() % std::size(controls);
            const bool pays = detours() % 2 == 0;
            const Way way = Way(detours() % 3);
            take("on the held bill of table " + std::to_string(claim.tableId.value_or(0)) + " (" +
                 claim.invoiceRef.toStdString() + " at " + QString::number(claim.amount, 'f', 2).toStdString() +
                 "): " + controls[control] + (pays ? std::string(", then it is paid, ") + nameOf(way) : ""));
            const char *const fixed = "tables_closed_order_lines_fixed";
            const char *const noAdditions = "tables_closed_order_no_additions";
            bool offered = true;
            switch (control) {
            case 0:
                offered = heldBillRefuses(claim, fixed, controls[control], [&] { return chooseAnotherPriceList(); });
                break;
            case 1:
                offered = heldBillRefuses(claim, fixed, controls[control], [&] {
                    const std::optional<QString> customer = customerWithAnotherList(claim.priceGroupId);
                    return customer && chooseCustomer(*customer);
                });
                break;
            case 2:
            case 3:
                offered = heldBillRefuses(claim, fixed, controls[control], [&] {
                    return pressCheckoutChip(control == 2 ? "discountChip" : "couponChip");
                });
                leaveCheckout();
                break;
            case 4: {
                backToSale();
                ASSERT_NE(cart(), nullptr);
                const std::size_t line = detours() % cart()->lines().size();
                heldBillRefuses(claim, noAdditions, controls[control], [&] {
                    QTest::mouseClick(cart()->lines().at(line)->increaseButton(), Qt::LeftButton);
                    return true;
                });
                break;
            }
            case 5: {
                restartOnSalePage(true);
                KeyboardPosPage *keyboard = keyboardPage();
                if (!keyboard || !processEventsUntil([&] { return !cartLines().empty(); }, 5s)) {
                    roadsFound << "held bill: the keyboard page shows no held bill after a restart\n";
                } else {
                    const double quantity = cartLines().front().quantity.value_or(1);
                    offered = heldBillRefuses(claim, noAdditions, controls[control], [&] {
                        return typeKeyboardQuantity(*keyboard, QString::number(int(quantity) + 2));
                    });
                }
                restartOnSalePage(false);
                break;
            }
            case 6: {
                const std::optional<Permission> cashier = rights;
                Permission waiterRights;
                waiterRights.waiterUserOnly = 1;
                waiterRights.waiterCloseOrder = 0;
                restartRegister([&] {
                    signInAs(3, "waiter");
                    rights = waiterRights;
                });
                processEventsUntil([&] { return !cartLines().empty(); }, 5s);
                heldBillRefuses(claim, "tables_closed_order_drop_no_right", controls[control], [&] {
                    backToSale();
                    QTest::mouseClick(cart()->clearButton(), Qt::LeftButton);
                    return true;
                });
                rights = cashier;
                restartRegister([&] { signInAs(1, "admin"); });
                break;
            }
            }
            if (!offered)
                steps.back() += " -> not offered";
            if (HasFailure() || !pays || !heldBill())
                break;
            player.answer(Answer::approve);
            sellCart(way);
            break;
        }
        case 20: {
            // A charge whose answer may still come. "Not approved: charge again" and the terminal's test send the
            // terminal nothing, and its late answer, read off the slip, is then taken as that charge's at the next
            // Save. Or the cashier takes it off ("take another payment"), its late answer comes within the quiet
            // minutes after, and no card goes to the terminal meanwhile.
            const bool takesOff = detours() % 3 == 0;
            const bool approves = !takesOff && detours() % 4 != 0;
            take(std::string("sell the cart by card, the terminal answers only after the register gave up waiting; ") +
                 (takesOff ? "at the next Save the charge is taken off, the terminal then declines it late"
                           : std::string("the terminal's test and, at the next Save, \"Not approved: charge again\"; "
                                         "the terminal then ") +
                                 (approves ? "approves" : "declines") + " and the cart's Save takes it"));
            player.answer(Answer::hold);
            sellCart(Way::card);
            player.answer(Answer::approve);
            const std::optional<CardApproval> asked = heldCharge();
            if (HasFailure() || !asked || !asked->pending) {
                if (player.holding())
                    player.release(false);
                steps.back() += " -> no charge with no known outcome";
                break;
            }
            const std::size_t requestsThen = player.requests().size();
            const auto released = [&](bool approve) {
                if (player.holding())
                    player.release(approve);
                processEventsUntil([&] { return !player.answering(); }, 10s);
                // A request sent meanwhile is read now.
                processEventsFor(500ms);
                return player.requests().size() - requestsThen;
            };
            if (takesOff) {
                takeOffNext = true;
                whenTakenOff = [&] {
                    if (const std::size_t sent = released(false))
                        sentWhileRefused << "card: " << sent << " terminal requests went out before the late answer "
                                         << "of the charge taken off under " << asked->reference.toStdString() << "\n";
                };
                sellCart(Way::card);
                takeOffNext = false;
                whenTakenOff = nullptr;
                released(false);
                // Within the quiet minutes: a card Save of the cart, if it still holds lines, is refused.
                if (!HasFailure() && !cartLines().empty() && !heldCharge() && !heldBill())
                    sellCart(Way::card);
                if (player.requests().size() != requestsThen)
                    sentWhileRefused << "card: " << player.requests().size() - requestsThen
                                     << " terminal requests went out within the quiet minutes after the charge under "
                                     << asked->reference.toStdString() << " was taken off\n";
                break;
            }
            chargeAgainNext = true;
            const QString tested = testTheTerminal();
            if (tested != QStringLiteral("terminal_test_held"))
                roadsFound << "card: the terminal's test while the charge under " << asked->reference.toStdString()
                           << " may still be answered said " << tested.toStdString() << "\n";
            sellCart(Way::card);
            chargeAgainNext = false;
            if (HasFailure())
                break;
            if (const std::size_t sent = released(approves))
                sentWhileRefused << "card: \"charge again\" or the terminal's test sent " << sent
                                 << " terminal requests while the charge under " << asked->reference.toStdString()
                                 << " could still be answered\n";
            if (!heldCharge())
                roadsFound << "card: \"charge again\" while the charge under " << asked->reference.toStdString()
                           << " could still be answered let the cart go of it\n";
            else
                sellCart(Way::card);
            break;
        }
        case 21: {
            // Stopped after the cart's saving mark is on disk: before the sale is stored, once it is stored and before
            // the cart hears so, or the moment its row is there. The next start finds the sale stored once and the
            // cart without its lines, or not stored and the cart with them: never lost, never sold twice.
            static const char *const moments[] = {"before its sale is stored",
                                                  "once its sale is stored, before the cart hears so",
                                                  "the moment its sale's row is there"};
            const int moment = storeStops++ % int(std::size(moments));
            take(std::string("sell the cart in cash and the register stops ") + moments[moment]);
            const std::size_t stored = sql("SELECT _id FROM invoices").size();
            const Goods inCarts = cartGoods();
            allInCash = true;
            if (moment < 2) {
                heldSales.holdNext(moment == 0 ? HeldSaleStore::Hold::beforeTheStore
                                               : HeldSaleStore::Hold::afterTheStore);
                sellCart(Way::cash, std::nullopt, [&] { return heldSales.held(); });
            } else {
                sellCart(Way::cash, std::nullopt, [&] { return sql("SELECT _id FROM invoices").size() > stored; });
            }
            allInCash = false;
            const bool reached = moment == 2 || heldSales.held();
            if (HasFailure()) {
                heldSales.letGo();
                break;
            }
            restartRegister();
            heldSales.letGo();
            ASSERT_TRUE(settleAll()) << walked();
            printKitchenOfSaleSavedBeforeStop(moment == 1 ? 5s : 0ms);
            if (HasFailure())
                break;
            const std::vector<Json> now = sql("SELECT _id FROM invoices ORDER BY _id");
            if (!reached)
                steps.back() += " -> the save never reached the store";
            if (now.size() == stored) {
                steps.back() += " -> no sale stored";
                if (!cartGoods().sameAs(inCarts))
                    roadsFound << "stop: the cart of a sale not stored before a stop holds" << cartGoods().text()
                               << " where it held" << inCarts.text() << "\n";
            } else if (const Goods sold = goodsOfSale(now.back()["_id"].get<std::int64_t>());
                       now.size() != stored + 1 || !cartGoods().sameAs(inCarts - sold)) {
                roadsFound << "stop: " << now.size() - stored << " sales stored of a cart stopped at its store, "
                           << "which held" << inCarts.text() << "; the carts hold" << cartGoods().text() << "\n";
            }
            break;
        }
        case 22: {
            // A refund given up with the bin, confirmed: the register sells again.
            const std::size_t product = detours() % products.size();
            take("refund the newest sale from the invoices list, clear the refund cart with the bin, then tap " +
                 productName(product));
            newestInvoiceAction("refund_invoice");
            if (!processEventsUntil([this] { return bool(sale().state().refundSourceInvoice) || refusedSince(); },
                                    10s) ||
                !sale().state().refundSourceInvoice) {
                backToSale();
                steps.back() += " -> no refund opened";
                break;
            }
            ASSERT_TRUE(settleAll()) << walked();
            backToSale();
            ASSERT_NE(cart(), nullptr);
            QTest::mouseClick(cart()->clearButton(), Qt::LeftButton);
            if (!processEventsUntil([&] { return question() != nullptr; }, 3s))
                roadsFound << "refund: the bin of the refund cart asked nothing\n";
            else
                QTest::mouseClick(question()->confirmButton(), Qt::LeftButton);
            if (!processEventsUntil([&] { return !holdsDocument(); }, 5s)) {
                roadsFound << "refund: the refund cart cleared with the bin is still open\n";
                leaveDocument();
                break;
            }
            ASSERT_TRUE(settleAll()) << walked();
            const Goods before = cartGoods();
            tapProduct(products[product].id.value_or(0));
            ASSERT_TRUE(settleAll()) << walked();
            if ((cartGoods() - before).sameAs(Goods{}))
                roadsFound << "refund: after the refund cart was cleared a tap of " << productName(product)
                           << " rang up nothing\n";
            rung += cartGoods() - before;
            break;
        }
        case 23: {
            // On the keyboard page, which shows one cart: a card Save while another cart's charge has no known
            // outcome is refused, and the refusal opens that cart.
            take("on the keyboard page, sell cart " + std::to_string(sale().state().selectedBagIndex + 1) +
                 " by card while cart " + std::to_string(*pendingCart + 1) +
                 "'s charge has no known outcome; the refusal's way to that cart");
            const std::size_t requestsThen = player.requests().size();
            switchSalePage(true);
            const int shownCart = sale().state().selectedBagIndex;
            KeyboardPosPage *keyboard = keyboardPage();
            OrderInformation *form = nullptr;
            if (shownCart == *pendingCart) {
                steps.back() += " -> the keyboard page shows the cart with the charge";
                keyboard = nullptr;
            }
            if (keyboard) {
                QTest::mouseClick(keyboard->continueButton(), Qt::LeftButton);
                processEventsUntil([&] {
                    auto *screen = qobject_cast<OrderCalculate *>(keyboard->checkoutScreen());
                    form = screen ? screen->form() : nullptr;
                    return form && !form->isBusy() && form->visaField()->count() > 0;
                });
            }
            QWidget *refusal = nullptr;
            if (form) {
                pressNamed(form, "payment_2");
                if (form->visaField()->currentIndex() < 0)
                    chooseItem(*form->visaField(), 0);
                processEventsFor(50ms);
                QTest::mouseClick(form->saveButton(), Qt::LeftButton);
                processEventsUntil([&] { return (refusal = shownPart<QWidget>("cardChargePendingAlert")) != nullptr; },
                                   10s);
            }
            if (form && !refusal) {
                roadsFound << "card: on the keyboard page a card Save of cart " << shownCart + 1 << " while cart "
                           << *pendingCart + 1 << "'s charge has no known outcome was not refused\n";
            } else if (refusal) {
                pressNamed(refusal, "openPendingCartButton");
                if (!processEventsUntil(
                        [&] { return sale().state().selectedBagIndex == *pendingCart && !keyboard->checkoutScreen(); },
                        5s))
                    roadsFound << "card: the refusal's way on the keyboard page did not open cart " << *pendingCart + 1
                               << " (cart " << sale().state().selectedBagIndex + 1 << " is shown)\n";
            }
            if (player.requests().size() != requestsThen)
                sentWhileRefused << "card: a card Save on the keyboard page sent "
                                 << player.requests().size() - requestsThen
                                 << " terminal requests while another cart's charge had no known outcome\n";
            closeDialogs();
            switchSalePage(false);
            break;
        }
        case 24: {
            // An upload whose answers are lost (the server kept what it was sent), then one answered as a whole with
            // a status that names no document: every hold stays, and an edit of a held sale is refused; a later
            // upload settles them.
            static constexpr int statuses[] = {401, 422, 429};
            const int status = statuses[detours() % std::size(statuses)];
            const bool edits = detours() % 2 == 0;
            take("upload from the invoices list, the server keeps what it is sent and its answers never come; the next "
                 "upload is answered " +
                 std::to_string(status) + " as a whole" + (edits ? "; edit the newest sale" : "") +
                 "; then upload again");
            const auto holds = [] { return sql("SELECT COUNT(*) AS n FROM upload_holds").front()["n"].get<int>(); };
            const auto upload = [&] { pressUpload(std::nullopt); };
            localserver::FailureRule lost;
            lost.path = "/api/sell*";
            lost.afterHandling = true;
            lost.dropConnection = true;
            server.failWith(lost);
            upload();
            server.clearFailures();
            if (HasFailure())
                break;
            const int held = holds();
            for (const char *path : {"/api/sell", "/api/sell-return", "/api/sell-payment"})
                server.failWith(localserver::FailureRule::answering(
                    path, status, localserver::Json{{"message", status == 429 ? "Too Many Attempts." : "Refused."}}));
            upload();
            server.clearFailures();
            if (HasFailure())
                break;
            steps.back() += " [" + std::to_string(held) + " held]";
            if (holds() != held)
                roadsFound << "upload: an upload answered " << status << " as a whole left " << holds()
                           << " documents held of " << held << "\n";
            const bool newestHeld =
                !sql("SELECT refNo FROM upload_holds WHERE refNo = (SELECT invoiceId FROM invoices ORDER BY _id DESC "
                     "LIMIT 1)")
                     .empty();
            if (edits && newestHeld) {
                newestInvoiceAction("edit_invoice");
                processEventsUntil([this] { return sale().state().isEditing || refusedSince(); }, 10s);
                if (sale().state().isEditing)
                    roadsFound << "upload: the edit of the newest sale opened while an upload held it\n";
                ASSERT_TRUE(settleAll()) << walked();
                leaveDocument();
                backToSale();
            }
            // Every sale and refund marked uploaded, as the server holds it.
            uploadEverything();
            break;
        }
        case 25: {
            const std::int64_t id = others[detours() % others.size()];
            take("pay table " + std::to_string(id) + " from the floor by card, the terminal declines");
            const std::size_t stored = sql("SELECT _id FROM invoices").size();
            const std::int64_t session = openSessionOf(id)->at("id").get<std::int64_t>();
            player.answer(Answer::decline);
            payTable(id, Way::card);
            player.answer(Answer::approve);
            const std::vector<Json> now = sql("SELECT invoiceId FROM invoices ORDER BY _id");
            if (now.size() == stored + 1)
                paidHere[session] = now.back()["invoiceId"].get<std::string>();
            break;
        }
        case 26: {
            const std::size_t product = detours() % products.size();
            take("open another cart beside the charge with no known outcome and tap " + productName(product));
            const Goods before = cartGoods();
            addCart();
            tapProduct(products[product].id.value_or(0));
            ASSERT_TRUE(settleAll()) << walked();
            rung += cartGoods() - before;
            break;
        }
        case 27: {
            // What an upload sent is stored by the server, and the register does not hear so: the answer is lost,
            // a server error, an HTML page or "sent" naming no document. The server then refuses some of it by name,
            // for a reason it checks before the number: a refusal of the copy sent again says nothing of the first,
            // which the server holds, so the register keeps it held and refuses an edit of it. Once the server lets
            // it through, the upload marks it uploaded as the server has it already.
            static constexpr Spoilt firstAnswers[] = {Spoilt::lost, Spoilt::serverError, Spoilt::htmlPage,
                                                      Spoilt::unnamed};
            const Spoilt first = firstAnswers[serverDraws() % std::size(firstAnswers)];
            const bool letsThroughNow = serverDraws() % 2 == 0;
            const int refusalSteps = letsThroughNow ? 0 : 1 + int(serverDraws() % 3);
            take("upload from the invoices list, the server keeps what it is sent and " + textOf(first) +
                 "; it then refuses some of what it kept by name at the next upload" +
                 (letsThroughNow ? "; then it lets them through and the cashier uploads again" : ""));
            if (first == Spoilt::unnamed) {
                pressUpload(localserver::UploadAnswer::batchMessage);
            } else {
                spoilUploads(first);
                pressUpload(std::nullopt);
                server.clearFailures();
            }
            if (HasFailure())
                break;
            const std::vector<WaitingDocument> kept = heldOnServer(waitingDocuments());
            if (kept.empty()) {
                steps.back() += " -> the server kept nothing the register waits to upload";
                break;
            }
            refuseByName(kept, refusalSteps);
            const localserver::UploadAnswer style = nextStyle();
            roadNote += "; the next upload is answered " + textOf(style);
            pressUpload(style);
            if (HasFailure())
                break;
            for (const WaitingDocument &apart : heldApart())
                roadsFound << "upload: after the server refused what it kept by name, it holds " << apart.path << " "
                           << apart.ref << ", which the register has not marked uploaded and no upload holds\n";
            // The newest sale, when the server holds it and the register has not marked it uploaded: its edit is
            // refused.
            const std::vector<Json> newest = sql("SELECT invoiceId, isSynced FROM invoices ORDER BY _id DESC LIMIT 1");
            if (allEmpty && !newest.empty() && newest.front()["isSynced"] != 1 &&
                !heldOnServer({{"/api/sell", newest.front()["invoiceId"].get<std::string>()}}).empty()) {
                const std::string number = newest.front()["invoiceId"].get<std::string>();
                roadNote += "; edit the newest sale, " + number + ", which the server holds";
                newestInvoiceAction("edit_invoice");
                processEventsUntil([this] { return sale().state().isEditing || refusedSince(); }, 10s);
                if (sale().state().isEditing)
                    roadsFound << "upload: the edit of sale " << number
                               << " opened, which the server holds and the register has not marked uploaded\n";
                ASSERT_TRUE(settleAll()) << walked();
                leaveDocument();
                backToSale();
            }
            if (letsThroughNow) {
                letRefusedThrough();
                uploadTheRest();
            }
            break;
        }
        case 16: {
            // A stop at a moment of a step's own choosing: the window and the state holders go while the step
            // awaits the terminal, the server or the database, and the register starts again on what is on disk.
            const auto after = std::chrono::milliseconds(pick(4000));
            const std::string when = " and the register stops " + std::to_string(after.count()) + " ms after";
            if (bound() && !cartEmpty) {
                take("hand the table back" + when);
                handBack(after);
            } else if (!cartEmpty && !holdsDocument() && !tableBill && !heldCharge()) {
                const Way way = pickWay();
                const auto [answer, told] = pickAnswer(way);
                take(std::string("sell the cart, ") + nameOf(way) + told + when);
                player.answer(answer);
                sellCart(way, after);
            } else if (allEmpty && !others.empty()) {
                const std::int64_t id = others[pick(others.size())];
                const Way way = pickWay();
                const auto [answer, told] = pickAnswer(way);
                take("pay table " + std::to_string(id) + " from the floor, " + nameOf(way) + told + when);
                player.answer(answer);
                payTable(id, way, {}, after);
            } else {
                continue;
            }
            if (HasFailure())
                break;
            // A kitchen print under way ends before the stop. The walk's stop would let it run on without the state
            // holders, which then never let go of the changes kept for it, and the next start prints them again; a
            // real stop ends the print with the register (the kill tests stop dead in the middle of one).
            processEventsUntil([&] { return !keptForKitchen(); }, 10s);
            restartRegister();
            player.answer(Answer::approve);
            ASSERT_TRUE(settleAll()) << walked();
            printKitchenOfSaleSavedBeforeStop(0ms);
            break;
        }
        }
        if (!roadNote.empty() && !steps.empty())
            steps.back() += std::exchange(roadNote, std::string());
        if (HasFailure()) {
            ADD_FAILURE() << walked();
            return;
        }
        ASSERT_TRUE(settleAll()) << "the register is still busy\n" << walked();
        ASSERT_TRUE(processEventsUntil([&] { return !player.answering(); }, 10s)) << walked();
        ASSERT_TRUE(settleAll()) << "the register is still busy\n" << walked();
        if (ringsUp)
            rung += cartGoods() - cartsBefore;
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
                filled += withLines(bag) ? 1 : 0;
            steps.back() += " [bags with lines: " + std::to_string(filled) + ", selected " +
                            std::to_string(sale().state().selectedBagIndex) + ", claims " +
                            std::to_string(TableOrderClaimStore(storage.preferences()).all().size()) +
                            ", held charge " + (heldCharge() ? "yes" : "no") + "]";
        }
        const std::string wrong = disagreements();
        ASSERT_TRUE(wrong.empty()) << wrong << walked();
    }
    if (std::getenv("TALLYRA_LEDGER_SHOW"))
        std::cout << walked() << "\n"
                  << player.requests().size() << " requests to the terminal, " << sql("SELECT _id FROM invoices").size()
                  << " sales, " << sql("SELECT _id FROM refunds").size() << " refunds, " << otherPaid.size()
                  << " orders paid on the other register, " << kitchenTickets.size() << " kitchen tickets, "
                  << notApprovedAnswers << " charges answered not approved (" << otherPaymentAnswers
                  << " of them paid another way), " << pendingRefusals
                  << " saves refused while another cart's charge had no known outcome; uploads answered "
                  << uploadsAnswered[localserver::UploadAnswer::results] << " with results, "
                  << uploadsAnswered[localserver::UploadAnswer::savedIds] << " with saved numbers, "
                  << uploadsAnswered[localserver::UploadAnswer::batchMessage] << " naming no document, "
                  << answersSpoilt << " spoilt after storing; " << refusalsOpened << " refusals by name\n";
}

// The seeds CI walks, each into one road: 4 an edit by a user with a lower discount limit, 7 a charge with no known
// outcome answered "take another payment" and paid in cash, 10 a charge answered during the next cart's, whose save
// is refused, 11 a receipt changed after its upload got no answer, 126 a declined table's bill dropped from the cart
// and a stop in the middle of a table's payment; and into several: 103 a held bill's coupon refused, a charge taken
// off and answered late in the quiet minutes, uploads answered 401 and 429 as a whole, a refund cart's bin and stops
// at a sale's store; 141 a quantity typed onto a held bill on the keyboard page and its price list refused, and the
// keyboard page's card Save refused while another cart's charge has no known outcome; 143 a held bill's invoice
// discount refused, "charge again" and the terminal's test while a charge may still be answered; 677 a discounted cash
// sale from a cart that kept card as its way after its charge was taken off, and stops before a cash sale's store,
// after it and before the cart hears so, and the moment its row is there. Into the server's roads: 107 a sale it
// kept and answered "sent" naming no document, then refused by name for two steps while its edit is refused, and two
// sales it kept and answered 500 for, then refused in an answer naming no document; 117 a refund it kept and never
// answered for, refused by name and then taken as held already, and sales kept behind an HTML page, refused, their
// edit refused and then taken.
INSTANTIATE_TEST_SUITE_P(
    Seeds, LedgerWalkTest,
    ::testing::ValuesIn(numbersFrom("TALLYRA_LEDGER_SEEDS", {4, 7, 10, 11, 126, 103, 141, 143, 677, 107, 117})),
    [](const ::testing::TestParamInfo<unsigned> &seed) { return "seed" + std::to_string(seed.param); });

} // namespace
