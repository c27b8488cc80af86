/*
 * Checks the main screen's state value and the catalogue's pricing and filtering rules on plain
 * data, with no container, server or widget. The state tests cover partial copies, equality,
 * hashing and the text form. The catalogue tests feed small product lists to static functions and
 * check both the result and whether the input list was shared or left as it was. The builders
 * below make the records that the tests compare.
 */
#include "presentation/pages/main/catalogue_view.h"
#include "presentation/pages/main/main_state.h"

#include <gtest/gtest.h>

using namespace tallyra;

namespace {

// The name follows from the id, so two calls with the same id give equal records. The equality
// test relies on that.
Category category(std::int64_t id) {
    Category c;
    c.id = id;
    c.name = QStringLiteral("Category %1").arg(id);
    return c;
}

Variation variation(std::int64_t id, double price) {
    Variation v;
    v.id = id;
    v.price = price;
    return v;
}

// An empty `details` still gives a price list that is present but prices nothing, which is a
// different input from no price list.
PriceGroup priceList(std::vector<PriceGroupDetail> details) {
    PriceGroup list;
    list.id = 4;
    list.details = std::move(details);
    return list;
}

// Both values are optional so that a test can leave out the variation or the price.
PriceGroupDetail detail(std::optional<std::int64_t> variationId, std::optional<double> price) {
    PriceGroupDetail d;
    d.variationId = variationId;
    d.price = price;
    return d;
}

} // namespace

TEST(MainState, copyingKeepsWhatIsLeftOutAndClearsOnlyWhatIsClearedOnPurpose) {
    MainState state;
    // Fields not named in the braces are left out of the change, which `copyWith` must tell apart
    // from fields named with an empty value.
    state = state.copyWith({.selectIndex = 2, .query = QStringLiteral("tea"), .selectedCategory = category(5)});
    const MainState kept = state.copyWith({.isProductsLoading = true});
    ASSERT_TRUE(kept.selectedCategory);
    EXPECT_EQ(kept.selectedCategory->id, 5) << "left out: kept";
    EXPECT_EQ(kept.query, QStringLiteral("tea"));
    EXPECT_EQ(kept.selectIndex, 2);

    // Naming the field with `nullopt` clears it, while leaving it out, as in the copy above, keeps
    // category 5.
    const MainState cleared = kept.copyWith({.selectedCategory = std::nullopt});
    EXPECT_FALSE(cleared.selectedCategory) << "cleared on purpose";
    EXPECT_TRUE(cleared.isProductsLoading);

    PriceDate totals;
    totals.total_price = 9;
    const MainState checkout = cleared.copyWith({.priceDate = totals, .selectedPriceGroup = priceList({})});
    EXPECT_TRUE(checkout.priceDate && checkout.selectedPriceGroup);
    const MainState back = checkout.copyWith({.priceDate = std::nullopt});
    EXPECT_FALSE(back.priceDate);
    EXPECT_TRUE(back.selectedPriceGroup) << "only the cleared field goes";
}

TEST(MainState, equalStatesHaveEqualHashesAndTheTextFormListsAllFieldsInOrder) {
    const MainState initial;
    EXPECT_TRUE(initial.hasMore);
    // Two separately built lists with equal elements, so a comparison by address would fail here.
    const MainState a =
        initial.copyWith({.categories = SharedList<Category>(std::vector<Category>{category(1), category(2)})});
    const MainState b =
        initial.copyWith({.categories = SharedList<Category>(std::vector<Category>{category(1), category(2)})});
    EXPECT_EQ(a, b) << "lists compare their elements, not their identity";
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_NE(a,
              initial.copyWith({.categories = SharedList<Category>(std::vector<Category>{category(2), category(1)})}))
        << "in order";
    EXPECT_NE(a.hash(), initial.hash());

    const QString text = initial.toString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("MainState(isProductsLoading: false, isMoreProductsLoading: false, "
                                               "isShopsLoading: false, isBrandsLoading: false, "
                                               "isCategoriesLoading: false, isPriceGroupsLoading: false, "
                                               "hasMore: true, selectIndex: 0, products: [], ")))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("priceGroups: [], selectedCategory: null, selectedBrand: null, "
                                             "selectedOrder: null, priceDate: null, selectedPriceGroup: null)")))
        << text.toStdString();
    // One ": " per field, as no value of the initial state contains that text. The start names 9
    // fields and the end 6, so 11 more stand between them. A field added to the text form changes
    // this count.
    EXPECT_EQ(text.count(QStringLiteral(": ")), 26);
}

TEST(CatalogueView, thePriceListRepricesWhatItNamesAndLeavesEveryOtherProductTheSameRecord) {
    Product plain;
    plain.id = 1;
    plain.variations = std::vector<Variation>{variation(11, 5), variation(12, 6)};
    plain.defaultVariation = variation(10, 4);
    Product onlyDefault; // no variations list, only its default
    onlyDefault.id = 2;
    onlyDefault.defaultVariation = variation(20, 8);
    const SharedItemList<Product> products{plain, onlyDefault};

    // No price list, or one that gives no price, must hand back the same shared list and not an
    // equal copy.
    EXPECT_TRUE(CatalogueView::applyPriceList(products, std::nullopt).sharesWith(products));
    EXPECT_TRUE(CatalogueView::applyPriceList(products, priceList({})).sharesWith(products));
    EXPECT_TRUE(CatalogueView::applyPriceList(products, priceList({detail(std::nullopt, 3), detail(11, std::nullopt)}))
                    .sharesWith(products))
        << "details without a variation or a price give no price";

    // Variation 99 belongs to neither product. The items are compared here, not the list, so the
    // list itself may be a new one.
    const SharedItemList<Product> unknown = CatalogueView::applyPriceList(products, priceList({detail(99, 1)}));
    EXPECT_EQ(unknown.item(0), products.item(0));
    EXPECT_EQ(unknown.item(1), products.item(1));

    // Variation 12 is named twice: 2 first, then 3, so it goes from 6 to 3. Variation 11 stays at
    // 5 and default 10 at 4, as no detail names them. Default 20 goes from 8 to 7.5.
    const SharedItemList<Product> priced =
        CatalogueView::applyPriceList(products, priceList({detail(12, 2), detail(20, 7.5), detail(12, 3)}));
    EXPECT_DOUBLE_EQ(*(*priced[0].variations)[1].price, 3) << "a later detail wins";
    EXPECT_DOUBLE_EQ(*(*priced[0].variations)[0].price, 5);
    EXPECT_DOUBLE_EQ(*priced[0].defaultVariation->price, 4);
    EXPECT_DOUBLE_EQ(*priced[1].defaultVariation->price, 7.5);
    // Repricing a default variation must not invent a variations list for a product that had none.
    EXPECT_FALSE(priced[1].variations);
    EXPECT_DOUBLE_EQ(*(*products[0].variations)[1].price, 6) << "the catalogue keeps its prices";
}

TEST(CatalogueView, productsWithoutAnIdNeverShowUnderTheFavourites) {
    // Its id stays unset; a filter that read a missing id as some number could take it for a
    // favourite.
    Product noId;
    noId.categoryId = 3;
    Product favourite;
    favourite.id = 8;
    favourite.categoryId = 3;
    const SharedItemList<Product> products{noId, favourite};

    CatalogueView::Filter filter;
    // The favourites are chosen through a reserved category id, and the ids in `favorites` then
    // decide. Only product 8 passes.
    filter.category = category(MainState::favoritesCategoryId);
    filter.favorites = {8};
    EXPECT_EQ(CatalogueView::filter(products, filter, nullptr).size(), 1u);
    filter.category = category(3);
    // Under an ordinary category the missing id does not matter: both products carry category 3.
    EXPECT_EQ(CatalogueView::filter(products, filter, nullptr).size(), 2u);
    filter.category = Category{}; // a category without an id filters nothing
    EXPECT_TRUE(CatalogueView::filter(products, filter, nullptr).sharesWith(products));
}
