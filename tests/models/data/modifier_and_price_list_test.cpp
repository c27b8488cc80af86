/*
 * Checks modifier groups with their options and price groups with their prices, both in server and
 * in local form. Each server sample is read into a record, written as a local map and read back to
 * show what survives. Numbers follow different rules by path: the server readers accept numeric
 * text, the local modifier reader does not, and the local price reader turns what it cannot read
 * into no value.
 */
#include "models/data/price_group.h"
#include "models/data/sub_group.h"
#include "models/json_readers.h"
#include "models/model_test_support.h"

#include <gtest/gtest.h>

using namespace tallyra;
using tallyra::test::json;
using tallyra::test::keysOf;

namespace {

// The first option gives its price and quantity as text, the quantity with spaces around it. The
// second gives a plain number and omits unit size and quantity, which brings out their defaults.
const char *modifierGroup = R"({
  "id": 4, "name": "إضافات", "f_name": "Extras",
  "modifier_groupe_detail": [
    {"id": 40, "modifier_groupe_id": 4, "price": "7", "product_id": 9, "unit_id": 1, "unit_size": 2,
     "variation_id": 90, "quantity": " 1.5 "},
    {"id": 41, "modifier_groupe_id": 4, "price": 7, "product_id": 9, "unit_id": 1, "variation_id": 91}
  ]})";

TEST(SubGroupServerReader, readsOptionsWithNumberDefaults) {
    const SubGroup group = SubGroup::fromJsonAPI(json(modifierGroup));
    EXPECT_EQ(group.nameEn, QStringLiteral("Extras"));
    EXPECT_EQ(group.isDisable, 0);
    // Stops the test before the options are indexed if one is missing.
    ASSERT_EQ(group.details->size(), 2u);
    const SubGroupDetail &first = (*group.details)[0];
    EXPECT_EQ(first.price, 7.0);
    EXPECT_EQ(first.unitSize, 2.0);
    EXPECT_EQ(first.quantity, 1.5);
    EXPECT_EQ(first.isDisable, 0);
    const SubGroupDetail &second = (*group.details)[1];
    EXPECT_EQ(second.price, 7.0);
    // The two defaults differ: a missing unit size becomes 1.0, a missing quantity 0.0.
    EXPECT_EQ(second.unitSize, 1.0);
    EXPECT_EQ(second.quantity, 0.0);
    EXPECT_EQ(second.productName, std::nullopt);

    // Without the options key the list is absent, not empty.
    EXPECT_FALSE(SubGroup::fromJsonAPI(json(R"({"id":1})")).details.has_value());
    // Numeric text is fine for a price or unit size, but words and "Infinity" throw. The id gets
    // no such leniency: "4" as text is refused.
    for (const char *bad : {R"({"modifier_groupe_detail":[{"price":"seven"}]})",
                            R"({"modifier_groupe_detail":[{"unit_size":"Infinity"}]})",
                            R"({"modifier_groupe_detail":[5]})", R"({"id":"4"})", R"({"f_name":1})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(SubGroup::fromJsonAPI(json(bad)), RecordReadError);
    }
    // Caught by hand because the message has to be inspected, not just the exception type.
    try {
        SubGroupDetail::fromJsonAPI(json(R"({"price":"seven"})"));
        FAIL();
    } catch (const RecordReadError &e) {
        EXPECT_NE(std::string(e.what()).find("Invalid double"), std::string::npos);
    }
}

TEST(SubGroupLocalForms, roundTripAndWriteNamesOnlyWhenSet) {
    const SubGroup group = SubGroup::fromJsonAPI(json(modifierGroup));
    EXPECT_EQ(SubGroup::fromJson(group.toJson()), group);
    EXPECT_EQ(keysOf(group.toJson()), (std::vector<std::string>{"_id", "name", "nameEn", "isDisable", "details"}));

    const SubGroupDetail plain = (*group.details)[0];
    // The product and unit names are missing here because they are unset. With both set the map
    // grows from 9 keys to 11.
    EXPECT_EQ(keysOf(plain.toJson()), (std::vector<std::string>{"_id", "subGroupId", "price", "productId", "unitId",
                                                                "isDisable", "unitSize", "variationId", "quantity"}));
    const SubGroupDetail named =
        plain.copyWith({.productName = QStringLiteral("جبن"), .unitName = QStringLiteral("Pc")});
    EXPECT_EQ(named.toJson().size(), 11u);
    EXPECT_EQ(named.subGroupId, plain.subGroupId);
    EXPECT_EQ(named.price, plain.price);
    EXPECT_EQ(SubGroupDetail::fromJson(named.toJson()), named);
    EXPECT_EQ(plain.copyWith({.subGroupId = 8}).subGroupId, 8);

    // The integer 7, which the server reader accepts as a price, is refused by the local one.
    EXPECT_THROW(SubGroupDetail::fromJson(json(R"({"price":7})")), RecordReadError);
    EXPECT_THROW(SubGroup::fromJson(json(R"({"details":{}})")), RecordReadError);
}

TEST(PriceGroupReaders, serverAndLocalFormsDiffer) {
    const PriceGroup fromServer = PriceGroup::fromJsonAPI(json(R"({"id":2,"name":"جملة","name_en":"Wholesale",
        "is_active":1,"description":null,"variation_group_price":[
        {"id":20,"price_group_id":2,"price_inc_tax":"11.50","variation_id":1001},
        {"id":21,"price_group_id":2,"variation_id":1002}]})"));
    // "is_active" is kept as its own field and is not turned into the disabled flag, which stays
    // 0.
    EXPECT_EQ(fromServer.isDisable, 0);
    ASSERT_EQ(fromServer.details->size(), 2u);
    EXPECT_EQ((*fromServer.details)[0].price, 11.5);
    // A server price that is missing becomes 0.0, whereas the local reader below leaves it without
    // a value.
    EXPECT_EQ((*fromServer.details)[1].price, 0.0);
    EXPECT_EQ((*fromServer.details)[1].isDisable, 0);

    const Json map = fromServer.toJson();
    EXPECT_EQ(keysOf(map),
              (std::vector<std::string>{"_id", "name", "nameEn", "isDisable", "isActive", "description", "details"}));
    EXPECT_EQ(keysOf(map.at("details")[0]),
              (std::vector<std::string>{"_id", "groupId", "price", "variationId", "isDisable"}));
    EXPECT_EQ(PriceGroup::fromJson(map), fromServer);

    const PriceGroup bare = PriceGroup::fromJsonAPI(json(R"({"id":3})"));
    EXPECT_FALSE(bare.details.has_value());
    // Absent details do not survive the local form: they come back as an empty list. A price group
    // therefore equals its copy only if it had a list to begin with.
    const PriceGroup readBack = PriceGroup::fromJson(bare.toJson());
    ASSERT_TRUE(readBack.details.has_value());
    EXPECT_TRUE(readBack.details->empty());

    // A boolean is not taken as a number for "is_active", and one bad price or non-object element
    // fails the whole group.
    for (const char *bad : {R"({"is_active":true})", R"({"variation_group_price":[{"price_inc_tax":"x"}]})",
                            R"({"variation_group_price":["x"]})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(PriceGroup::fromJsonAPI(json(bad)), RecordReadError);
    }
}

TEST(PriceGroupDetailLocalPrice, isReadLeniently) {
    struct Case {
        const char *map;
        std::optional<double> price;
    };
    // Integers, doubles and trimmed numeric text all give a price. Words and "NaN" give no value
    // instead of zero or an exception, so an unreadable price cannot pass for a free item.
    const Case cases[] = {
        {R"({"price":null})", std::nullopt},  {R"({})", std::nullopt},         {R"({"price":12})", 12.0},
        {R"({"price":12.5})", 12.5},          {R"({"price":" 12.5 "})", 12.5}, {R"({"price":"abc"})", std::nullopt},
        {R"({"price":"NaN"})", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.map);
        EXPECT_EQ(PriceGroupDetail::fromJson(json(c.map)).price, c.price);
    }
}

} // namespace
