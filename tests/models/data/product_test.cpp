/*
 * Checks how catalogue records are read from two JSON forms and written back: the server's answer,
 * through fromJsonAPI, and the program's own stored maps, through fromJson, toJson and
 * toJsonInsert. The fixture loads one server answer from disk and parses its products before each
 * test that uses it, so those expectations are tied to the values and positions in that JSON.
 * Tests on bad input use small inline JSON instead and expect RecordReadError. The two readers
 * differ on purpose in strictness: the server one converts numeric text, while the local one takes
 * values as they stand.
 */
#include "models/data/product.h"
#include "models/data/product_storing.h"
#include "models/json_readers.h"
#include "models/model_test_support.h"
#include "models/response/categories_paginate_response.h"
#include "models/response/products_paginate_response.h"

#include <gtest/gtest.h>

using namespace tallyra;
using tallyra::test::json;
using tallyra::test::keysOf;

namespace {

// googletest builds a new fixture object for each TEST_F, so a test may change its products
// without affecting another.
class ProductsAnswer : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before the loop, which reads the list out of answer. A product that cannot be
        // read throws here, so each test of this fixture fails and not just the one about
        // products.
        answer = tallyra::test::loadModelFixture("products_answer.json");
        for (const Json &item : answer.at("products"))
            products.push_back(Product::fromJsonAPI(item));
    }

    // Kept whole after the products are parsed because other tests take the units, brands and
    // category lists from it.
    Json answer;
    std::vector<Product> products;
};

TEST_F(ProductsAnswer, readsProductsWithVariationsAndDiscounts) {
    ASSERT_EQ(products.size(), 2u);
    const Product &coffee = products[0];
    EXPECT_EQ(coffee.id, 101);
    EXPECT_EQ(coffee.name, QStringLiteral("قهوة عربية"));
    EXPECT_EQ(coffee.nameEn, QStringLiteral("Arabic Coffee"));
    EXPECT_EQ(coffee.barcode, QStringLiteral("P-101"));
    EXPECT_EQ(coffee.costPrice, 4.25);
    // Quantities are reals, so the expected value is 37.0 and not a count.
    EXPECT_EQ(coffee.quantity, 37.0);
    EXPECT_EQ(coffee.categoryId, 12);
    EXPECT_EQ(coffee.alertQuantity, 5.0);
    EXPECT_EQ(coffee.isService, 0);
    EXPECT_EQ(coffee.isDisable, 0);
    EXPECT_EQ(coffee.tobacoTaxPercent, 0.0);
    // The server answer supplies just categoryId here. The nested record stays empty, and the
    // round-trip test below fills it by hand.
    EXPECT_FALSE(coffee.category.has_value());
    // These ASSERT lines guard the dereferences that follow: reading an empty optional or indexing
    // past the end of a vector is undefined behaviour, so the test has to stop here rather than
    // carry on.
    ASSERT_TRUE(coffee.variations.has_value());
    ASSERT_EQ(coffee.variations->size(), 2u);

    const Variation &single = (*coffee.variations)[0];
    EXPECT_EQ(single.price, 12.5);
    EXPECT_EQ(single.isDisable, 0);
    EXPECT_EQ(single.unitSize, 1.0);
    ASSERT_TRUE(single.discounts.has_value());
    ASSERT_EQ(single.discounts->size(), 2u);
    EXPECT_EQ((*single.discounts)[0].discountAmount, 10.0);
    EXPECT_EQ((*single.discounts)[0].name, QStringLiteral("صباح الخير"));
    // A discount without a usable priority keeps "none" apart from 0, which could be a real
    // priority.
    EXPECT_EQ((*single.discounts)[1].priority, std::nullopt);

    const Variation &box = (*coffee.variations)[1];
    EXPECT_EQ(box.price, 130.0);
    EXPECT_EQ(box.isDisable, 1);
    EXPECT_EQ(box.unitSize, 12.0);
    // An empty list from the server stays a present but empty optional. That differs from the
    // service's variation further down, which has no list at all, and the difference is lost once
    // a variation goes through the local form.
    ASSERT_TRUE(box.discounts.has_value());
    EXPECT_TRUE(box.discounts->empty()); // as sent
    ASSERT_TRUE(coffee.productSubGroups.has_value());
    EXPECT_EQ((*coffee.productSubGroups)[0].subGroupId, 4);
    EXPECT_EQ((*coffee.productSubGroups)[0].variaionId, 1001);
    EXPECT_EQ((*coffee.productSubGroups)[0].isDisable, 0);

    // The second product covers the other side: a service with zero cost and stock, its own
    // tobacco tax values and no sub-groups.
    const Product &service = products[1];
    EXPECT_EQ(service.isService, 1);
    EXPECT_EQ(service.costPrice, 0.0);
    EXPECT_EQ(service.quantity, 0.0);
    EXPECT_EQ(service.tobacoTaxPercent, 100.0);
    EXPECT_EQ(service.minTobacoTaxAmount, 25.5);
    EXPECT_FALSE(service.productSubGroups.has_value());
    const Variation &only = (*service.variations)[0];
    EXPECT_EQ(only.price, 0.0);
    EXPECT_EQ(only.unitSize, 1.0);
    EXPECT_EQ(only.isDisable, 1); // no "is_sale_unit"
    EXPECT_FALSE(only.discounts.has_value());
}

TEST_F(ProductsAnswer, readsTheLookupLists) {
    const Unit box = Unit::fromJsonAPI(answer.at("units")[1]);
    // Comparing with a whole Unit checks the id and both names in one step.
    EXPECT_EQ(box, (Unit{2, QStringLiteral("كرتون"), QStringLiteral("Box")}));
    const Brand brand = Brand::fromJsonAPI(answer.at("brands")[0]);
    EXPECT_EQ(brand.nameEn, QStringLiteral("Deira Beans"));
    const Category hot = Category::fromJsonAPI(answer.at("category")[1]);
    // The parent is known by id alone. Reading one category does not look up the others in the
    // list, so parent and printer stay empty until something attaches them.
    EXPECT_EQ(hot.parentId, 1);
    EXPECT_EQ(hot.isDisable, 0);
    EXPECT_FALSE(hot.parent.has_value());
    EXPECT_FALSE(hot.printer.has_value());
}

TEST_F(ProductsAnswer, localMapRoundTripKeepsEveryFieldAndNestedRecord) {
    // Works on a copy because the end of this test reads products[0] again and needs its empty
    // discount list untouched.
    Product coffee = products[0];
    Category main = Category::fromJsonAPI(answer.at("category")[0]);
    Category hot = Category::fromJsonAPI(answer.at("category")[1]);
    // Gives the category a parent record of its own, so the round trip covers a chain of two
    // levels and not just one nested map.
    hot.parent = main;
    hot.printerId = 4;
    hot.printer = Printer{4,
                          QStringLiteral("Kitchen"),
                          QStringLiteral("10.0.0.9:9100"),
                          std::nullopt,
                          std::nullopt,
                          QStringLiteral("network"),
                          1,
                          0};
    coffee.category = hot;
    coffee.brand = Brand::fromJsonAPI(answer.at("brands")[0]);
    Variation single = (*coffee.variations)[0];
    single.unit = Unit::fromJsonAPI(answer.at("units")[0]);
    // The unit is attached to this copy alone. The entry in coffee.variations is left as it was
    // read, so the two records differ when they are compared after the round trip.
    coffee.defaultVariation = single;
    // The store never gives back an empty discount list: it reads as none.
    (*coffee.variations)[1].discounts.reset();

    const Json map = coffee.toJson();
    // Comparing vectors checks the order of the keys as well as their presence, so moving or
    // adding a field in the writer means changing this list. Nested records come last, and
    // default_variation keeps its underscore.
    EXPECT_EQ(keysOf(map), (std::vector<std::string>{"_id",
                                                     "name",
                                                     "nameEn",
                                                     "barcode",
                                                     "costPrice",
                                                     "quantity",
                                                     "isTax",
                                                     "categoryId",
                                                     "brandId",
                                                     "isDisable",
                                                     "image",
                                                     "createdAt",
                                                     "updatedAt",
                                                     "isOpenPrice",
                                                     "isInsurance",
                                                     "alertQuantity",
                                                     "isService",
                                                     "isTobacoTax",
                                                     "tobacoTaxPercent",
                                                     "minTobacoTaxAmount",
                                                     "description",
                                                     "variations",
                                                     "category",
                                                     "brand",
                                                     "default_variation",
                                                     "productSubGroups"}));
    // The nested category is written with its own joined records inside it: parent follows the
    // plain fields, and printer follows printerId.
    EXPECT_EQ(keysOf(map.at("category")), (std::vector<std::string>{"_id", "name", "nameEn", "parentId", "isDisable",
                                                                    "parent", "printerId", "printer"}));
    EXPECT_EQ(keysOf(map.at("default_variation")),
              (std::vector<std::string>{"_id", "price", "productId", "unitId", "barcode", "isDefault", "isDisable",
                                        "unitSize", "discounts", "unit"}));
    // Through text too, as a cart line stores it.
    EXPECT_EQ(Product::fromJson(parseJson(dumpJson(map))), coffee);

    // Starts from the untouched fixture product, whose second variation still has the empty list.
    // The insert map turns that list into null, and reading the local map back gives no list. That
    // is why the round trip above resets the discounts before it compares.
    Variation empty = (*products[0].variations)[1];
    EXPECT_TRUE(empty.discounts.has_value());
    EXPECT_TRUE(empty.toJsonInsert().at("discounts").is_null());
    EXPECT_FALSE(Variation::fromJson(empty.toJson()).discounts.has_value());
}

// Fields left out of the argument keep their old value. Comparing with a full copy in which just
// the quantity was changed by hand catches any other field that moves, and an empty argument must
// give back an equal product.
TEST_F(ProductsAnswer, copyWithReplacesOnlyTheGivenFields) {
    const Product coffee = products[0];
    const Product changed = coffee.copyWith({.quantity = 3.0});
    EXPECT_EQ(changed.quantity, 3.0);
    Product expected = coffee;
    expected.quantity = 3.0;
    EXPECT_EQ(changed, expected);
    EXPECT_EQ(coffee.copyWith({}), coffee);

    // Here the new price is passed directly and not as a named field. The discounts come along
    // unchanged; they are not recalculated for the new price.
    const Variation repriced = (*coffee.variations)[0].copyWith(9.75);
    EXPECT_EQ(repriced.price, 9.75);
    EXPECT_EQ(repriced.discounts, (*coffee.variations)[0].discounts);
}

TEST(ProductServerReader, failsWholeOnBadValuesAndDefaultsTheRest) {
    // The smallest map the cases start from. It reads without error by itself, as shown further
    // down, so a throw in the loop is due to the patch alone.
    const char *base = R"({"id":1,"cost":"2"})";
    struct Case {
        // Names the case in the failure output.
        const char *what;
        // Top-level keys that replace or extend those of the base map.
        Json patch;
    };
    // One bad value anywhere fails the whole product, even an id inside a discount inside a
    // variation. Numeric text has to be plain decimal: NaN and 0x10 are refused although C's
    // strtod would take them. The id must be a JSON integer that fits 64 bits, so 1.0 is refused
    // as well.
    const Case failing[] = {
        {"no cost", json(R"({"cost":null})")},
        {"cost no number", json(R"({"cost":"abc"})")},
        {"cost NaN text", json(R"({"cost":"NaN"})")},
        {"cost hex", json(R"({"cost":"0x10"})")},
        {"quantity no number", json(R"({"quantity":"lots"})")},
        {"id as text", json(R"({"id":"1"})")},
        {"id as real", json(R"({"id":1.0})")},
        {"id beyond 64 bits", json(R"({"id":123456789012345678901234567890})")},
        {"name as number", json(R"({"name":5})")},
        {"variations as map", json(R"({"variations":{}})")},
        {"variation not a map", json(R"({"variations":[1]})")},
        {"variation price no number", json(R"({"variations":[{"default_sell_price":"x"}]})")},
        {"discount id as text", json(R"({"variations":[{"discount":[{"id":"7"}]}]})")},
        {"discount not a list", json(R"({"variations":[{"discount":"none"}]})")},
        {"enable_stock as text", json(R"({"enable_stock":"0"})")},
    };
    for (const Case &c : failing) {
        SCOPED_TRACE(c.what);
        // Parsed afresh in each pass, so one case's patch cannot leak into the next.
        Json map = json(base);
        // update() overwrites a key with null rather than removing it. The "no cost" case
        // therefore tests a null cost, and the missing key needs the separate check after the
        // loop.
        map.update(c.patch);
        EXPECT_THROW(Product::fromJsonAPI(map), RecordReadError);
    }
    Json noCost = json(base);
    noCost.erase("cost");
    EXPECT_THROW(Product::fromJsonAPI(noCost), RecordReadError);

    // With just an id and a cost, the text "2" becomes 2.0, quantity and isService fall back to 0,
    // and variations is none rather than an empty list.
    const Product minimal = Product::fromJsonAPI(json(base));
    EXPECT_EQ(minimal.costPrice, 2.0);
    EXPECT_EQ(minimal.quantity, 0.0);
    EXPECT_EQ(minimal.isService, 0);
    EXPECT_FALSE(minimal.variations.has_value());

    // A discount amount that is no number is read as none rather than failing the product.
    const Product lenient =
        Product::fromJsonAPI(json(R"({"cost":1,"variations":[{"discount":[{"id":7,"discount_amount":"ten"}]}]})"));
    // The same discount with its id as text would fail the product, as in the table above; the
    // amount is the lenient field. This map also shows that a product without an id and a
    // variation without a price can be read.
    EXPECT_EQ((*(*lenient.variations)[0].discounts)[0].discountAmount, std::nullopt);
}

TEST(ProductLocalReader, takesValuesUnconverted) {
    // 4 parses as a JSON integer, and this reader does not widen it to a real. Stored maps avoid
    // the problem because dumping a double keeps the decimal point, as in 37.0.
    EXPECT_THROW(Product::fromJson(json(R"({"costPrice":4})")), RecordReadError);
    EXPECT_THROW(Product::fromJson(json(R"({"_id":"4"})")), RecordReadError);
    EXPECT_THROW(Product::fromJson(json(R"({"category":[1]})")), RecordReadError);
    EXPECT_THROW(Product::fromJson(json(R"({"variations":[{"price":1}]})")), RecordReadError);
    // Discounts that arrive as text fail in two ways: "[1]" is valid JSON but its element is not a
    // map, and "[{" is cut off. Both must surface as RecordReadError and not as the JSON library's
    // own exception.
    EXPECT_THROW(Product::fromJson(json(R"({"variations":[{"discounts":"[1]"}]})")), RecordReadError);
    EXPECT_THROW(Product::fromJson(json(R"({"variations":[{"discounts":"[{"}]})")), RecordReadError);
    EXPECT_THROW(Product::fromJson(json("[]")), RecordReadError);
    // Null for a nested record or list counts as absent, so the result equals a default-built
    // product.
    const Product empty = Product::fromJson(json(R"({"category":null,"variations":null})"));
    EXPECT_EQ(empty, Product{});
}

TEST(CategoryLocalReader, refusesParentChainsDeeperThanAnyRealOne) {
    // Built from the inside out: each pass wraps the text so far as the parent of a new category,
    // which ends at 5001 nested levels. A reader that recursed without a limit could exhaust the
    // stack.
    std::string deep = R"({"_id":1})";
    for (int i = 0; i < 5000; ++i)
        deep = R"({"_id":1,"parent":)" + deep + "}";
    // Parsing and reading both sit inside the macro, so the refusal may come from either step as
    // long as it is a RecordReadError.
    EXPECT_THROW(Category::fromJson(parseJson(std::string_view(deep))), RecordReadError);

    // An ordinary chain of one parent still reads, and a parentId of 0 stays 0 instead of becoming
    // none.
    const Category sub = Category::fromJson(json(R"({"_id":12,"parentId":1,"parent":{"_id":1,"parentId":0}})"));
    ASSERT_TRUE(sub.parent.has_value());
    EXPECT_EQ(sub.parent->parentId, 0);
}

TEST(ProductStoringReaders, readStockLeniently) {
    // Unlike the product reader, this one turns an unreadable cost into 0.0 and accepts the id as
    // text: "15" gives 15. The missing quantity also becomes 0.0.
    EXPECT_EQ(ProductStoring::fromJsonAPI(json(R"({"id":"15","cost":"abc"})")), (ProductStoring{15, 0.0, 0.0}));
    EXPECT_EQ(ProductStoring::fromJsonAPI(json(R"({"id":15,"cost":"2.5","quantity":4})")),
              (ProductStoring{15, 2.5, 4.0}));
    // The id is the one strict field, since stock without a product cannot be assigned. Missing,
    // non-numeric and hex ids all throw; 0x0F is not read as 15.
    EXPECT_THROW(ProductStoring::fromJsonAPI(json(R"({"cost":1})")), RecordReadError);
    EXPECT_THROW(ProductStoring::fromJsonAPI(json(R"({"id":"x"})")), RecordReadError);
    EXPECT_THROW(ProductStoring::fromJsonAPI(json(R"({"id":"0x0F"})")), RecordReadError);

    // The stored form names the id productId and requires it. A whole number such as 2 is accepted
    // for cost here, unlike costPrice in the local product reader.
    EXPECT_EQ(ProductStoring::fromJson(json(R"({"productId":3,"cost":2,"quantity":1.5})")),
              (ProductStoring{3, 2.0, 1.5}));
    EXPECT_THROW(ProductStoring::fromJson(json(R"({"cost":2})")), RecordReadError);
    const ProductStoring stock{7, 1.25, 3.0};
    EXPECT_EQ(keysOf(stock.toJson()), (std::vector<std::string>{"productId", "cost", "quantity"}));
    EXPECT_EQ(ProductStoring::fromJson(stock.toJson()), stock);
}

TEST(CatalogueWrappers, writeTheirListOrNothing) {
    // No list gives an empty object, while a present but empty list is still written as "data":[].
    // The two cases must stay distinct.
    EXPECT_EQ(ProductsPaginateResponse{}.toJson(), Json::object());
    EXPECT_EQ(dumpJson(ProductsPaginateResponse{std::vector<Product>{}}.toJson()), R"({"data":[]})");
    Category drinks;
    drinks.id = 1;
    // The categories wrapper writes its list under "category" and not under "data".
    const auto categories = CategoriesPaginateResponse::fromData({drinks});
    EXPECT_EQ(categories.toJson().at("category").size(), 1u);
    EXPECT_EQ(CategoriesPaginateResponse{}.toJson(), Json::object());
}

} // namespace
