#include "presentation/pages/main/widgets/right_side/state/sale_choices_test.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;

namespace {

class RightSidePaymentTest : public SaleChoicesTest {
protected:
    void SetUp() override {
        SaleChoicesTest::SetUp();
        // The seeded methods: cash 1, card 2, credit 3 (made inactive here).
        sql("UPDATE paymentMethods SET active = 0 WHERE _id = 3");
        storeBags({{line(1, 10, 1, 5)}, {line(2, 20, 1, 7)}});
        cart().fetchBags();
    }

    std::optional<std::int64_t> storedPayment(size_t bag = 0) { return storedBag(bag).selected_payment->id; }
    std::optional<std::int64_t> storedVisa(size_t bag = 0) {
        const BagData &stored = storedBag(bag);
        return stored.selected_visa ? stored.selected_visa->id : std::nullopt;
    }
    // Chooses the method and lets the card-type choice that it may start finish.
    void choose(std::int64_t method) {
        cart().setSelectedPayment(method);
        drainDatabase();
    }
};

TEST_F(RightSidePaymentTest, onlyActiveMethodsAreOfferedAndAnyOtherChoiceIsCash) {
    ASSERT_TRUE(runTask(cart().fetchPayments()).ok());
    ASSERT_EQ(cartState().payments.size(), 2u);
    EXPECT_EQ(cartState().payments[0].id, 1);
    EXPECT_EQ(cartState().payments[1].id, 2);
    EXPECT_EQ(cartState().payments[1].name, QStringLiteral("شبكة"));
    EXPECT_FALSE(cartState().isPaymentsLoading);

    for (const std::int64_t method : {3, 99}) {
        SCOPED_TRACE(method);
        choose(method);
        EXPECT_EQ(cartState().selectedPayment->id, 1);
        EXPECT_EQ(cartState().selectedPayment->name, QStringLiteral("Cash"));
        EXPECT_EQ(storedPayment(), 1);
    }
    choose(2);
    EXPECT_EQ(cartState().selectedPayment->name, QStringLiteral("شبكة"));
    EXPECT_EQ(storedPayment(), 2);
    EXPECT_EQ(storedPayment(1), 1) << "only the selected bag";
    EXPECT_EQ(cartState().bags.values(), storage.getBags());

    // A store that cannot be read: no methods, no busy flag, and every choice is cash.
    sql("DROP TABLE paymentMethods");
    LogCapture log;
    ASSERT_TRUE(runTask(cart().fetchPayments()).ok());
    EXPECT_TRUE(cartState().payments.empty());
    EXPECT_FALSE(cartState().isPaymentsLoading);
    EXPECT_TRUE(log.contains(QStringLiteral("The payment methods could not be read")));
    choose(2);
    EXPECT_EQ(storedPayment(), 1);
}

TEST_F(RightSidePaymentTest, aCardPaymentGetsTheFirstCardTypeAndLosesItWithAnyOtherMethod) {
    ASSERT_TRUE(runTask(cart().fetchPayments()).ok());
    // Without card types the bag stays without one.
    choose(2);
    EXPECT_EQ(storedVisa(), std::nullopt);

    storeVisaType(7, "مدى");
    storeVisaType(3, "Visa");
    choose(1);
    choose(2);
    EXPECT_EQ(storedVisa(), 3) << "the first in table order";
    EXPECT_EQ(cartState().selectedBag()->selected_visa->id, 3);
    choose(1);
    EXPECT_EQ(storedVisa(), std::nullopt);
    choose(2);
    EXPECT_EQ(storedVisa(), 3);

    // A card type chosen by hand stays through another card choice.
    cart().setSelectedVisa(VisaType{7, QStringLiteral("مدى"), QStringLiteral("Mada")});
    EXPECT_EQ(storedVisa(), 7);
    choose(2);
    EXPECT_EQ(storedVisa(), 7);
    cart().setSelectedVisa(std::nullopt);
    EXPECT_EQ(storedVisa(), std::nullopt);
    EXPECT_EQ(cartState().bags.values(), storage.getBags());
}

TEST_F(RightSidePaymentTest, theCardTypeIsGivenOnlyToTheBagThatStillPaysByCard) {
    storeVisaType(3, "Visa");
    ASSERT_TRUE(runTask(cart().fetchPayments()).ok());

    // Cash chosen again before the card types were read.
    cart().setSelectedPayment(2);
    cart().setSelectedPayment(1);
    drainDatabase();
    EXPECT_EQ(storedVisa(), std::nullopt);
    EXPECT_EQ(storedPayment(), 1);

    // Another bag selected before the card types were read: the card type goes to the card bag only.
    cart().setSelectedPayment(2);
    cart().setSelectedBagIndex(1);
    drainDatabase();
    EXPECT_EQ(storedVisa(0), 3);
    EXPECT_EQ(storedVisa(1), std::nullopt);
    EXPECT_EQ(storedPayment(1), 1);
}

TEST_F(RightSidePaymentTest, amountsInvoiceTypeAndCallerNameAreKept) {
    cart().setPaymentAmounts(30, 70, 0, 100);
    EXPECT_EQ(cartState().cardPaidAmount, 30);
    EXPECT_EQ(cartState().cashPaidAmount, 70);
    EXPECT_EQ(cartState().remainAmount, 0);
    EXPECT_EQ(cartState().totalPaidAmount, 100);
    // A credit sale of 100 paid 40 in cash.
    cart().setPaymentAmounts(0, 40, -60, 40);
    EXPECT_EQ(cartState().remainAmount, -60);
    EXPECT_EQ(cartState().totalPaidAmount, 40);

    InvoiceType takeAway;
    takeAway.id = 2;
    takeAway.name = QStringLiteral("سفري");
    cart().setSelectedInvoiceType(takeAway);
    EXPECT_EQ(cartState().selectedInvoiceType->id, 2);
    cart().removeOrderedBag();
    EXPECT_EQ(cartState().selectedInvoiceType->id, 2) << "the next sale keeps the last type";
    cart().setSelectedInvoiceType(std::nullopt);
    EXPECT_FALSE(cartState().selectedInvoiceType);

    // The caller name goes to the selected bag, or to the first when the selection names none.
    storeBags({{line(1, 10, 1, 5)}, {line(2, 20, 1, 7)}});
    cart().fetchBags();
    cart().setSelectedBagIndex(1);
    cart().setCallerName(QStringLiteral("Omar"));
    EXPECT_EQ(storedBag(1).caller_name, QStringLiteral("Omar"));
    EXPECT_FALSE(storedBag(0).caller_name);
    EXPECT_EQ(cartState().bags.values(), storage.getBags());
    storeBags({{line(1, 10, 1, 5)}});
    cart().setCallerName(QStringLiteral("Huda"));
    EXPECT_EQ(storedBag(0).caller_name, QStringLiteral("Huda"));
    cart().setCallerName(QString());
    EXPECT_EQ(storedBag(0).caller_name, QString()) << "emptied after a call invoice";
}

} // namespace
