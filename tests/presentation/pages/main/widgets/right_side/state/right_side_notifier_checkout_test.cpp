#include "presentation/pages/main/sale_engine_test.h"

#include "DB/coupon_database.h"
#include "DB/invoices_database.h"
#include "DB/payment_methods_database.h"
#include "DB/refunds_database.h"
#include "DB/sqlite/sqlite_connection.h"
#include "DB/upload_outcomes_database.h"
#include "DB/visa_type_database.h"
#include "core/network/http_service.h"
#include "core/services/document_id_sequence_service.h"
#include "core/storage/card_approval_store.h"
#include "core/storage/localization.h"
#include "core/utils/async.h"
#include "presentation/components/app_dialog.h"
#include "presentation/components/login_button.h"
#include "presentation/pages/main/widgets/right_side/state/checkout_link.h"
#include "repository/impl/coupons_repository_impl.h"
#include "repository/impl/orders_repository_impl.h"
#include "repository/impl/payments_repository_impl.h"
#include "repository/upload_destination.h"
#include "support/log_capture.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>

using namespace tallyra;
using namespace tallyra::test;

namespace {

// The terminal as the checkout sees it: answers each charge as the test says and counts them.
struct ScriptedTerminal {
    struct Charge {
        QString connection, reference, usbPort;
        double amount = 0;
    };
    CardChargeResult answer{true, QStringLiteral("terminal_sale_ok"), QString()};
    std::vector<Charge> charges;

    QCoro::Task<CardChargeResult> purchase(QString connection, QString reference, QString usbPort, double amount) {
        charges.push_back({connection, reference, usbPort, amount});
        co_return answer;
    }
};

class CheckoutTest : public SaleEngineTest {
protected:
    void SetUp() override {
        SaleEngineTest::SetUp();
        container.overrideWith(rightSideProvider, [this](ProviderContainer &) {
            auto notifier = std::make_shared<RightSideNotifier>(
                storage, RightSideNotifier::Repositories{{}, &payments, &orders, &coupons});
            notifier->setCheckoutLink(&link);
            return notifier;
        });
        link.purchase = [this](QString connection, QString reference, QString usbPort, double amount) {
            return terminal.purchase(connection, reference, usbPort, amount);
        };
        link.startBackgroundUpload = [this] { ++uploads; };
        link.patchProductQuantities = [this](const std::map<std::int64_t, double> &q) { patched.push_back(q); };
        cacheCheckoutSettings(false);
        storeProduct(1, 100);
        storeStock(1, 10);
        storeProduct(2, 100);
        storeStock(2, 10);
    }

    // The amounts the checkout screen enters before it saves.
    void pay(double cash, double card) { cart().setPaymentAmounts(card, cash, 0, cash + card); }

    void cacheCheckoutSettings(bool terminal) {
        Setting setting;
        setting.taxIncluded = 1;
        Tax tax;
        tax.id = 1;
        tax.percent = 15;
        setting.tax = tax;
        setting.paymentTerminalEnabled = terminal ? 1 : 0;
        setting.paymentTerminalConnection = QStringLiteral("usb");
        setting.paymentTerminalUsbPort = QStringLiteral("COM3");
        storage.setSettingsList(setting);
    }

    // One bag of two lines: 2 x 11.5 of product 1 and 1 x 23 of product 2 (46 with tax).
    void openSale(std::optional<std::int64_t> payment = 1, std::optional<VisaType> visa = std::nullopt) {
        storeBags({{line(1, 11, 2, 11.5), line(2, 21, 1, 23)}});
        BagData bag = storage.getBags().front();
        if (payment)
            bag.selected_payment = PaymentMethod{payment, QStringLiteral("p"), std::nullopt, 1};
        bag.selected_visa = visa;
        storage.setBags({bag});
        cart().fetchBags();
    }
    OrderBodyData body() {
        OrderBodyData order;
        order.bag = storage.getBags().at(size_t(cartState().selectedBagIndex));
        return order;
    }
    // Runs createOrder to its end; the completion counts.
    void checkout(std::optional<std::int64_t> priceGroupId = std::nullopt) {
        auto outcome = runTask(cart().createOrder(
            nullptr, body(), [this] { ++completions; }, priceGroupId));
        ASSERT_TRUE(outcome.ok()) << outcome.error.value_or("");
    }

    static std::int64_t count(const std::string &sqlText) { return sql(sqlText).front().begin()->get<std::int64_t>(); }

    HttpService http{DeploymentSettings{}, [] { return QString(); }};
    UnfilteredUploadDestination destination;
    OrdersRepositoryImpl orders{http, InvoicesDatabase::instance(), [] { return QStringLiteral("en"); },
                                DocumentUploadParts{UploadOutcomesDatabase::instance(), destination, {}}};
    PaymentsRepositoryImpl payments{paymentMethodsDatabase::instance()};
    AppConnectivity offline{false, [] { return ConnectivityReport{{}, false}; }};
    CouponsRepositoryImpl coupons{http, offline, CouponDatabase::instance(), InvoicesDatabase::instance(), {}};
    ScriptedTerminal terminal;
    CheckoutLink link;
    int uploads = 0;
    int completions = 0;
    std::vector<std::map<std::int64_t, double>> patched;
    QStringList toasts;
    ToastFunctionScope toastScope{[this](QWidget *, const QString &message, ToastKind) { toasts << message; }};
};

TEST_F(CheckoutTest, aCashSaleIsSavedWithItsLinesLowersTheStockAndHandsOff) {
    openSale();
    pay(46, 0);
    checkout(5);

    const auto rows = sql("SELECT _id, invoiceId, status, isCall, total, paidAmount, priceGroupId FROM invoices");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["status"], 1);
    EXPECT_EQ(rows[0]["isCall"], 0);
    EXPECT_EQ(rows[0]["total"], 46.0);
    EXPECT_EQ(rows[0]["paidAmount"], 46.0);
    EXPECT_EQ(rows[0]["priceGroupId"], 5);
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoice_details"), 2);
    EXPECT_EQ(storedStock(1), 8);
    EXPECT_EQ(storedStock(2), 9);
    ASSERT_EQ(patched.size(), 1u);
    EXPECT_EQ(patched[0].at(1), 8);

    // Handed to the ticket: the invoice as built, the sale reset, the paid bag gone, busy until the print step.
    ASSERT_TRUE(cartState().printInvoice);
    EXPECT_EQ(cartState().printInvoice->invoiceId, rows[0]["invoiceId"].get<std::string>().c_str());
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(uploads, 1);
    EXPECT_TRUE(storedLines().empty());
    EXPECT_TRUE(terminal.charges.empty());
    EXPECT_TRUE(cartState().isOrderLoading);
    cart().setOrderLoading();
    EXPECT_FALSE(cartState().isOrderLoading);
}

TEST_F(CheckoutTest, aCardSaleIsChargedOnceUnderItsInvoiceNumberThenSaved) {
    cacheCheckoutSettings(true);
    openSale(2);
    pay(6, 40);
    checkout();

    ASSERT_EQ(terminal.charges.size(), 1u);
    const auto rows = sql("SELECT invoiceId, spanAmount, cashAmount FROM invoices");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(terminal.charges[0].reference.toStdString(), rows[0]["invoiceId"].get<std::string>());
    EXPECT_EQ(terminal.charges[0].connection, QStringLiteral("usb"));
    EXPECT_EQ(terminal.charges[0].usbPort, QStringLiteral("COM3"));
    EXPECT_EQ(terminal.charges[0].amount, 40);
    EXPECT_EQ(rows[0]["spanAmount"], 40.0);
    EXPECT_TRUE(CardApprovalStore(preferences).all().empty());
    EXPECT_EQ(storedStock(1), 8);
}

TEST_F(CheckoutTest, aDeclinedCardSavesNothingAndKeepsTheBag) {
    cacheCheckoutSettings(true);
    openSale(2);
    pay(0, 46);
    terminal.answer = {false, QStringLiteral("terminal_sale_declined"), QStringLiteral("amount result 51")};
    LogCapture log;
    checkout();

    EXPECT_EQ(terminal.charges.size(), 1u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoices"), 0);
    EXPECT_EQ(storedLines().size(), 2u);
    EXPECT_EQ(storedStock(1), 10);
    EXPECT_FALSE(cartState().isOrderLoading);
    EXPECT_FALSE(cartState().printInvoice);
    EXPECT_EQ(completions, 0);
    EXPECT_TRUE(log.contains(QStringLiteral("terminal_sale_declined")));
    EXPECT_TRUE(CardApprovalStore(preferences).all().empty());
}

TEST_F(CheckoutTest, aCardChargedButNotSavedIsSavedOnTheRetryUnderTheChargedNumberWithoutASecondCharge) {
    cacheCheckoutSettings(true);
    openSale(2);
    pay(0, 46);
    sql("CREATE TRIGGER refuse_sales BEFORE INSERT ON invoices BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    checkout();

    ASSERT_EQ(terminal.charges.size(), 1u);
    const QString charged = terminal.charges[0].reference;
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoices"), 0);
    EXPECT_FALSE(cartState().isOrderLoading);
    ASSERT_FALSE(toasts.isEmpty());
    EXPECT_TRUE(toasts.back().startsWith(AppHelpers::getTranslation(QStringLiteral("card_charged_not_saved"))));
    // What was taken is on record, in the preferences file, and the bag knows its number.
    const auto kept = CardApprovalStore(preferences).find(charged, 46);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->amount, 46);
    EXPECT_EQ(storage.getBags().front().card_charge_ref, charged);
    EXPECT_EQ(storedLines().size(), 2u);

    sql("DROP TRIGGER refuse_sales");
    // A sign-in in between that brings a higher count from the server moves the sequence on; the charged number
    // still belongs to this sale.
    ASSERT_TRUE(runTask(DocumentIdSequenceService::ensureSequenceFloor(40)).ok());
    checkout();
    EXPECT_EQ(terminal.charges.size(), 1u) << "no second charge";
    const auto rows = sql("SELECT invoiceId FROM invoices");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["invoiceId"].get<std::string>(), charged.toStdString());
    EXPECT_TRUE(CardApprovalStore(preferences).all().empty());
    EXPECT_EQ(storedStock(1), 8);
}

// Bag A is charged and its save refused; bag B before it is sold in cash meanwhile. B does not take A's charged
// number, and A, moved up into B's place with its card, customer and charge reference, is saved under the charged
// number on the retry: one charge.
TEST_F(CheckoutTest, aCardTakenForABagIsFoundAgainAfterAnotherBagIsSold) {
    cacheCheckoutSettings(true);
    storeBags({{line(2, 21, 1, 23)}, {line(1, 11, 2, 11.5), line(2, 21, 1, 23)}});
    std::vector<BagData> bags = storage.getBags();
    bags[0].selected_payment = PaymentMethod{1, QStringLiteral("Cash"), std::nullopt, 1};
    bags[1].selected_payment = PaymentMethod{2, QStringLiteral("Card"), std::nullopt, 1};
    Customer customer;
    customer.id = 9;
    customer.name = QStringLiteral("Huda");
    bags[1].selected_user = customer;
    storage.setBags(bags);
    cart().fetchBags();
    ASSERT_TRUE(runTask(cart().fetchPayments()).ok());

    cart().setSelectedBagIndex(1);
    pay(0, 46);
    sql("CREATE TRIGGER refuse_sales BEFORE INSERT ON invoices BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    checkout();
    sql("DROP TRIGGER refuse_sales");
    ASSERT_EQ(terminal.charges.size(), 1u);
    const QString charged = terminal.charges[0].reference;
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoices"), 0);

    cart().setSelectedBagIndex(0);
    pay(23, 0);
    checkout();
    cart().setOrderLoading();
    const auto sold = sql("SELECT invoiceId, paymentMethodId FROM invoices");
    ASSERT_EQ(sold.size(), 1u);
    EXPECT_NE(sold[0]["invoiceId"].get<std::string>(), charged.toStdString()) << "the charged number stays A's";
    EXPECT_EQ(sold[0]["paymentMethodId"], 1);

    ASSERT_EQ(storage.getBags().size(), 1u);
    const BagData moved = storage.getBags().front();
    EXPECT_EQ(moved.card_charge_ref, charged);
    EXPECT_EQ(moved.selected_user, customer);
    EXPECT_EQ(cartState().selectedBagIndex, 0);
    EXPECT_EQ(cartState().selectedPayment->id, 2) << "still paid by card";
    EXPECT_EQ(cartState().selectedUser.value(), customer);

    // The cashier makes sure card is chosen and takes the payment again.
    cart().setSelectedPayment(2);
    pay(0, 46);
    checkout();
    EXPECT_EQ(terminal.charges.size(), 1u) << "no second charge";
    const auto rows =
        sql("SELECT invoiceId, customerId, spanAmount FROM invoices WHERE invoiceId = ?", {charged.toStdString()});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["customerId"], 9);
    EXPECT_EQ(rows[0]["spanAmount"], 46.0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoices"), 2);
    EXPECT_TRUE(CardApprovalStore(preferences).all().empty());
}

// The card charged for a bag is sold with it for what it took: another card amount is refused, naming both, and
// charges nothing; the approval stays for the save that records it.
TEST_F(CheckoutTest, aChangedCardAmountIsRefusedAndChargesNothing) {
    cacheCheckoutSettings(true);
    openSale(2);
    pay(0, 46);
    sql("CREATE TRIGGER refuse_sales BEFORE INSERT ON invoices BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    checkout();
    sql("DROP TRIGGER refuse_sales");
    pay(6, 40);
    checkout();
    EXPECT_EQ(terminal.charges.size(), 1u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoices"), 0);
    ASSERT_FALSE(toasts.isEmpty());
    EXPECT_EQ(toasts.back().toStdString(), AppHelpers::getTranslation(QStringLiteral("card_charge_other_amount"))
                                               .arg(AppHelpers::formatCurrency(46), AppHelpers::formatCurrency(40))
                                               .toStdString());
    const std::vector<CardApproval> kept = CardApprovalStore(preferences).all();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].amount, 46);
    EXPECT_FALSE(cartState().isOrderLoading);
}

// A split payment with the method left at cash is charged for its card part and stored as cash: the sale is found
// by its card part after a stop, so the retry hands it off instead of saving it again, and the next start settles
// an approval its paid bag outlived.
TEST_F(CheckoutTest, aSplitPaymentStoredAsCashIsFoundByItsCardPartAfterAStop) {
    cacheCheckoutSettings(true);
    openSale(1);
    pay(6, 40);
    checkout();
    cart().setOrderLoading();
    ASSERT_EQ(terminal.charges.size(), 1u) << "the card part is charged";
    EXPECT_EQ(terminal.charges[0].amount, 40);
    const auto sold = sql("SELECT invoiceId, invoiceDateTime, paymentMethodId FROM invoices");
    ASSERT_EQ(sold.size(), 1u);
    EXPECT_EQ(sold[0]["paymentMethodId"], 1);
    const QString number = QString::fromStdString(sold[0]["invoiceId"].get<std::string>());
    const QString at = QString::fromStdString(sold[0]["invoiceDateTime"].get<std::string>());

    // Stopped right after the save: the paid bag and its approval, tied to the sale, are still there.
    openSale(1);
    std::vector<BagData> bags = storage.getBags();
    bags[0].card_charge_ref = number;
    storage.setBags(bags);
    cart().fetchBags();
    CardApprovalStore(preferences).record({number, 40, at, number, at});
    pay(6, 40);
    checkout();
    EXPECT_EQ(terminal.charges.size(), 1u) << "no second charge";
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoices"), 1) << "no second save";
    EXPECT_TRUE(CardApprovalStore(preferences).all().empty());

    // Stopped after the paid bag went, before its approval did.
    CardApprovalStore(preferences).record({number, 40, at, number, at});
    RightSideNotifier restarted(storage, RightSideNotifier::Repositories{{}, &payments, &orders});
    restarted.fetchBags();
    EXPECT_TRUE(processEventsUntil([this] { return CardApprovalStore(preferences).all().empty(); }));
}

// Bag 0 holds a card payment approved for it whose save did not finish, bag 1 a walk-in sale: no road empties,
// closes or replaces bag 0, and a call invoice does not take its lines; a table order opened keeps it beside.
TEST_F(CheckoutTest, aBagHoldingAChargeNoSaleRecordsKeepsItsLinesOnEveryRoadThatWouldDropThem) {
    cacheCheckoutSettings(true);
    openSale(1);
    pay(46, 0);
    checkout();
    cart().setOrderLoading();
    auto sales = runTask(InvoicesDatabase::instance().getAllInvoicesConfirm());
    ASSERT_TRUE(sales.ok() && sales.value->size() == 1u);
    const Invoice stored = sales.value->front();
    const QString held =
        AppHelpers::getTranslation(QStringLiteral("card_charge_holds_its_cart")).arg(AppHelpers::formatCurrency(46));
    const auto hold = [this] {
        CardApprovalStore approvals(preferences);
        approvals.remove(QStringLiteral("1000"), 46);
        approvals.record({QStringLiteral("1000"), 46, QStringLiteral("2025-06-01 10:00:00"), QStringLiteral("1000"),
                          QStringLiteral("2025-06-01 10:00:00")});
        storeBags({{line(1, 11, 2, 11.5), line(2, 21, 1, 23)}, {line(2, 21, 1, 23)}});
        std::vector<BagData> bags = storage.getBags();
        bags[0].card_charge_ref = QStringLiteral("1000");
        bags[0].selected_payment = PaymentMethod{2, QStringLiteral("card"), std::nullopt, 1};
        storage.setBags(bags);
        cart().fetchBags();
        cart().setSelectedBagIndex(0);
    };
    const auto keptWithItsCharge = [this] {
        const std::vector<BagData> bags = storage.getBags();
        return std::any_of(bags.begin(), bags.end(), [](const BagData &bag) {
            return bag.card_charge_ref == QStringLiteral("1000") && bag.bag_products && bag.bag_products->size() == 2;
        });
    };
    const std::vector<std::pair<const char *, std::function<void()>>> roads{
        {"the clear", [this] { cart().clearBag(); }},
        {"the clear of a cart's lines", [this] { EXPECT_FALSE(runTask(cart().clearBagLines()).value.value_or(true)); }},
        {"the close", [this] { cart().removeBag(0); }},
        {"a call invoice",
         [&] {
             ASSERT_TRUE(runTask(cart().createCallInvoice(nullptr, body(), {})).ok());
             EXPECT_TRUE(toasts.contains(held)) << "it says why";
         }},
        {"a stored sale opened for editing", [&] { ASSERT_TRUE(runTask(cart().loadInvoiceForEdit(stored)).ok()); }},
        {"a stored sale opened for a refund", [&] { ASSERT_TRUE(runTask(cart().loadInvoiceForRefund(stored)).ok()); }},
        {"a table order opened",
         [this] {
             TableSession session;
             session.id = 7;
             ASSERT_TRUE(runTask(cart().loadTableSessionIntoPos(session)).ok());
         }},
    };
    for (const auto &[name, road] : roads) {
        SCOPED_TRACE(name);
        hold();
        toasts.clear();
        road();
        cart().setOrderLoading();
        EXPECT_TRUE(keptWithItsCharge());
        EXPECT_EQ(CardApprovalStore(preferences).all().size(), 1u);
        EXPECT_FALSE(cartState().isEditing);
        EXPECT_FALSE(cartState().refundSourceInvoice);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoices"), 1) << "no call invoice took the lines";
}

// A waiting call paid by card and not saved, its edit cancelled: the cart keeps the edit and the payment.
TEST_F(CheckoutTest, cancellingTheEditOfACallWhosePaymentIsNotSavedIsRefused) {
    cacheCheckoutSettings(true);
    openSale(2);
    ASSERT_TRUE(runTask(cart().createCallInvoice(nullptr, body(), {})).ok());
    cart().setOrderLoading();
    auto calls = runTask(InvoicesDatabase::instance().getCallInvoices());
    ASSERT_TRUE(calls.ok() && calls.value->size() == 1u);
    ASSERT_TRUE(runTask(cart().loadInvoiceForEdit(calls.value->front(), true)).ok());
    pay(0, 46);
    sql("CREATE TRIGGER refuse_payment BEFORE UPDATE ON invoices BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    checkout();
    sql("DROP TRIGGER refuse_payment");
    ASSERT_EQ(terminal.charges.size(), 1u);

    cart().cancelEditing();
    EXPECT_TRUE(cartState().isEditing);
    EXPECT_EQ(storedLines(size_t(cartState().selectedBagIndex)).size(), 2u);
    checkout();
    EXPECT_EQ(terminal.charges.size(), 1u) << "no second charge";
    EXPECT_EQ(sql("SELECT status, spanAmount FROM invoices").front()["status"], 1);
}

// An edit of a paid call (of any sale) asks the terminal for nothing: while it takes cards, the edit records by card
// what the sale took, no more (the rest in cash) and no less (a refund pays it back); with the terminal off the card
// amount typed is recorded as before.
TEST_F(CheckoutTest, anEditOfAPaidCallRecordsByCardWhatItTookWhileTheTerminalTakesCards) {
    cacheCheckoutSettings(true);
    openSale(2);
    ASSERT_TRUE(runTask(cart().createCallInvoice(nullptr, body(), {})).ok());
    cart().setOrderLoading();
    auto calls = runTask(InvoicesDatabase::instance().getCallInvoices());
    ASSERT_TRUE(calls.ok() && calls.value->size() == 1u);
    ASSERT_TRUE(runTask(cart().loadInvoiceForEdit(calls.value->front(), true)).ok());
    pay(0, 46);
    checkout();
    cart().setOrderLoading();
    ASSERT_EQ(terminal.charges.size(), 1u);

    auto sales = runTask(InvoicesDatabase::instance().getAllInvoicesConfirm());
    ASSERT_TRUE(sales.ok() && sales.value->size() == 1u);
    ASSERT_TRUE(runTask(cart().loadInvoiceForEdit(sales.value->front())).ok());
    ASSERT_TRUE(runTask(cart().increaseProductCount(nullptr, 1)).ok());
    pay(0, 69);
    checkout();
    EXPECT_EQ(terminal.charges.size(), 1u);
    auto rows = sql("SELECT total, spanAmount, isCall FROM invoices");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["spanAmount"], 46.0);
    EXPECT_EQ(rows[0]["isCall"], 1);
    ASSERT_FALSE(toasts.isEmpty());
    EXPECT_EQ(toasts.back().toStdString(), AppHelpers::getTranslation(QStringLiteral("invoice_edit_card_over_charged"))
                                               .arg(AppHelpers::formatCurrency(46), AppHelpers::formatCurrency(69))
                                               .toStdString());
    EXPECT_TRUE(cartState().isEditing);

    pay(46, 23);
    checkout();
    EXPECT_EQ(terminal.charges.size(), 1u);
    EXPECT_EQ(sql("SELECT spanAmount FROM invoices")[0]["spanAmount"], 46.0) << "less by card than the terminal took";
    EXPECT_EQ(toasts.back().toStdString(), AppHelpers::getTranslation(QStringLiteral("invoice_edit_card_under_charged"))
                                               .arg(AppHelpers::formatCurrency(46), AppHelpers::formatCurrency(23))
                                               .toStdString());

    pay(23, 46);
    checkout();
    rows = sql("SELECT total, spanAmount, cashAmount FROM invoices");
    EXPECT_EQ(rows[0]["total"], 69.0);
    EXPECT_EQ(rows[0]["spanAmount"], 46.0);
    EXPECT_EQ(rows[0]["cashAmount"], 23.0);

    cart().setOrderLoading();
    sales = runTask(InvoicesDatabase::instance().getAllInvoicesConfirm());
    ASSERT_TRUE(sales.ok() && sales.value->size() == 1u);
    ASSERT_TRUE(runTask(cart().loadInvoiceForEdit(sales.value->front())).ok());
    cacheCheckoutSettings(false);
    pay(0, 69);
    checkout();
    rows = sql("SELECT total, spanAmount FROM invoices");
    EXPECT_EQ(rows[0]["total"], 69.0);
    EXPECT_EQ(rows[0]["spanAmount"], 69.0);
}

TEST_F(CheckoutTest, twoCallsInOneTurnGiveOneInvoiceAndOneCharge) {
    cacheCheckoutSettings(true);
    openSale(2);
    pay(0, 46);
    spawn(cart().createOrder(nullptr, body(), [this] { ++completions; }), QStringLiteral("first"));
    spawn(cart().createOrder(nullptr, body(), [this] { ++completions; }), QStringLiteral("second"));
    ASSERT_TRUE(processEventsUntil([this] { return completions > 0; }));
    processEventsUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(terminal.charges.size(), 1u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoices"), 1);
    EXPECT_EQ(completions, 1);
}

// Each bad input stops with its message, clears the busy state and stores nothing; the bag stays.
TEST_F(CheckoutTest, badInputStopsWithItsMessageAndLosesNothing) {
    struct Case {
        const char *name;
        std::function<void()> prepare;
        QString message;
    };
    const std::vector<Case> cases{
        {"credit without customer", [this] { openSale(3); },
         AppHelpers::getTranslation(QStringLiteral("customer_required_credit"))},
        {"card without card type",
         [this] {
             VisaType mada;
             mada.id = 4;
             mada.name = QStringLiteral("مدى");
             ASSERT_TRUE(runTask(VisaTypeDatabase::instance().replaceAll({mada})).ok());
             openSale(2);
         },
         AppHelpers::getTranslation(QStringLiteral("select_visa_type"))},
        {"short stock",
         [this] {
             storeStock(1, 1);
             openSale();
         },
         QString()},
        {"database error during the save",
         [this] {
             sql("CREATE TRIGGER refuse_sales BEFORE INSERT ON invoices BEGIN SELECT RAISE(ABORT, 'database is "
                 "locked'); "
                 "END");
             openSale();
         },
         AppHelpers::getTranslation(QStringLiteral("error_saving_order"))},
        // The next number comes after the highest local id, 1, and is taken already.
        {"duplicate document number",
         [this] {
             sql("INSERT INTO invoices (_id, invoiceId, dailyInvoiceId, customerId, paymentMethodId, userId, "
                 "invoiceDateTime, taxAmount, taxPercent, taxIncluded, PriceNoTax, total, status, isCall, isSynced) "
                 "VALUES (1, '2', 1, 1, 1, 1, '2025-01-01 10:00:00', 0, 0, 1, 0, 0, 1, 0, 1)");
             openSale();
         },
         AppHelpers::getTranslation(QStringLiteral("error_saving_order"))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sql("DROP TRIGGER IF EXISTS refuse_sales");
        sql("DELETE FROM invoices");
        ASSERT_TRUE(runTask(VisaTypeDatabase::instance().replaceAll({})).ok());
        storeStock(1, 10);
        cart().setOrderLoading();
        c.prepare();
        pay(46, 0);
        toasts.clear();
        checkout();
        EXPECT_FALSE(cartState().isOrderLoading);
        EXPECT_FALSE(cartState().printInvoice);
        EXPECT_EQ(count("SELECT COUNT(*) FROM invoice_details"), 0);
        EXPECT_EQ(storedLines().size(), 2u);
        EXPECT_EQ(completions, 0);
        if (!c.message.isEmpty()) {
            EXPECT_EQ(toasts, QStringList{c.message});
        } else {
            EXPECT_TRUE(toasts.isEmpty());
        }
    }
}

TEST_F(CheckoutTest, aStoredInvoiceIsRefundedOnceAndAnUnsentRefundEditKeepsItsNumber) {
    openSale();
    pay(46, 0);
    checkout();
    cart().setOrderLoading();
    auto sales = runTask(InvoicesDatabase::instance().getAllInvoicesConfirm());
    ASSERT_TRUE(sales.ok());
    ASSERT_EQ(sales.value->size(), 1u);
    const Invoice sale = sales.value->front();

    ASSERT_TRUE(runTask(cart().loadInvoiceForRefund(sale)).ok());
    ASSERT_TRUE(cartState().refundSourceInvoice);
    EXPECT_FALSE(cartState().isEditing);
    EXPECT_EQ(storedLines().size(), 2u);
    pay(46, 0);
    checkout();
    const auto refunds = sql("SELECT _id, refundId, InvoiceRefId, editCount, total FROM refunds");
    ASSERT_EQ(refunds.size(), 1u);
    EXPECT_EQ(refunds[0]["InvoiceRefId"], *sale.id);
    EXPECT_EQ(refunds[0]["total"], 46.0);
    EXPECT_EQ(storedStock(1), 10) << "the refund puts the stock back";
    EXPECT_EQ(storedStock(2), 10);
    EXPECT_FALSE(cartState().isOrderLoading);
    EXPECT_FALSE(cartState().refundSourceInvoice);
    EXPECT_EQ(completions, 2);

    // Refunding it again is refused: nothing loads.
    ASSERT_TRUE(runTask(cart().loadInvoiceForRefund(sale)).ok());
    EXPECT_FALSE(cartState().refundSourceInvoice);

    auto stored = runTask(RefundsDatabase::instance().getAllRefundsConfirm());
    ASSERT_TRUE(stored.ok());
    ASSERT_EQ(stored.value->size(), 1u);
    ASSERT_TRUE(runTask(cart().loadRefundForEdit(stored.value->front())).ok());
    ASSERT_TRUE(cartState().editingRefund);
    cart().deleteProductCount(1);
    pay(23, 0);
    checkout();
    const auto edited = sql("SELECT _id, refundId, editCount, total FROM refunds");
    ASSERT_EQ(edited.size(), 1u);
    EXPECT_EQ(edited[0]["refundId"], refunds[0]["refundId"]);
    EXPECT_EQ(edited[0]["_id"], refunds[0]["_id"]);
    EXPECT_EQ(edited[0]["editCount"], 1);
    EXPECT_EQ(edited[0]["total"], 23.0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM refund_details"), 1);
    EXPECT_EQ(storedStock(1), 10) << "a refund edit changes no stock";
    EXPECT_FALSE(cartState().editingRefund);
}

TEST_F(CheckoutTest, aCallInvoiceWaitsUnpaidIsPaidInTheSameRowAndAnotherIsCancelled) {
    cacheCheckoutSettings(true);
    openSale(2);
    cart().setCallerName(QStringLiteral("  Sara "));
    ASSERT_TRUE(runTask(cart().createCallInvoice(
                            nullptr, body(), [this] { ++completions; }, 5))
                    .ok());
    const auto waiting = sql("SELECT _id, status, isCall, paidAmount, customerName, total FROM invoices");
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0]["status"], 0);
    EXPECT_EQ(waiting[0]["isCall"], 1);
    EXPECT_EQ(waiting[0]["paidAmount"], 0.0);
    EXPECT_EQ(waiting[0]["customerName"], "Sara");
    EXPECT_EQ(waiting[0]["total"], 46.0);
    EXPECT_EQ(storedStock(1), 10) << "a waiting call invoice takes no stock";
    EXPECT_TRUE(terminal.charges.empty());
    ASSERT_EQ(cartState().callInvoiceBags.size(), 1u);
    EXPECT_EQ(cartState().callInvoiceBags[0].caller_name, QStringLiteral("Sara"));
    EXPECT_TRUE(storedLines().empty()) << "the bag is emptied, not removed";
    EXPECT_EQ(storage.getBags().front().caller_name, QString());
    EXPECT_EQ(completions, 1);
    ASSERT_TRUE(cartState().isOrderLoading);
    cart().setOrderLoading();

    // Paid by card through an edit checkout: the same row, done, charged once, the stock taken now.
    auto calls = runTask(InvoicesDatabase::instance().getCallInvoices());
    ASSERT_TRUE(calls.ok());
    ASSERT_EQ(calls.value->size(), 1u);
    ASSERT_TRUE(runTask(cart().loadInvoiceForEdit(calls.value->front(), true)).ok());
    EXPECT_TRUE(cartState().isEditing);
    pay(0, 46);
    checkout();
    const auto paid = sql("SELECT _id, status, isCall, editCount, spanAmount FROM invoices");
    ASSERT_EQ(paid.size(), 1u);
    EXPECT_EQ(paid[0]["_id"], waiting[0]["_id"]);
    EXPECT_EQ(paid[0]["status"], 1);
    EXPECT_EQ(paid[0]["isCall"], 1);
    EXPECT_EQ(paid[0]["editCount"], 1);
    EXPECT_EQ(terminal.charges.size(), 1u);
    EXPECT_EQ(storedStock(1), 8);
    EXPECT_TRUE(cartState().callInvoiceBags.empty());
    cart().setOrderLoading();

    // Another one cancelled: status 2, off the list; a paid one cannot be cancelled.
    openSale();
    ASSERT_TRUE(runTask(cart().createCallInvoice(nullptr, body(), {})).ok());
    cart().setOrderLoading();
    const std::int64_t other = sql("SELECT MAX(_id) AS id FROM invoices").front()["id"].get<std::int64_t>();
    toasts.clear();
    ASSERT_TRUE(runTask(cart().cancelCallInvoice(nullptr, other)).ok());
    ASSERT_TRUE(runTask(cart().cancelCallInvoice(nullptr, paid[0]["_id"].get<std::int64_t>())).ok());
    EXPECT_EQ(toasts, (QStringList{AppHelpers::getTranslation(QStringLiteral("call_invoice_cancelled")),
                                   AppHelpers::getTranslation(QStringLiteral("error_cancelling_invoice"))}));
    EXPECT_EQ(sql("SELECT status FROM invoices WHERE _id = ?", {other}).front()["status"], 2);
    EXPECT_EQ(sql("SELECT status FROM invoices WHERE _id = ?", {paid[0]["_id"].get<std::int64_t>()}).front()["status"],
              1);
    ASSERT_TRUE(runTask(cart().fetchCallInvoiceBags()).ok());
    EXPECT_TRUE(cartState().callInvoiceBags.empty());
}

// The waiting list reads each line's discount back as it was given: a percentage as its percentage, an amount as
// its amount.
TEST_F(CheckoutTest, aWaitingCallInvoiceListsItsLinesWithTheDiscountsTheyWereGiven) {
    BagProductData percentage = line(1, 11, 2, 11.5);
    percentage.discount = 10;
    percentage.discountType = 1;
    BagProductData amount = line(2, 21, 1, 23);
    amount.discount = 3;
    amount.discountType = 0;
    storeBags({{percentage, amount}});
    cart().fetchBags();
    cart().setCallerName(QStringLiteral("Sara"));
    ASSERT_TRUE(runTask(cart().createCallInvoice(nullptr, body(), {})).ok());
    cart().setOrderLoading();
    ASSERT_TRUE(runTask(cart().fetchCallInvoiceBags()).ok());

    ASSERT_EQ(cartState().callInvoiceBags.size(), 1u);
    const std::vector<BagProductData> listed =
        cartState().callInvoiceBags[0].bag_products.value_or(std::vector<BagProductData>{});
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].discountType, 1);
    EXPECT_EQ(listed[0].discount, 10.0) << "the percentage, not its 2.3";
    EXPECT_EQ(listed[1].discountType, 0);
    EXPECT_EQ(listed[1].discount, 3.0) << "the amount, not its percentage of the line";
}

TEST_F(CheckoutTest, aLoadedInvoiceRebuildsItsLinesModifiersAndDiscounts) {
    Invoice invoice;
    invoice.id = 40;
    invoice.invoiceId = QStringLiteral("INV-40");
    invoice.invoiceDiscountType = 1;
    invoice.invoiceDiscount = 4.6;
    invoice.customerName = QStringLiteral("Omar");
    InvoiceDetails parent;
    parent.id = 400;
    parent.product = product(1);
    parent.productId = 1;
    parent.variationId = 11;
    parent.quantity = 2;
    parent.price = 10;
    parent.unitSize = 1;
    parent.discountType = 1;
    parent.discountPercent = 10;
    parent.discount = 2;
    InvoiceDetails extra;
    extra.parentId = 400;
    extra.subGroupId = 9;
    extra.productId = 2;
    extra.variationId = 21;
    extra.quantity = 6;
    extra.price = 1.5;
    InvoiceDetails noPrice = parent;
    noPrice.id = 401;
    noPrice.price = std::nullopt;
    invoice.invoiceDetails = std::vector<InvoiceDetails>{parent, extra, noPrice};
    storeBags({{line(2, 21, 1, 5)}, {}});
    cart().fetchBags();
    cart().setSelectedBagIndex(1);

    ASSERT_TRUE(runTask(cart().loadInvoiceForEdit(invoice, true)).ok());
    ASSERT_EQ(storage.getBags().size(), 2u) << "the empty selected bag takes the document";
    EXPECT_EQ(cartState().selectedBagIndex, 1);
    const std::vector<BagProductData> lines = storedLines(1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].discount, 10);
    EXPECT_EQ(lines[0].discountType, 1);
    ASSERT_TRUE(lines[0].subGroupDetails);
    EXPECT_EQ(lines[0].subGroupDetails->front().quantity, 3);
    EXPECT_EQ(lines[0].subGroupDetails->front().detail.productName, QStringLiteral("منتج 2"));
    EXPECT_EQ(storage.getBags()[1].caller_name, QStringLiteral("Omar"));
    EXPECT_EQ(cartState().invoiceDiscount, 4.6) << "type 1 without a stored percent keeps the amount";
    EXPECT_EQ(cartState().editingInvoice->invoiceId, QStringLiteral("INV-40"));

    cart().cancelEditing();
    EXPECT_FALSE(cartState().isEditing);
    EXPECT_FALSE(cartState().editingInvoice);
    EXPECT_EQ(storage.getBags().size(), 1u);
    EXPECT_EQ(storedLines(0).size(), 1u) << "the other bag stays";

    // Without keeping bags the document is the only bag.
    ASSERT_TRUE(runTask(cart().loadInvoiceForEdit(invoice)).ok());
    EXPECT_EQ(storage.getBags().size(), 1u);
    EXPECT_EQ(cartState().selectedBagIndex, 0);
}

} // namespace

namespace {

// Once saved, a failing completion is only logged: the sale stands and the bag goes, never a failed save.
TEST_F(CheckoutTest, aFailureAfterTheSaveIsLoggedAndTheHandOffFinishes) {
    openSale();
    pay(46, 0);
    LogCapture log;
    auto outcome = runTask(cart().createOrder(nullptr, body(), [] { throw std::runtime_error("printer on fire"); }));
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoices"), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("printer on fire")));
    EXPECT_TRUE(toasts.isEmpty());
    EXPECT_TRUE(storedLines().empty());
    EXPECT_EQ(uploads, 1);
    EXPECT_TRUE(cartState().printInvoice);
}

// Only a new sale or a paid waiting call is charged: re-saving a done card invoice charges nothing and moves no
// stock, and keeps its number, date and call flag with one more edit.
TEST_F(CheckoutTest, reSavingADoneCardInvoiceChargesNothingAndMovesNoStock) {
    cacheCheckoutSettings(true);
    openSale(2);
    pay(0, 46);
    checkout();
    cart().setOrderLoading();
    ASSERT_EQ(terminal.charges.size(), 1u);
    auto sales = runTask(InvoicesDatabase::instance().getAllInvoicesConfirm());
    ASSERT_TRUE(sales.ok());
    const Invoice sale = sales.value->front();

    // Edited the next day: the sale keeps the day it was made.
    clock.advance(std::chrono::hours(26));
    ASSERT_TRUE(runTask(cart().loadInvoiceForEdit(sale)).ok());
    pay(0, 46);
    checkout();
    EXPECT_EQ(terminal.charges.size(), 1u);
    EXPECT_EQ(storedStock(1), 8);
    const auto rows = sql("SELECT invoiceId, invoiceDateTime, editCount, isCall FROM invoices");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["invoiceId"].get<std::string>(), sale.invoiceId->toStdString());
    EXPECT_EQ(rows[0]["invoiceDateTime"].get<std::string>(), sale.invoiceDateTime->toStdString());
    EXPECT_EQ(rows[0]["editCount"], 1);
    EXPECT_EQ(rows[0]["isCall"], 0);
}

TEST(InvoiceCustomerNameTest, theCustomerWinsThenTheCallerUnlessATableLabel) {
    struct Case {
        std::optional<QString> customer;
        std::optional<QString> caller;
        std::optional<QString> name;
    };
    const std::vector<Case> cases{
        {QStringLiteral("  Huda "), QStringLiteral("Table 5"), QStringLiteral("Huda")},
        {QStringLiteral("   "), QStringLiteral(" Sara "), QStringLiteral("Sara")},
        {std::nullopt, QStringLiteral("TABLE 5"), std::nullopt},
        {std::nullopt, QStringLiteral("table12"), std::nullopt},
        {std::nullopt, QStringLiteral("طاولة 3"), std::nullopt},
        {std::nullopt, QStringLiteral("Table for two"), QStringLiteral("Table for two")},
        {std::nullopt, QStringLiteral("Tables 4"), std::nullopt},
        {std::nullopt, QStringLiteral("  "), std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    Localization::instance().setLocale(QStringLiteral("en"));
    AppAssets::setDirectory(QStringLiteral(TALLYRA_SOURCE_DIR "/assets"));
    for (const Case &c : cases) {
        BagData bag;
        if (c.customer) {
            Customer customer;
            customer.id = 3;
            customer.name = c.customer;
            bag.selected_user = customer;
        }
        bag.caller_name = c.caller;
        EXPECT_EQ(RightSideNotifier::resolveInvoiceCustomerName(bag), c.name) << c.caller.value_or("-").toStdString();
    }
    AppAssets::setDirectory({});
    Localization::instance().setLocale(Localization::fallbackLocale);
}

} // namespace

namespace {

// The decline is a dialog over the checkout screen that only its button closes; the checkout ends with it.
TEST_F(CheckoutTest, aDeclineIsShownUntilTheCashierClosesIt) {
    cacheCheckoutSettings(true);
    openSale(2);
    pay(0, 46);
    terminal.answer = {false, QStringLiteral("terminal_sale_declined"), QStringLiteral("amount result 51")};
    QWidget screen;
    screen.resize(800, 600);
    screen.show();
    bool done = false;
    auto checkingOut = [](RightSideNotifier *notifier, QWidget *context, OrderBodyData order,
                          bool *flag) -> QCoro::Task<void> {
        auto running = notifier->createOrder(context, std::move(order), {});
        co_await std::move(running);
        *flag = true;
    };
    spawn(checkingOut(&cart(), &screen, body(), &done), QStringLiteral("checkout"));
    ASSERT_TRUE(processEventsUntil([&] { return screen.findChild<AppDialog *>() != nullptr; }));
    auto *dialog = screen.findChild<AppDialog *>();
    const QStringList texts = [&] {
        QStringList found;
        for (const QLabel *label : dialog->findChildren<QLabel *>())
            found << label->text();
        return found;
    }();
    EXPECT_TRUE(texts.contains(AppHelpers::getTranslation(QStringLiteral("terminal_sale_declined_title"))));
    EXPECT_TRUE(texts.contains(AppHelpers::getTranslation(QStringLiteral("terminal_sale_declined"))));
    EXPECT_FALSE(cartState().isOrderLoading);
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
    processEventsFor(std::chrono::milliseconds(20));
    EXPECT_FALSE(done) << "a tap outside does not close it";
    QTest::mouseClick(dialog->findChild<LoginButton *>(QStringLiteral("okButton")), Qt::LeftButton);
    EXPECT_TRUE(processEventsUntil([&] { return done; }));
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoices"), 0);
}

} // namespace

namespace {

// The terminal sees only an amount on the card of a sale: nothing for a card sale paid in cash, nothing for a
// refund paid back by card.
TEST_F(CheckoutTest, onlyACardAmountOfASaleReachesTheTerminal) {
    cacheCheckoutSettings(true);
    openSale(2);
    pay(46, 0);
    checkout();
    EXPECT_TRUE(terminal.charges.empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoices"), 1);
    cart().setOrderLoading();

    // A sale taken by card is charged; paying it back by card charges nothing.
    openSale(2);
    pay(0, 46);
    checkout();
    ASSERT_EQ(terminal.charges.size(), 1u);
    cart().setOrderLoading();
    auto sales = runTask(InvoicesDatabase::instance().getAllInvoicesConfirm());
    ASSERT_TRUE(sales.ok());
    const auto byCard = std::find_if(sales.value->begin(), sales.value->end(),
                                     [](const Invoice &sale) { return sale.spanAmount.value_or(0) == 46; });
    ASSERT_NE(byCard, sales.value->end());
    ASSERT_TRUE(runTask(cart().loadInvoiceForRefund(*byCard)).ok());
    ASSERT_TRUE(cartState().refundSourceInvoice);
    std::vector<BagData> bags = storage.getBags();
    bags.at(size_t(cartState().selectedBagIndex)).selected_payment =
        PaymentMethod{2, QStringLiteral("card"), std::nullopt, 1};
    storage.setBags(bags);
    pay(0, 46);
    checkout();
    EXPECT_EQ(terminal.charges.size(), 1u) << "the refund charged nothing";
    EXPECT_EQ(count("SELECT COUNT(*) FROM refunds WHERE paymentMethodId = 2 AND spanAmount = 46"), 1);
}

// Paying a waiting call invoice by card whose save fails: the retry saves it without a second charge.
TEST_F(CheckoutTest, aWaitingCallChargedButNotSavedIsNotChargedAgainOnTheRetry) {
    cacheCheckoutSettings(true);
    openSale(2);
    ASSERT_TRUE(runTask(cart().createCallInvoice(nullptr, body(), {})).ok());
    cart().setOrderLoading();
    auto calls = runTask(InvoicesDatabase::instance().getCallInvoices());
    ASSERT_TRUE(calls.ok());
    ASSERT_EQ(calls.value->size(), 1u);
    ASSERT_TRUE(runTask(cart().loadInvoiceForEdit(calls.value->front(), true)).ok());
    pay(0, 46);
    sql("CREATE TRIGGER refuse_payment BEFORE UPDATE ON invoices BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    checkout();
    ASSERT_EQ(terminal.charges.size(), 1u);
    EXPECT_EQ(terminal.charges[0].reference, calls.value->front().invoiceId.value_or(QString()));
    EXPECT_EQ(sql("SELECT status FROM invoices").front()["status"], 0);
    EXPECT_TRUE(cartState().isEditing) << "the edit stays for the retry";

    sql("DROP TRIGGER refuse_payment");
    checkout();
    EXPECT_EQ(terminal.charges.size(), 1u) << "no second charge";
    const auto rows = sql("SELECT status, spanAmount FROM invoices");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["status"], 1);
    EXPECT_EQ(rows[0]["spanAmount"], 46.0);
    EXPECT_TRUE(CardApprovalStore(preferences).all().empty());
    EXPECT_EQ(storedStock(1), 8);
}

// The register stopped after a card sale's paid bag was removed and before its approval was taken off the record.
// The next start settles that approval; one whose sale was never stored stays, and so does one a bag still names,
// for that bag's retry.
TEST_F(CheckoutTest, anApprovalThatOutlivedItsStoredSalesBagIsSettledAtTheNextStart) {
    cacheCheckoutSettings(true);
    openSale(2);
    pay(0, 46);
    checkout();
    ASSERT_EQ(terminal.charges.size(), 1u);
    const auto sold = sql("SELECT invoiceId, invoiceDateTime FROM invoices");
    ASSERT_EQ(sold.size(), 1u);
    const QString number = QString::fromStdString(sold[0]["invoiceId"].get<std::string>());
    const QString at = QString::fromStdString(sold[0]["invoiceDateTime"].get<std::string>());
    CardApprovalStore approvals(preferences);
    approvals.record({number, 46, at, number, at, false});
    approvals.record({"7000", 46, at, "7000", at, false});
    approvals.record({"8000", 46, at, number, at, false});
    std::vector<BagData> bags = storage.getBags();
    bags.front().card_charge_ref = QStringLiteral("8000");
    storage.setBags(bags);

    RightSideNotifier restarted(storage, RightSideNotifier::Repositories{{}, &payments, &orders});
    restarted.fetchBags();
    EXPECT_TRUE(processEventsUntil([&approvals] { return approvals.all().size() == 2; }));
    std::set<std::string> kept;
    for (const CardApproval &approval : approvals.all())
        kept.insert(approval.reference.toStdString());
    EXPECT_EQ(kept, (std::set<std::string>{"7000", "8000"}));
    EXPECT_EQ(terminal.charges.size(), 1u);
}

// A charge kept as asked whose answer was lost (the register stopped while the terminal charged): with no screen to
// ask the cashier whether it went through, the checkout neither charges nor saves, and keeps the charge and the bag.
TEST_F(CheckoutTest, aChargeWhoseAnswerWasLostIsNeitherChargedNorSavedWithoutTheCashiersAnswer) {
    cacheCheckoutSettings(true);
    openSale(2);
    CardApprovalStore(preferences).record({"1000", 46, {}, "1000", "2025-06-01 10:00:00", true});
    std::vector<BagData> bags = storage.getBags();
    bags[0].card_charge_ref = QStringLiteral("1000");
    storage.setBags(bags);
    pay(0, 46);
    checkout();
    EXPECT_TRUE(terminal.charges.empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoices"), 0);
    const std::vector<CardApproval> kept = CardApprovalStore(preferences).all();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept[0].pending);
    EXPECT_EQ(storage.getBags().front().card_charge_ref, QStringLiteral("1000"));
    EXPECT_FALSE(cartState().isOrderLoading);
}

// The charge cannot be kept on disk before the terminal is asked (the preferences cannot be written): a stop during
// the charge would leave nothing to settle it by, so the terminal is not asked and nothing is kept of it.
TEST_F(CheckoutTest, aCardSaleWhoseChargeCannotBeKeptOnDiskIsNotSentToTheTerminal) {
    cacheCheckoutSettings(true);
    openSale(2);
    pay(0, 46);
    preferences->flush();
    // A folder where the file should be: no file can be written there (a read-only folder would not stop root).
    const QString file = preferences->filePath();
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir().mkpath(file));
    LogCapture log;
    checkout();
    EXPECT_TRUE(terminal.charges.empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoices"), 0);
    ASSERT_FALSE(toasts.isEmpty());
    EXPECT_EQ(toasts.back(), AppHelpers::getTranslation(QStringLiteral("error_saving_order")));
    EXPECT_TRUE(CardApprovalStore(preferences).all().empty());
    EXPECT_FALSE(storage.getBags().front().card_charge_ref);
    EXPECT_FALSE(cartState().isOrderLoading);
    ASSERT_TRUE(QDir(file).removeRecursively());
}

// A bag without lines is refused by the store; the cashier reads that the sale was not saved (the store's words
// are for the log) and can go on.
TEST_F(CheckoutTest, aBagWithoutLinesIsRefusedAsASaleNotSaved) {
    storeBags({{}});
    cart().fetchBags();
    pay(0, 0);
    checkout();
    EXPECT_EQ(toasts, QStringList{AppHelpers::getTranslation(QStringLiteral("error_saving_order"))});
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoices"), 0);
    EXPECT_FALSE(cartState().isOrderLoading);
    EXPECT_EQ(completions, 0);
}

// A charge keeps on its bag the lines it was taken for, whatever note they are given since: those are neither cut
// below, deleted nor repriced, while what was added after the charge may be. A charge declined takes them off again.
TEST_F(CheckoutTest, aChargeKeepsTheLinesItWasTakenForAndNoMore) {
    cacheCheckoutSettings(true);
    openSale(2);
    pay(0, 46);
    terminal.answer = {false, QStringLiteral("terminal_sale_unknown"), QString(), true};
    checkout();
    ASSERT_EQ(terminal.charges.size(), 1u);
    BagData bag = storage.getBags().front();
    ASSERT_TRUE(bag.card_charge_ref);
    ASSERT_TRUE(bag.card_charged_lines);
    EXPECT_EQ(*bag.card_charged_lines, RightSideNotifier::chargedLinesOf(*bag.bag_products));
    // Since the charge: a note and one more on the first line, and another variation of its product.
    (*bag.bag_products)[0].note = QStringLiteral("no sugar");
    (*bag.bag_products)[0].quantity = 3;
    bag.bag_products->push_back(line(1, 12, 1, 11.5));
    storage.setBags({bag});
    cart().fetchBags();
    struct Case {
        const char *name;
        int position;
        std::optional<double> quantity;
        bool refused;
    };
    const Case cases[] = {
        {"the one added taken off", 0, 2.0, false},
        {"below what was charged", 0, 1.0, true},
        {"a charged line deleted", 0, 0.0, true},
        {"a charged line repriced", 0, std::nullopt, true},
        {"a line left as charged, cut", 1, 0.0, true},
        {"the added line deleted", 2, 0.0, false},
        {"the added line repriced", 2, std::nullopt, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cart().lineChangeRefusal(0, c.position, c.quantity).has_value(), c.refused) << c.name;

    // Declined for sure when charged again (the cashier said the first was not approved): nothing holds the lines.
    cart().setOrderLoading();
    terminal.answer = {false, QStringLiteral("terminal_sale_declined"), QString(), false};
    CardApprovalStore(preferences).remove(*bag.card_charge_ref, 46);
    pay(0, 46);
    checkout();
    ASSERT_EQ(terminal.charges.size(), 2u);
    EXPECT_TRUE(CardApprovalStore(preferences).all().empty());
    EXPECT_FALSE(cart().bagDropRefusal(0));
    EXPECT_FALSE(cart().lineChangeRefusal(0, 0, 0.0));
}

// The save compares the card amount with what the bag comes to where it charges: the checkout screen keeps them
// equal, but a card part above the total (an empty bag handed 46 by card) is refused before the terminal is asked
// or anything is kept, naming both amounts; one charged on an earlier try is said to be charged. A card part up to
// the total is charged as ever.
TEST_F(CheckoutTest, aCardAmountAboveTheSalesTotalIsRefusedBeforeTheTerminalIsAsked) {
    cacheCheckoutSettings(true);
    struct Case {
        const char *name;
        bool lines;
        double cash, card, total;
    };
    const Case cases[] = {{"an empty bag", false, 0, 46, 0},
                          {"a card part above the total", true, 0, 46.5, 46},
                          {"a split whose card part is above the total", true, 10, 47, 46}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.lines)
            openSale(2);
        else
            storeBags({{}});
        cart().fetchBags();
        pay(c.cash, c.card);
        toasts.clear();
        checkout();
        EXPECT_TRUE(terminal.charges.empty()) << "nothing charged";
        EXPECT_EQ(count("SELECT COUNT(*) FROM invoices"), 0);
        EXPECT_TRUE(CardApprovalStore(storage.preferences()).all().empty()) << "nothing kept";
        EXPECT_FALSE(storage.getBags().front().card_charge_ref);
        EXPECT_EQ(toasts,
                  QStringList{AppHelpers::getTranslation(QStringLiteral("card_charge_over_total"))
                                  .arg(AppHelpers::formatCurrency(c.card), AppHelpers::formatCurrency(c.total))});
        EXPECT_FALSE(cartState().isOrderLoading);
    }
    // A charge an earlier try took above what the bag now comes to: refused, without saying nothing was charged.
    openSale(2);
    CardApprovalStore(storage.preferences()).record({"1000", 60, {}, "1000", "2025-06-01 10:00:00", false});
    std::vector<BagData> held = storage.getBags();
    held[0].card_charge_ref = QStringLiteral("1000");
    storage.setBags(held);
    cart().fetchBags();
    pay(0, 60);
    toasts.clear();
    checkout();
    EXPECT_TRUE(terminal.charges.empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoices"), 0);
    EXPECT_EQ(CardApprovalStore(storage.preferences()).all().size(), 1u) << "the charge stays on record";
    EXPECT_EQ(toasts, QStringList{AppHelpers::getTranslation(QStringLiteral("card_charge_held_over_total"))
                                      .arg(AppHelpers::formatCurrency(60), AppHelpers::formatCurrency(46))});
    CardApprovalStore(storage.preferences()).remove(QStringLiteral("1000"), 60);

    openSale(2);
    pay(6, 40);
    checkout();
    ASSERT_EQ(terminal.charges.size(), 1u);
    EXPECT_EQ(terminal.charges[0].amount, 40);
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoices WHERE spanAmount = 40 AND cashAmount = 6"), 1);
}

} // namespace

namespace {

// Whether a stored column holds the expected value; reals to the last few bits.
bool sameValue(const Json &stored, const Json &expected) {
    if (stored.is_number() && expected.is_number())
        return std::abs(stored.get<double>() - expected.get<double>()) < 1e-9;
    return stored == expected;
}

// Every column of the stored rows against the expected ones, each expected row naming every column but `_id`
// and the owner of a line, so that a column written later needs its value here.
void expectRows(const std::vector<Json> &stored, const std::vector<Json> &expected) {
    ASSERT_EQ(stored.size(), expected.size());
    for (size_t i = 0; i < stored.size(); ++i) {
        std::set<std::string> columns;
        for (const auto &[column, value] : stored[i].items())
            if (column != "_id" && !(column == "invoiceId" && stored[i].contains("productId")))
                columns.insert(column);
        std::set<std::string> named;
        for (const auto &[column, value] : expected[i].items())
            named.insert(column);
        EXPECT_EQ(columns, named) << "row " << i;
        for (const auto &[column, value] : expected[i].items())
            EXPECT_TRUE(sameValue(stored[i].value(column, Json()), value))
                << "row " << i << ", " << column << ": stored " << stored[i].value(column, Json()).dump()
                << ", expected " << value.dump();
    }
}

// Each checkout's inputs and every field it stores from them, read back from the invoice's row and its lines.
TEST_F(CheckoutTest, everyFieldOfASaleIsStoredFromTheCheckoutsInputs) {
    Setting setting;
    setting.taxIncluded = 1;
    Tax tax;
    tax.id = 1;
    tax.percent = 15;
    setting.tax = tax;
    setting.currency = Currency{2, QStringLiteral("ريال"), QStringLiteral("Riyal"), QStringLiteral("SAR"), {}};
    storage.setSettingsList(setting);
    UserData cashier;
    cashier.id = 3;
    ASSERT_TRUE(runTask(storage.setUser(cashier)).ok());
    VisaType mada;
    mada.id = 4;
    mada.name = QStringLiteral("مدى");
    ASSERT_TRUE(runTask(VisaTypeDatabase::instance().replaceAll({mada})).ok());
    Customer huda;
    huda.id = 9;
    huda.name = QStringLiteral("Huda");
    InvoiceType takeAway;
    takeAway.id = 4;
    takeAway.name = QStringLiteral("سفري");
    PosTemplate preset;
    preset.id = 7;
    Coupon eid;
    eid.id = 1;
    eid.couponName = QStringLiteral("Eid");
    eid.couponCode = QStringLiteral("EID");
    eid.calcType = 1;
    eid.discValue = 10;
    const auto storing = runTask(CouponDatabase::instance().createAll({eid}));
    ASSERT_TRUE(storing.ok()) << storing.error.value_or("");

    struct Case {
        const char *name;
        std::int64_t payment;
        std::function<void()> choose; // the cashier's choices on the open sale
        QString comment;              // typed at checkout
        std::optional<std::int64_t> priceGroupId, tableId;
        double cash, card, remain, paid;
        Json header;     // the columns that differ from a plain cash sale of the two lines
        Json secondLine; // the same for the second line
    };
    const Json plainSale{{"invoiceId", "1"},
                         {"dailyInvoiceId", 1},
                         {"customerId", 1},
                         {"paymentMethodId", 1},
                         {"userId", 3},
                         {"currencyId", 2},
                         {"invoiceDateTime", "2025-01-01 12:00:00"},
                         {"taxAmount", 6.0},
                         {"taxPercent", 15.0},
                         {"taxId", 1},
                         {"taxIncluded", 1},
                         {"PriceNoTax", 40.0},
                         {"total", 46.0},
                         {"invoiceDiscount", nullptr},
                         {"invoiceDiscountType", 0},
                         {"productsDiscount", 0.0},
                         {"invoiceDiscountPercent", nullptr},
                         {"paidAmount", 46.0},
                         {"remainAmount", 0.0},
                         {"cashAmount", 46.0},
                         {"spanAmount", 0.0},
                         {"printCount", 0},
                         {"editCount", 0},
                         {"invoiceNote", ""},
                         {"isSynced", 0},
                         {"typeOfServiceId", nullptr},
                         {"tableId", nullptr},
                         {"priceGroupId", nullptr},
                         {"customerName", nullptr},
                         {"customerTax", nullptr},
                         {"customerPhone", nullptr},
                         {"status", 1},
                         {"isCall", 0},
                         {"couponCode", nullptr},
                         {"couponCalcType", nullptr},
                         {"couponValue", nullptr},
                         {"couponNote", nullptr},
                         {"templateId", 7}, // the preset of the first case stays for the next sales
                         {"visa_id", nullptr},
                         {"syncError", nullptr}};
    const std::vector<Case> cases{
        // 46 with 15% tax included; 10% off the second line (2.3) and 10% off the invoice (4.37 of the 43.70 left to
        // pay): 39.33.
        {"cash, with every choice of the cart",
         1,
         [&] {
             cart().setProductDiscount(1, 1, 10);
             cart().setCallerName(QStringLiteral(" Sara "));
             cart().setNote(QStringLiteral("cart note"));
             cart().setSelectedInvoiceType(takeAway);
             cart().setInvoiceDiscount(1, 10, {QStringLiteral("EID"), 1, 10.0, QStringLiteral("Eid offer")});
             ASSERT_TRUE(runTask(cart().applyPosTemplate(nullptr, preset, mainScreen())).ok());
         },
         QStringLiteral("  deliver at 5  "),
         5,
         12,
         39.33,
         0,
         0,
         39.33,
         {{"customerName", "Sara"},
          {"invoiceNote", "deliver at 5"},
          {"typeOfServiceId", 4},
          {"productsDiscount", 2.3},
          {"invoiceDiscountType", 1},
          {"invoiceDiscount", 4.37},
          {"invoiceDiscountPercent", 10.0},
          {"couponCode", "EID"},
          {"couponCalcType", 1},
          {"couponValue", 10.0},
          {"couponNote", "Eid offer"},
          {"priceGroupId", 5},
          {"tableId", 12},
          {"taxAmount", 5.13},
          {"total", 39.33},
          {"paidAmount", 39.33},
          {"cashAmount", 39.33}},
         {{"discount", 2.3}, {"discountType", 1}, {"discountPercent", 10.0}}},
        {"credit to a customer, paid in part",
         3,
         [&] {
             cart().setSelectedCustomer(huda);
             cart().setNote(QStringLiteral("cart note"));
         },
         QString(),
         std::nullopt,
         std::nullopt,
         16,
         0,
         -30,
         16,
         {{"paymentMethodId", 3},
          {"customerId", 9},
          {"customerName", "Huda"},
          {"invoiceNote", "cart note"},
          {"paidAmount", 16.0},
          {"remainAmount", -30.0},
          {"cashAmount", 16.0},
          {"spanAmount", 0.0}},
         Json::object()},
        {"card with its card type, part in cash",
         2,
         [&] { cart().setSelectedVisa(mada); },
         QString(),
         std::nullopt,
         std::nullopt,
         6,
         40,
         0,
         46,
         {{"paymentMethodId", 2}, {"visa_id", 4}, {"cashAmount", 6.0}, {"spanAmount", 40.0}},
         Json::object()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sql("DELETE FROM invoice_details");
        sql("DELETE FROM invoices");
        sql("DELETE FROM sqlite_sequence WHERE name = 'invoices'");
        cart().setOrderLoading();
        cart().setSelectedInvoiceType(std::nullopt);
        std::vector<BagProductData> lines{line(1, 11, 2, 11.5), line(2, 21, 1, 23)};
        lines[0].note = QStringLiteral("no onion");
        storeBags({lines});
        BagData bag = storage.getBags().front();
        bag.selected_payment = PaymentMethod{c.payment, QStringLiteral("p"), std::nullopt, 1};
        storage.setBags({bag});
        cart().fetchBags();
        c.choose();
        settle();
        cart().setPaymentAmounts(c.card, c.cash, c.remain, c.paid);
        OrderBodyData order = body();
        order.comment = c.comment;
        ASSERT_TRUE(runTask(cart().createOrder(nullptr, order, {}, c.priceGroupId, c.tableId)).ok());

        Json header = plainSale;
        header.update(c.header);
        expectRows(sql("SELECT * FROM invoices"), {header});
        const Json firstLine{{"productId", 1},      {"variationId", 11},
                             {"unitId", 1},         {"unitSize", 1.0},
                             {"price", 11.5},       {"quantity", 2.0},
                             {"costPrice", 0.0},    {"discount", 0.0},
                             {"discountType", 0},   {"discountPercent", nullptr},
                             {"taxId", nullptr},    {"note", "no onion"},
                             {"parentId", nullptr}, {"subGroupId", nullptr}};
        Json secondLine = firstLine;
        secondLine.update({{"productId", 2}, {"variationId", 21}, {"price", 23.0}, {"quantity", 1.0}, {"note", ""}});
        secondLine.update(c.secondLine);
        expectRows(sql("SELECT * FROM invoice_details ORDER BY _id"), {firstLine, secondLine});
    }
}

// The checkout road checks a sale's coupon again and counts its use, whatever screen started it: a coupon withdrawn
// since it was applied is refused and nothing is stored; a valid one's use is on disk by the time the saved sale is
// handed on, and its last use leaves none for the next sale.
TEST_F(CheckoutTest, theSaleEngineChecksACouponAgainAndCountsItsUseBeforeTheSaleIsHandedOn) {
    const auto coupon = [](std::int64_t id, const char *code, const std::function<void(Coupon &)> &more) {
        Coupon made;
        made.id = id;
        made.couponName = QString::fromLatin1(code);
        made.couponCode = QString::fromLatin1(code);
        made.calcType = 1;
        made.discValue = 10;
        more(made);
        return made;
    };
    ASSERT_TRUE(runTask(CouponDatabase::instance().createAll({
                            coupon(1, "OFF", [](Coupon &c) { c.isActive = 0; }),
                            coupon(2, "LAST1",
                                   [](Coupon &c) {
                                       c.useCounts = 3;
                                       c.usedCounter = 2;
                                   }),
                        }))
                    .ok());
    // Read past the database worker, as a second process would find the file.
    const auto usedOnDisk = [this](std::int64_t id) {
        SqliteConnection file(databasePath());
        const Json used =
            file.query("SELECT usedCounter FROM coupons WHERE _id = ?", {SqlValue(id)}).front()["usedCounter"];
        return used.is_null() ? std::int64_t(0) : used.get<std::int64_t>();
    };
    std::optional<std::int64_t> usedAtHandOff;
    QObject::connect(&cart(), &NotifierBase::changed, &cart(), [&] {
        if (cart().state().printInvoice && !usedAtHandOff)
            usedAtHandOff = usedOnDisk(2);
    });

    struct Case {
        const char *code;
        const char *refusal; // none: saved
    };
    for (const Case c :
         {Case{"OFF", "coupon_invalid"}, Case{"LAST1", nullptr}, Case{"LAST1", "coupon_usage_limit_reached"}}) {
        SCOPED_TRACE(c.code);
        const std::int64_t before = count("SELECT COUNT(*) FROM invoices");
        openSale();
        cart().setInvoiceDiscount(1, 10, {QString::fromLatin1(c.code), 1, 10.0, {}});
        pay(41.40, 0);
        toasts.clear();
        checkout();
        cart().setOrderLoading();
        cart().removePrintInvoice();
        if (c.refusal) {
            EXPECT_EQ(count("SELECT COUNT(*) FROM invoices"), before) << "saved with a coupon no longer honoured";
            EXPECT_EQ(toasts, QStringList{localized(c.refusal)});
            continue;
        }
        EXPECT_EQ(count("SELECT COUNT(*) FROM invoices"), before + 1) << toasts.join(u'|').toStdString();
        EXPECT_EQ(usedAtHandOff, 3) << "the use is written before the sale is handed on";
    }
    EXPECT_EQ(usedOnDisk(2), 3);
    EXPECT_EQ(usedOnDisk(1), 0);
}

} // namespace
