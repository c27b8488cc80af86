/*
 * Adds products through ProductCartHelper and checks, from the stored lines and the dialog counts,
 * whether an add writes a line, asks the cashier or does nothing. The fixture prepares one stocked
 * product, and tap runs an add to its end, so the checks can read storage straight afterwards. The
 * answers set on dialogs decide how an add that needs a modifier or a price turns out.
 */
#include "presentation/pages/main/product_cart_helper.h"
#include "presentation/pages/main/sale_engine_test.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;

namespace {

class ProductCartHelperTest : public SaleEngineTest {
protected:
    // The base SetUp has to run first: it registers the overrides that cart() needs when it reads
    // the notifier from the container.
    void SetUp() override {
        SaleEngineTest::SetUp();
        storeProduct(1);
        storeStock(1, 100);
        cart().fetchBags();
    }

    // ASSERT_TRUE returns from tap alone, so after a failed add the test body still goes on with
    // its next line.
    void tap(const Product &p, std::optional<Variation> prefer = std::nullopt) {
        ASSERT_TRUE(runTask(ProductCartHelper::addProductToCart(nullptr, container, p, std::move(prefer))).ok());
    }

    // Links variation 10 to sub group 3, which has no row until storeModifierGroup runs. The same
    // product thus covers an add with and without a modifier dialog.
    static Product burger() {
        Product p = product(1);
        p.defaultVariation = variation(10, 1, 15);
        ProductSubGroup link;
        link.productId = 1;
        link.subGroupId = 3;
        link.variaionId = 10;
        link.isDisable = 0;
        p.productSubGroups = std::vector<ProductSubGroup>{link};
        return p;
    }
    static void storeModifierGroup() {
        sql("INSERT INTO subGroups (_id, name, isDisable) VALUES (3, 'إضافات', 0)");
        sql("INSERT INTO subGroupDetails (_id, subGroupId, price, isDisable) VALUES (31, 3, 2.0, 0)");
    }
};

TEST_F(ProductCartHelperTest, theVariationComesFromTheProductOrItsDialog) {
    Product withChoice = product(1);
    withChoice.variations = std::vector<Variation>{variation(10, 1, 15), variation(11, 1, 80, 6)};
    tap(withChoice);
    EXPECT_EQ(dialogs.addProductDialogs, 1) << "the cashier picks in the dialog";
    EXPECT_TRUE(storedLines().empty());
    tap(withChoice, variation(11, 1, 80, 6));
    EXPECT_EQ(storedLines().at(0).variantId, 11) << "a scanned variation of the list is added at once";
    tap(withChoice, variation(12, 1, 1));
    EXPECT_EQ(dialogs.addProductDialogs, 2) << "one that is not listed opens the dialog";

    Product plain = product(1);
    tap(plain);
    EXPECT_EQ(storedLines().size(), 1u) << "no variation at all: nothing";
    plain.defaultVariation = variation(10, 1, 15);
    // The hook supplies price group 8, which must turn up in the cart's own state after the add.
    mainScreen().selectedPriceGroupId = [] { return std::optional<std::int64_t>(8); };
    tap(plain);
    EXPECT_EQ(storedLines().at(1).variantId, 10);
    // Totals may still be computing when tap returns, so the state is read only once the loading
    // flags are down.
    settle();
    EXPECT_EQ(cartState().selectedPriceGroupId, 8) << "the main screen's list";
}

TEST_F(ProductCartHelperTest, modifiersAndOpenPricesAreAskedForWhenTheProductNeedsThem) {
    Product open = burger();
    open.isOpenPrice = 1;
    // dialogs.openPrice is still empty here, which the dialog reports as dismissed: the price is
    // asked for but no line is stored.
    tap(open);
    EXPECT_EQ(dialogs.modifierDialogs, 0) << "the group is not stored: no modifier dialog";
    ASSERT_EQ(dialogs.openPriceTitles.size(), 1u);
    EXPECT_EQ(dialogs.openPriceTitles[0], QStringLiteral("منتج 1"));
    EXPECT_TRUE(storedLines().empty()) << "open price dismissed";
    dialogs.openPrice = 7.5;
    tap(open);
    EXPECT_EQ(storedLines().at(0).price, 7.5);

    storeModifierGroup();
    // Drops the line stored at 7.5, so that the counts below start from none.
    storeBags({{}});
    tap(burger());
    EXPECT_EQ(dialogs.modifierDialogs, 1);
    EXPECT_TRUE(storedLines().empty()) << "modifiers dismissed";
    // The last argument is 2 for option 31 and 0 for option 32. The entry with 0 is left out, so
    // one of the two reaches the stored line.
    dialogs.modifiers =
        std::vector<BagSubGroupDetailData>{modifier(31, std::nullopt, 2.0, 2), modifier(32, 40, 1.0, 0)};
    tap(burger());
    ASSERT_EQ(storedLines().size(), 1u);
    ASSERT_TRUE(storedLines()[0].subGroupDetails);
    EXPECT_EQ(storedLines()[0].subGroupDetails->size(), 1u) << "only the options chosen";
    // A list whose only entry has 0 is still an answer, unlike an empty optional: the line is
    // stored, just without details.
    dialogs.modifiers = std::vector<BagSubGroupDetailData>{modifier(31, std::nullopt, 2.0, 0)};
    tap(burger());
    EXPECT_EQ(storedLines().size(), 2u);
    EXPECT_FALSE(storedLines()[1].subGroupDetails) << "nothing chosen: a plain line";
}

} // namespace
