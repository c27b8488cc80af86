/*
 * Tests how an add becomes a line in the stored bag, without the product dialog. The notifier
 * holds the current product and a quantity; an add combines them with the variation, modifiers and
 * price passed in, checks the stock, and either merges into a matching line or makes a new one.
 * The results are read from storage directly, and from the cart's state after settle. Setting a
 * product also puts the quantity back to 1, so the order of setProduct, the quantity steps and the
 * add decides how much is added.
 */
#include "presentation/pages/main/sale_engine_test.h"
#include "presentation/pages/main/widgets/add_product/state/add_product_notifier.h"

#include "presentation/components/app_dialog.h"
#include "presentation/components/login_button.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;

namespace {

// An active discount that runs through 2025, so a test that uses it has to set its clock to a time
// in that year.
VariationDiscount discount(const char *type, double amount, std::int64_t priority) {
    VariationDiscount d;
    d.discountType = QString::fromLatin1(type);
    d.discountAmount = amount;
    d.priority = priority;
    d.isActive = 1;
    d.startsAt = QStringLiteral("2025-01-01 00:00:00");
    d.endsAt = QStringLiteral("2025-12-31 23:59:59");
    return d;
}

class AddProductTest : public SaleEngineTest {
protected:
    void SetUp() override {
        SaleEngineTest::SetUp();
        storeProduct(1);
        storeStock(1, 100);
        // Called after the product and stock are stored, so the cart notifier starts from the bags
        // in storage.
        cart().fetchBags();
    }

    // Adds `count` x the product's variation 10 with these modifiers to the selected bag.
    bool add(std::optional<std::vector<BagSubGroupDetailData>> modifiers = std::nullopt,
             std::optional<double> price = std::nullopt, std::optional<std::int64_t> priceGroupId = std::nullopt) {
        // Sets the product before each add, which brings the quantity back to 1. The null context
        // is enough while the stock of 100 covers the adds, as no alert has to be shown.
        adder().setProduct(product(1));
        return valueOf(adder().addProductToBag(nullptr, 0, cart(), variation(10, 1, 15), price, priceGroupId,
                                               std::move(modifiers)));
    }
    static std::vector<BagSubGroupDetailData> choices(std::vector<std::pair<std::int64_t, double>> chosen) {
        std::vector<BagSubGroupDetailData> values;
        for (const auto &[id, quantity] : chosen)
            values.push_back(modifier(id, id * 10, 1.0, quantity));
        return values;
    }
};

// Six adds end up in three lines: the first, second and last in the plain one (3), the third and
// fourth in one with modifiers (2), and the fifth in its own (1).
TEST_F(AddProductTest, equalAddsMergeAndOthersMakeLinesOfTheirOwn) {
    EXPECT_TRUE(add());
    EXPECT_TRUE(add());
    EXPECT_TRUE(add(choices({{1, 1}, {2, 1}})));
    EXPECT_TRUE(add(choices({{2, 1}, {1, 1}})));
    EXPECT_TRUE(add(choices({{1, 2}, {2, 1}})));
    EXPECT_TRUE(add(std::vector<BagSubGroupDetailData>{})); // no modifiers chosen: the plain line
    const auto lines = storedLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].quantity, 3) << "the same product three times";
    EXPECT_FALSE(lines[0].subGroupDetails);
    EXPECT_EQ(lines[1].quantity, 2) << "the same modifiers in another order";
    EXPECT_EQ(lines[2].quantity, 1) << "a different modifier quantity";
    // Storage already has the lines at this point; the cart's state catches up with it afterwards.
    settle();
    EXPECT_EQ(cartState().bags[0].bag_products->size(), 3u);
    EXPECT_EQ(cartState().paginateResponse->stocks.size(), 3u);

    // Without modifiers an add goes into the first line of its variation, modifiers or not.
    storeBags({{lines[1], lines[0]}});
    ASSERT_TRUE(valueOf(
        adder().addProductToBagDir(nullptr, 0, cart(), variation(10, 1, 15), product(1), std::nullopt, std::nullopt)));
    // The line with modifiers, now stored first, goes from 2 to 3, while the plain one keeps its
    // 3.
    EXPECT_EQ(storedLines()[0].quantity, 3);
    EXPECT_EQ(storedLines()[1].quantity, 3);
}

TEST_F(AddProductTest, aNewLineTakesThePriceAndTheDiscountOfItsAddAMergeKeepsTheLines) {
    // Puts the time inside the discounts' 2025 range.
    clock.setNow(QDateTime(QDate(2025, 6, 1), QTime(10, 0)));
    Variation discounted = variation(10, 1, 15, 6);
    discounted.unitId = 3;
    discounted.discounts = std::vector<VariationDiscount>{discount("fixed", 2, 1), discount("percentage", 10, 5)};
    // The percentage discount with priority 5 is taken over the fixed one with priority 1, giving
    // an amount of 10 and type 1. A variation without discounts gives zeros.
    EXPECT_EQ(AddProductNotifier::resolveAutoDiscount(discounted), (std::pair<double, int>{10, 1}));
    EXPECT_EQ(AddProductNotifier::resolveAutoDiscount(variation(10, 1, 15)), (std::pair<double, int>{0, 0}));

    adder().setProduct(product(1));
    ASSERT_TRUE(valueOf(adder().addProductToBag(nullptr, 0, cart(), discounted, 12.0, std::nullopt, std::nullopt)));
    BagProductData added = storedLines()[0];
    EXPECT_EQ(added.price, 12.0) << "the price passed";
    EXPECT_EQ(added.discount, 10);
    EXPECT_EQ(added.discountType, 1);
    EXPECT_EQ(added.package, 6);
    EXPECT_EQ(added.unitId, 3);
    EXPECT_EQ(added.note, QString());
    // A price passed with the add does not count as one typed by hand.
    EXPECT_FALSE(added.priceOverridden);
    EXPECT_EQ(added.product, product(1));

    // A line typed by hand at 20 without a discount takes further adds at its own price and discount.
    added.price = 20.0;
    added.priceOverridden = true;
    added.discount = 0.0;
    storeBags({{added}});
    // The discounted variation would bring 10 % with it, but the existing line wins: its quantity
    // grows from 1 to 2, and the price of 20 and the discount of 0 stay.
    ASSERT_TRUE(
        valueOf(adder().addProductToBag(nullptr, 0, cart(), discounted, std::nullopt, std::nullopt, std::nullopt)));
    const BagProductData merged = storedLines()[0];
    EXPECT_EQ(merged.quantity, 2);
    EXPECT_EQ(merged.price, 20.0);
    EXPECT_EQ(merged.discount, 0.0);
    EXPECT_TRUE(merged.priceOverridden);
}

// Covers the limits of the quantity, an add refused for lack of stock, and what a new product
// resets. The count of 3 left by the first part is what exceeds the stock of 2 in the second.
TEST_F(AddProductTest, theStockCountAndAStockRefusal) {
    adder().setProduct(product(1));
    adder().decreaseStockCount();
    EXPECT_EQ(adder().state().stockCount, 1);
    for (int i = 0; i < 3; ++i)
        adder().increaseStockCount();
    EXPECT_EQ(adder().state().stockCount, 4);
    adder().decreaseStockCount();
    EXPECT_EQ(adder().state().stockCount, 3);

    storeStock(1, 2);
    // This add needs a real page, because the stock alert appears as a child of the context it is
    // given.
    QWidget page;
    page.resize(800, 600);
    page.show();
    bool done = false;
    // Starts as true, so the false expected at the end proves that the add has written its result.
    bool stored = true;
    auto adding = [](AddProductNotifier *adder, RightSideNotifier *cart, QWidget *context, bool *added,
                     bool *flag) -> QCoro::Task<void> {
        *added = co_await adder->addProductToBag(context, 0, *cart, variation(10, 1, 15), std::nullopt, std::nullopt,
                                                 std::nullopt);
        *flag = true;
    };
    // The coroutine runs at once up to the alert and goes on when it is confirmed. It holds
    // pointers to locals of this test, so the wait for done must come before they go out of scope.
    adding(&adder(), &cart(), &page, &stored, &done);
    AppDialog *alert = nullptr;
    ASSERT_TRUE(processEventsUntil([&] { return (alert = page.findChild<AppDialog *>()) != nullptr; }));
    QTest::mouseClick(alert->findChild<LoginButton *>(QStringLiteral("okButton")), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return done; }));
    EXPECT_FALSE(stored);
    EXPECT_TRUE(storedLines().empty());

    // A product with variations clears the picks of the dialog; a new product adds 1 at a time again.
    Product choice = product(1);
    choice.variations = std::vector<Variation>{variation(10, 1, 15), variation(11, 1, 80, 6)};
    adder().initialSetSelectedIndexes({1});
    adder().setProduct(choice);
    EXPECT_TRUE(adder().state().selectedIndexes.empty());
    // One entry for each of the product's two variations.
    EXPECT_EQ(adder().state().initialStocks.size(), 2u);
    EXPECT_EQ(adder().state().stockCount, 1);
}

// With a table session bound, each successful add to the table's bag is reported with the amount
// just added, not the line's total. Adds to a missing bag or to another bag are not reported.
TEST_F(AddProductTest, anOpenTableSessionHearsOnlyWhatWasAdded) {
    RecordingTableSession session;
    ActiveTableSessionScope bound(session);
    markTableBag(*session.id);
    int beeps = 0;
    mainScreen().playAddBeep = [&beeps] { ++beeps; };
    ASSERT_TRUE(add(std::nullopt, std::nullopt, 5));
    // The add above left the quantity at 1, so two steps make it 3. The next add goes to the
    // notifier directly, as the add helper would set the product again and lose them; the line
    // then holds 1 + 3 = 4.
    adder().increaseStockCount();
    adder().increaseStockCount();
    ASSERT_TRUE(
        valueOf(adder().addProductToBag(nullptr, 0, cart(), variation(10, 1, 15), std::nullopt, 5, std::nullopt)));
    EXPECT_EQ(storedLines()[0].quantity, 4);
    ASSERT_EQ(session.calls.size(), 2u);
    EXPECT_EQ(session.calls[1].kind, QStringLiteral("added"));
    EXPECT_EQ(session.calls[1].quantity, 3) << "merged, but only the 3 just added";
    EXPECT_EQ(session.calls[1].line->quantity, 3);
    EXPECT_EQ(session.calls[1].priceGroupId, 5);
    EXPECT_EQ(beeps, 2);
    settle();
    EXPECT_EQ(cartState().selectedPriceGroupId, 5) << "the add's totals use its price list";

    // A bag that is gone adds nothing.
    EXPECT_FALSE(
        valueOf(adder().addProductToBag(nullptr, 4, cart(), variation(10, 1, 15), std::nullopt, 5, std::nullopt)));
    // Still the two calls from before: the failed add to bag 4 was not reported to the session.
    EXPECT_EQ(session.calls.size(), 2u);

    // A walk-in sale kept in a bag beside the table's is nothing of its order.
    std::vector<BagData> bags = storage.getBags();
    // The new bag gets index 1; the table's bag stays at 0.
    bags.push_back(LocalStorage::emptyBag());
    storage.setBags(bags);
    ASSERT_TRUE(
        valueOf(adder().addProductToBag(nullptr, 1, cart(), variation(10, 1, 15), std::nullopt, 5, std::nullopt)));
    EXPECT_EQ(storedLines(1).size(), 1u);
    EXPECT_EQ(session.calls.size(), 2u);
}

} // namespace
