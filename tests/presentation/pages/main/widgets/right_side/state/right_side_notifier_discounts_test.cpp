/*
 * Checks how line discounts, invoice discounts with their coupons, and templates change the cart's
 * totals, its stored bags and an attached table session. Most tests sell() some lines first, since
 * the totals are read from a computed response, then change a discount and call settle() before
 * reading the new totals. An invoice discount lives in the cart state while its bag is selected
 * and is parked in the bag's kept_discount while another one is. Templates go through the same
 * cart state, with the main screen replaced by callbacks that offer price groups and record the
 * one chosen.
 */
#include "presentation/pages/main/widgets/right_side/state/sale_choices_test.h"

#include "support/log_capture.h"

#include <QWidget>

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;

namespace {

class RightSideDiscountsTest : public SaleChoicesTest {
protected:
    void SetUp() override {
        SaleChoicesTest::SetUp();
        cacheSettings(0, false);
    }

    // Stores the lines as the only bag, shows it and computes its totals.
    void sell(std::vector<BagProductData> lines) {
        // The order matters: the bags must be stored before fetchBags() loads them, and the loaded
        // lines must be in place before fetchCarts() computes their totals. Storing replaces
        // whatever bags were there, table marks included.
        storeBags({std::move(lines)});
        cart().fetchBags();
        settle();
        ASSERT_TRUE(runTask(cart().fetchCarts()).ok());
    }
    // Both readers dereference the computed response unchecked, so sell() has to come before them.
    double total() { return cartState().paginateResponse->total_price; }
    double discounts() { return cartState().paginateResponse->total_discount; }
};

// Type 1 is a percent and type 0 an amount. The stored value is kept as entered, while the
// discount that counts is limited to the line's worth.
TEST_F(RightSideDiscountsTest, aLineDiscountIsAPercentOrAnAmountForTheWholeLine) {
    struct Case {
        const char *name;
        BagProductData line;
        int type;
        double value;
        double total;
        double discount;
    };
    // Both first cases take 10 from 100, so only the stored type tells them apart; 10 off each
    // unit would have left 80. In the third, 3 x 5 is 15, so an amount of 30 leaves 0 and counts
    // as 15, though 30 stays stored. The last starts from a line that already has 10 percent.
    const std::vector<Case> cases{
        {"10 percent of 2 x 50", line(1, 10, 2, 50), 1, 10, 90, 10},
        {"10 off 2 x 50", line(1, 10, 2, 50), 0, 10, 90, 10},
        {"an amount above the line is kept and takes the line", line(1, 10, 3, 5), 0, 30, 0, 15},
        {"0 removes it", line(1, 10, 2, 50).copyWith({.discount = 10.0, .discountType = 1}), 1, 0, 100, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sell({c.line});
        cart().setProductDiscount(0, c.type, c.value);
        settle();
        EXPECT_EQ(storedLines()[0].discount, c.value);
        EXPECT_EQ(storedLines()[0].discountType, c.type);
        EXPECT_EQ(cartState().bags.values(), storage.getBags());
        EXPECT_DOUBLE_EQ(total(), c.total);
        EXPECT_DOUBLE_EQ(discounts(), c.discount);
    }
    // Only the line named gets it; a line the bag does not have changes nothing.
    sell({line(1, 10, 2, 50), line(2, 20, 1, 7)});
    // Lines are named by their zero-based index, so 5 is outside this bag of two lines and its 50
    // percent must land nowhere.
    cart().setProductDiscount(1, 0, 2);
    cart().setProductDiscount(5, 1, 50);
    EXPECT_EQ(storedLines()[0].discount, 0);
    EXPECT_EQ(storedLines()[1].discount, 2);
}

TEST_F(RightSideDiscountsTest, theTappedLinesDiscountGoesToItsFirstEqualLine) {
    // The arguments of line() are product, variation, quantity and price. The last two lines
    // differ in quantity alone, which makes them equal for this lookup.
    const std::vector<BagProductData> lines{line(1, 10, 1, 5), line(1, 11, 1, 5), line(1, 11, 2, 6), line(1, 11, 1, 6)};
    BagProductData otherUnit = line(1, 11, 1, 6);
    otherUnit.unitId = 2;
    struct Case {
        const char *name;
        BagProductData tapped;
        int index;
    };
    // The first case has quantity 9 and a price off by 0.00001 and still finds index 2: quantity
    // is ignored and prices are compared with a tolerance. Index 1 is passed over because its
    // price is 5. No match gives -1.
    const std::vector<Case> cases{
        {"the first of two equal lines", line(1, 11, 9, 6.00001), 2},
        {"the variation decides", line(1, 10, 1, 5), 0},
        {"another unit", otherUnit, -1},
        {"another price", line(1, 11, 1, 7), -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RightSideNotifier::discountLineIndex(lines, c.tapped), c.index);
    }
}

TEST_F(RightSideDiscountsTest, anOpenTableSessionHearsOfLineAndInvoiceDiscountsButNotOfTheCoupon) {
    RecordingTableSession session;
    ActiveTableSessionScope attached(session);
    sell({line(1, 10, 2, 50).copyWith({.discount = 5.0})});
    // The mark has to follow sell(), which stores fresh bags without one.
    markTableBag(*session.id);
    cart().setProductDiscount(0, 1, 10);
    ASSERT_EQ(session.discounts.size(), 1u);
    // The line is handed over with its old discount of 5, and the new type and value travel beside
    // it.
    EXPECT_EQ(session.discounts[0].line.discount, 5) << "the session's items are found by the line as it was";
    EXPECT_EQ(session.discounts[0].discountType, 1);
    EXPECT_EQ(session.discounts[0].value, 10);

    // A coupon is taken at the table's checkout: it never becomes the order's discount, and taking it off leaves the
    // order's discount as it was.
    cart().setInvoiceDiscount(0, 15, {QStringLiteral("EID"), 1, 15.0, QStringLiteral("Eid offer")});
    cart().setInvoiceDiscount(0, 0);
    settle();
    EXPECT_TRUE(session.metas.empty()) << "the coupon was sent as the order's discount";
    // The same 15 as the coupon's, now without a coupon, does reach the session.
    cart().setInvoiceDiscount(0, 15);
    cart().setInvoiceDiscount(1, 10);
    settle();
    ASSERT_EQ(session.metas.size(), 2u);
    EXPECT_TRUE(session.metas[0].updateDiscount);
    EXPECT_FALSE(session.metas[0].updateCustomer || session.metas[0].updatePriceGroup);
    EXPECT_EQ(session.metas[0].discountType, 0);
    EXPECT_EQ(session.metas[0].discountValue, 15);
    // An amount is sent in this field as well as in discountValue; for the 10 percent below it
    // stays empty and only type and value are sent.
    EXPECT_EQ(session.metas[0].discount, 15.0);
    EXPECT_EQ(session.metas[1].discountType, 1);
    EXPECT_EQ(session.metas[1].discountValue, 10);
    EXPECT_EQ(session.metas[1].discount, std::nullopt);

    // A walk-in sale kept in a bag beside the table's is nothing of its order.
    storeBags({{line(1, 10, 2, 50)}});
    cart().fetchBags();
    settle();
    cart().setProductDiscount(0, 1, 20);
    cart().setInvoiceDiscount(0, 5);
    settle();
    EXPECT_EQ(session.discounts.size(), 1u);
    EXPECT_EQ(session.metas.size(), 2u);
}

TEST_F(RightSideDiscountsTest, theInvoiceDiscountCarriesItsCouponAndADiscountWithoutOneDropsIt) {
    sell({line(1, 10, 2, 50)});
    // The coupon's own type 2 is kept apart from the discount's type 1, so neither may overwrite
    // the other. Ten percent of 2 x 50 leaves 90.
    cart().setInvoiceDiscount(1, 10, {QStringLiteral("EID"), 2, 10.0, QStringLiteral("Eid offer")});
    settle();
    EXPECT_EQ(cartState().invoiceDiscount, 10);
    EXPECT_EQ(cartState().invoiceDiscountType, 1);
    EXPECT_EQ(cartState().couponCode, QStringLiteral("EID"));
    EXPECT_EQ(cartState().couponCalcType, 2);
    EXPECT_EQ(cartState().couponValue, 10.0);
    EXPECT_EQ(cartState().couponNote, QStringLiteral("Eid offer"));
    EXPECT_DOUBLE_EQ(total(), 90);

    // The discount dialog after a coupon: the coupon goes, the discount stays.
    cart().setInvoiceDiscount(0, 20);
    settle();
    EXPECT_FALSE(cartState().couponCode || cartState().couponCalcType || cartState().couponValue ||
                 cartState().couponNote);
    EXPECT_DOUBLE_EQ(total(), 80);

    // The coupon removed.
    cart().setInvoiceDiscount(1, 5, {QStringLiteral("EID"), 2, 5.0, std::nullopt});
    cart().setInvoiceDiscount(0, 0);
    settle();
    EXPECT_EQ(cartState().invoiceDiscount, 0);
    // The type goes back to 0 as well, so no percent is left behind from the removed coupon.
    EXPECT_EQ(cartState().invoiceDiscountType, 0);
    EXPECT_FALSE(cartState().couponCode || cartState().couponNote);
    EXPECT_DOUBLE_EQ(total(), 100);

    // It is its bag's: another bag sells without it, and it comes back with its bag, also once the other bag was
    // sold (the reset after that checkout drops only the sold bag's).
    cart().setInvoiceDiscount(0, 3, {QStringLiteral("X"), 1, 3.0, std::nullopt});
    cart().addANewBag();
    // Selecting the new bag parks the discount of 3 and its coupon in the first bag and empties
    // the cart's own fields.
    cart().setSelectedBagIndex(1);
    EXPECT_EQ(cartState().invoiceDiscount, 0);
    EXPECT_FALSE(cartState().couponCode);
    // The second bag gets a discount of its own, so the checkout has something to drop that must
    // not be mistaken for the first bag's.
    cart().setInvoiceDiscount(0, 1);
    cart().removeOrderedBag();
    settle();
    EXPECT_EQ(cartState().selectedBagIndex, 0);
    EXPECT_EQ(cartState().invoiceDiscount, 3);
    EXPECT_EQ(cartState().couponCode, QStringLiteral("X"));
    // Coming back moves the discount into the cart state and empties the parked copy, so there are
    // never two copies that could disagree.
    EXPECT_FALSE(cart().state().bags[0].kept_discount) << "kept only while another bag is selected";
}

// Stores one of everything a template can name and sells 2 x 5 at the catalogue price. Price list
// 6 prices variation 10 at 4, so a change of list shows in the line price and in the total.
class RightSideTemplateTest : public RightSideDiscountsTest {
protected:
    void SetUp() override {
        RightSideDiscountsTest::SetUp();
        storeProduct(1);
        storeVariation(10, 1, 5);
        storePriceList(6, {{10, 4}});
        storeCustomer(5, "Salem");
        storeInvoiceType(3, "Dine in");
        storeVisaType(8, "Visa");
        loaded = {group(6), group(9)};
        // The list is read at each call, so a test can change what the main screen has loaded
        // between two templates.
        mainScreen().loadedPriceGroups = [this] { return loaded; };
        mainScreen().selectPriceGroup = [this](std::optional<PriceGroup> g) { chosenOnMainScreen.push_back(g); };
        // The payment methods must be loaded before a template chooses one, since a method that is
        // not in the loaded list falls back to cash.
        ASSERT_TRUE(runTask(cart().fetchPayments()).ok());
        sell({line(1, 10, 2, 5)});
    }

    static PriceGroup group(std::int64_t id) {
        PriceGroup g;
        g.id = id;
        g.name = QStringLiteral("List %1").arg(id);
        return g;
    }
    // An empty argument means that the template does not name that part, and the cart then keeps
    // what it has.
    static PosTemplate preset(std::optional<std::int64_t> priceGroupId, std::optional<std::int64_t> customerId,
                              std::optional<std::int64_t> paymentMethodId, std::optional<std::int64_t> invoiceTypeId) {
        PosTemplate t;
        t.id = 12;
        t.priceGroupId = priceGroupId;
        t.customerId = customerId;
        t.paymentMethodId = paymentMethodId;
        t.invoiceTypeId = invoiceTypeId;
        return t;
    }
    void apply(const PosTemplate &t) {
        // After the task, the database is drained because a card payment looks up its card type
        // separately, and settle() lets the totals catch up.
        ASSERT_TRUE(runTask(cart().applyPosTemplate(&screen, t, mainScreen())).ok());
        drainDatabase();
        settle();
    }

    std::vector<PriceGroup> loaded;
    std::vector<std::optional<PriceGroup>> chosenOnMainScreen;
    QWidget screen;
    std::vector<QString> toasts;
    // Declared after the vector it writes to: members are destroyed in reverse order, so the toast
    // function is taken back while the vector still exists.
    ToastFunctionScope toastsSeen{[this](QWidget *, const QString &message, ToastKind) { toasts.push_back(message); }};
};

TEST_F(RightSideTemplateTest, aTemplateSetsPriceListCustomerPaymentAndInvoiceTypeInOneStep) {
    apply(preset(6, 5, 2, 3));
    ASSERT_EQ(chosenOnMainScreen.size(), 1u);
    EXPECT_EQ(chosenOnMainScreen[0]->id, 6);
    EXPECT_EQ(cartState().selectedPriceGroupId, 6);
    // The catalogue price of 5 becomes 4, and two of them make the total of 8.
    EXPECT_EQ(storedLines()[0].price, 4) << "repriced by the list";
    EXPECT_DOUBLE_EQ(total(), 8);
    EXPECT_EQ(cartState().selectedUser->id, 5);
    EXPECT_EQ(storedBag().selected_user->name, QStringLiteral("Salem"));
    EXPECT_EQ(cartState().selectedPayment->id, 2);
    EXPECT_EQ(storedBag().selected_visa->id, 8) << "a card payment gets its card type";
    EXPECT_EQ(cartState().selectedInvoiceType->id, 3);
    EXPECT_EQ(cartState().selectedTemplateId, 12);
    EXPECT_EQ(toasts, std::vector<QString>{QStringLiteral("Template applied")});

    // A second template changes only what it names.
    PosTemplate second = preset(std::nullopt, std::nullopt, 1, std::nullopt);
    second.id = 13;
    apply(second);
    EXPECT_EQ(chosenOnMainScreen.size(), 1u);
    EXPECT_EQ(cartState().selectedPriceGroupId, 6);
    EXPECT_EQ(cartState().selectedUser->id, 5);
    EXPECT_EQ(cartState().selectedPayment->id, 1);
    EXPECT_FALSE(storedBag().selected_visa);
    EXPECT_EQ(cartState().selectedInvoiceType->id, 3);
    EXPECT_EQ(cartState().selectedTemplateId, 13);
    EXPECT_EQ(toasts.size(), 2u);
}

TEST_F(RightSideTemplateTest, aPriceListTheMainScreenHasNotLoadedIsCleared) {
    apply(preset(6, std::nullopt, std::nullopt, std::nullopt));
    ASSERT_EQ(storedLines()[0].price, 4);
    // List 7 is not among the loaded 6 and 9. The main screen is told to select none, and the line
    // returns from 4 to 5.
    apply(preset(7, std::nullopt, std::nullopt, std::nullopt));
    ASSERT_EQ(chosenOnMainScreen.size(), 2u);
    EXPECT_FALSE(chosenOnMainScreen[1]);
    EXPECT_FALSE(cartState().selectedPriceGroupId);
    EXPECT_EQ(storedLines()[0].price, 5) << "back to the catalogue price";

    // With no list loaded on the main screen the cart's list stays.
    apply(preset(6, std::nullopt, std::nullopt, std::nullopt));
    // An empty list is treated differently from one that lacks the named list: nothing is cleared
    // and the main screen is not called, so the count stays at 3.
    loaded.clear();
    apply(preset(9, std::nullopt, std::nullopt, std::nullopt));
    EXPECT_EQ(chosenOnMainScreen.size(), 3u);
    EXPECT_EQ(cartState().selectedPriceGroupId, 6);
    EXPECT_EQ(storedLines()[0].price, 4);
}

TEST_F(RightSideTemplateTest, whatIsNotStoredIsSkippedAndTheTemplateStillCountsAsApplied) {
    Customer walkIn;
    walkIn.id = 1;
    // A customer is chosen beforehand, so that keeping it can be told from never having had one.
    cart().setSelectedCustomer(walkIn);
    LogCapture log;
    // Customer 55 and invoice type 77 are not stored, but payment method 2 is: a missing part must
    // not stop the parts after it. Only the missing customer is logged.
    apply(preset(std::nullopt, 55, 2, 77));
    EXPECT_TRUE(log.contains(QStringLiteral("PosTemplate customer not found: ID 55 not found")));
    EXPECT_FALSE(log.contains(QStringLiteral("PosTemplate invoice type not found")))
        << "a missing invoice type is no error";
    EXPECT_EQ(cartState().selectedUser->id, 1) << "the customer stays";
    EXPECT_FALSE(cartState().selectedInvoiceType);
    EXPECT_EQ(cartState().selectedPayment->id, 2);
    EXPECT_EQ(cartState().selectedTemplateId, 12);
    EXPECT_EQ(toasts.size(), 1u);

    // A screen that is gone is told nothing.
    auto *gone = new QWidget;
    // The widget is deleted before the task is run to its end. The cart still gets customer 5, but
    // the toast has to be skipped, as the pointer no longer names a living widget.
    auto applying = cart().applyPosTemplate(gone, preset(std::nullopt, 5, std::nullopt, std::nullopt), mainScreen());
    delete gone;
    ASSERT_TRUE(runTask(std::move(applying)).ok());
    EXPECT_EQ(cartState().selectedUser->id, 5);
    EXPECT_EQ(toasts.size(), 1u);
}

} // namespace

// A cart's discount stays with it when a cart before it is closed (the selected number then names the next cart,
// which sells without it), and a cart left with its discount before a restart has it again, totals included, when
// it is the one shown at the start, also once another cart was selected and left again.
TEST_F(RightSideDiscountsTest, aCartsDiscountFollowsItWhenAnEarlierCartClosesAndAcrossARestart) {
    // The quantities 1, 1, 2 and 3 identify the carts after their indexes shift.
    storeBags({{line(1, 10, 1, 50)}, {line(2, 20, 1, 7)}, {line(1, 10, 2, 50)}, {line(2, 20, 3, 7)}});
    cart().fetchBags();
    settle();
    cart().setSelectedBagIndex(2);
    cart().setInvoiceDiscount(0, 10, {QStringLiteral("SAVE10"), 1, 10.0, std::nullopt});
    settle();
    // The cart with the coupon moves from index 2 to 1 while the selected index stays 2, which now
    // names the former last cart. The discount has to be parked with its own cart before the
    // switch.
    cart().removeBag(1);
    settle();
    EXPECT_EQ(cartState().selectedBagIndex, 2);
    ASSERT_NE(cartState().selectedBag(), nullptr);
    // Quantity 3 proves that the selection is on the former last cart.
    EXPECT_EQ(cartState().selectedBag()->bag_products->front().quantity, 3);
    EXPECT_FALSE(cartState().couponCode) << "the next cart took the coupon of the one before it";
    cart().setSelectedBagIndex(1);
    settle();
    EXPECT_EQ(cartState().couponCode, QStringLiteral("SAVE10"));

    // Left for the first cart, then the register stops and starts again on the stored carts.
    cart().setSelectedBagIndex(0);
    settle();
    EXPECT_FALSE(cartState().couponCode);
    std::vector<BagData> bags = storage.getBags();
    ASSERT_TRUE(bags[1].kept_discount);
    // Lines and parked discount change places in storage, so that the cart with the coupon is the
    // first and thus the one shown at the start. The first bag's own parked discount is dropped
    // beforehand so that none travels to the other bag.
    bags[0].kept_discount.reset();
    std::swap(bags[0].bag_products, bags[1].bag_products);
    std::swap(bags[0].kept_discount, bags[1].kept_discount);
    storage.setBags(bags);
    // Whatever the old notifier held in memory is gone, so the coupon can come only from the
    // stored bags.
    container.invalidate(rightSideProvider); // a new sale engine, as at a start
    cart().fetchBags();
    settle();
    ASSERT_TRUE(runTask(cart().fetchCarts()).ok());
    EXPECT_EQ(cartState().selectedBagIndex, 0);
    EXPECT_EQ(cartState().couponCode, QStringLiteral("SAVE10")) << "the shown cart's coupon was left in its bag";
    // The amount of 10 comes off 2 x 50, so the restored discount is part of the computed total
    // and not just shown.
    EXPECT_DOUBLE_EQ(total(), 90);
    // Parking and restoring must work for a discount that itself came from storage.
    cart().setSelectedBagIndex(1);
    cart().setSelectedBagIndex(0);
    settle();
    EXPECT_EQ(cartState().couponCode, QStringLiteral("SAVE10"));
}
