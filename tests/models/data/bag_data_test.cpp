/*
 * Checks that a bag, its lines and their modifiers survive being written as JSON text and read
 * back, and that broken text is refused with an error naming the bad key. Most tests start from
 * openBag(), built from coffeeLine() and coffee(), change one thing and compare the bag read back
 * with the one written. Optional fields are checked both ways: kept when set, absent from the text
 * when not. Further tests cover copyWith(), the order sent to the server, which leaves out parts
 * of the stored lines, and the map form of the totals.
 */
#include "models/data/bag_data.h"
#include "models/data/order_body_data.h"
#include "models/data/price_date.h"
#include "models/json_readers.h"
#include "models/model_test_support.h"

#include <gtest/gtest.h>

using namespace tallyra;
using tallyra::test::json;
using tallyra::test::keysOf;

namespace {

// A catalogue product as a bag line holds it: the stored form of a product read from the server.
Product coffee() {
    // Goes through toJson() and back, because the server's form and the stored form are read by
    // different functions. A product straight from the answer need not equal one read from a
    // stored bag, which would upset the comparisons below.
    const Json answer = tallyra::test::loadModelFixture("products_answer.json");
    return Product::fromJson(Product::fromJsonAPI(answer.at("products").at(0)).toJson());
}

// A line with one modifier and no hand-set price. The numbers that are reals carry a decimal on
// purpose, as the reader tells 2 from 2.0.
BagProductData coffeeLine() {
    BagProductData line;
    line.product = coffee();
    line.productId = 101;
    line.variantId = 1001;
    line.package = 1.0;
    line.unitId = 1;
    line.price = 12.0;
    line.discount = 0.0;
    line.note = QStringLiteral("");
    line.quantity = 2.0;
    SubGroupDetail sugar = SubGroupDetail::fromJson(
        json(R"({"_id": 9, "subGroupId": 4, "price": 1.5, "productId": 150, "unitId": 1, "variationId": 1500,
                 "quantity": 1.0, "isDisable": 0, "unitSize": 1.0})"));
    // Set by hand, since the modifier's JSON above carries no name.
    sugar.productName = QStringLiteral("Sugar");
    line.subGroupDetails = std::vector<BagSubGroupDetailData>{{sugar, 2.0}};
    return line;
}

// A bag of a plain sale with two unlike lines. It has no refund, edit, table claim, card charge or
// kept discount, so each test can set one of these and find it to be the only difference.
BagData openBag() {
    BagData bag;
    bag.index = 2;
    bag.selected_user = Customer::fromJson(json(R"({"_id": 8, "name": "Sara", "deuLimit": 500.0})"));
    bag.selected_currency =
        Currency{1, QStringLiteral("ريال"), QStringLiteral("Riyal"), QStringLiteral("SAR"), QStringLiteral("هللة")};
    bag.selected_payment = PaymentMethod{2, QStringLiteral("شبكة"), QStringLiteral("Card"), 1};
    bag.selected_visa = VisaType{5, QStringLiteral("مدى"), QStringLiteral("Mada")};
    BagProductData byHand = coffeeLine();
    byHand.priceOverridden = true;
    byHand.discountType = 1;
    // Unset, not empty: the key is then missing from this line's JSON, while the first line has
    // it.
    byHand.subGroupDetails.reset();
    bag.bag_products = std::vector<BagProductData>{coffeeLine(), byHand};
    bag.caller_name = QStringLiteral("أبو خالد");
    return bag;
}

TEST(BagData, storedTextReadsBackTheSameBag) {
    const BagData bag = openBag();
    const std::string text = bag.toStoredText();
    EXPECT_EQ(BagData::fromStoredText(text), bag);
    // The list gives the order of the keys as well as their names, and holds none of the fields
    // left unset.
    EXPECT_EQ(keysOf(bag.toJson()),
              (std::vector<std::string>{"index", "selected_user", "selected_currency", "selected_payment",
                                        "selected_visa", "bag_products", "caller_name"}));
    const Json line = bag.toJson().at("bag_products").at(1);
    EXPECT_EQ(keysOf(line),
              (std::vector<std::string>{"product", "productId", "variantId", "quantity", "package", "unitId", "price",
                                        "discount", "discountType", "note", "priceOverridden"}));
    // Compared as text because the decimal point matters: the quantity is written as the real 2.0,
    // not as 2.
    EXPECT_EQ(dumpJson(bag.toJson().at("bag_products").at(0).at("subGroupDetails").at(0).at("quantity")), "2.0");
}

// A bag's text is put together from its lines' texts so that a change to one line encodes only that line; it must
// be the very text of the whole bag.
TEST(BagData, theTextFromItsLinesTextsIsTheBagsText) {
    BagData bag = openBag();
    // The name looks like the key and an empty list of the lines, with quotes and a backslash.
    // Line texts put in by a careless search, or a name left unescaped, would give another text.
    bag.caller_name = QStringLiteral(R"(,"bag_products":[] \ "طاولة")");
    // Three shapes: two lines, an empty list and no list. The last two both hand over zero line
    // texts, yet one must write "bag_products":[] and the other no such key.
    for (const BagData &variant : {bag, bag.copyWith({.bagProducts = std::vector<BagProductData>{}}), BagData()}) {
        std::vector<std::string> lines;
        for (const BagProductData &line : variant.bag_products.value_or(std::vector<BagProductData>{}))
            lines.push_back(BagData::lineText(line));
        EXPECT_EQ(variant.toStoredText(lines), variant.toStoredText());
    }
    // One text for two lines does not fit, so the given texts are passed over and the bag encodes
    // its lines itself.
    EXPECT_EQ(bag.toStoredText({"wrong count"}), bag.toStoredText());
    BagData stored = bag;
    // An unset payment is written as cash, so the stored form differs from the bag in memory
    // although nothing is lost. sameStoredForm() has to see the two as equal, but not the bag paid
    // by card.
    stored.selected_payment.reset();
    EXPECT_EQ(stored.storedForm(), BagData::fromStoredText(stored.toStoredText()));
    EXPECT_TRUE(stored.sameStoredForm(stored.storedForm()));
    EXPECT_FALSE(stored.sameStoredForm(bag));
}

// The refund or the edited invoice a bag's lines belong to travels with the stored bag, so a restart still knows them
// for that document's; a bag of a sale is written as before.
TEST(BagData, theDocumentItsLinesBelongToIsKeptOnlyWhenSet) {
    BagData refund = openBag();
    refund.refund_sale_id = 41;
    refund.refund_id = 7;
    const BagData back = BagData::fromStoredText(refund.toStoredText());
    EXPECT_EQ(back, refund);
    EXPECT_TRUE(back.holdsRefund());
    EXPECT_FALSE(back.holdsEdit());
    EXPECT_EQ(dumpJson(refund.toJson().at("refund_sale_id")), "41");
    // A bag that differs only in the document it belongs to is a different stored bag.
    EXPECT_FALSE(refund.sameStoredForm(openBag()));

    BagData edit = openBag();
    edit.edit_invoice_id = 12;
    const BagData editBack = BagData::fromStoredText(edit.toStoredText());
    EXPECT_EQ(editBack, edit);
    EXPECT_TRUE(editBack.holdsEdit());
    EXPECT_TRUE(editBack.holdsDocument());
    EXPECT_FALSE(editBack.holdsRefund());
    EXPECT_EQ(dumpJson(edit.toJson().at("edit_invoice_id")), "12");
    EXPECT_FALSE(edit.sameStoredForm(openBag()));

    // None of these keys may appear for a sale, not even as null.
    for (const char *key : {"refund_sale_id", "refund_id", "edit_invoice_id", "kept_discount"})
        EXPECT_FALSE(openBag().toJson().contains(key)) << key;
    EXPECT_FALSE(BagData::fromStoredText(openBag().toStoredText()).holdsDocument());
}

// The bill of a table order names the claim under which this register closes the order, through a restart; a bag
// whose only change is that name is another stored bag.
TEST(BagData, theClaimOnItsTableOrderIsKeptOnlyWhenSet) {
    BagData table = openBag();
    // Set on both bags, so that the claim is their only difference.
    table.table_session_id = 5;
    BagData claimed = table;
    claimed.table_close_uuid = QStringLiteral("0b7c3f1e-2f4a-4f55-9d8e-1c2b3a4d5e6f");
    EXPECT_EQ(BagData::fromStoredText(claimed.toStoredText()), claimed);
    EXPECT_FALSE(claimed.sameStoredForm(table));
    EXPECT_FALSE(table.toJson().contains("table_close_uuid"));
}

// The lines a card charge was taken for travel with its number through a restart; a bag stored before they were kept
// reads back without them, and one without a charge writes none.
TEST(BagData, theLinesACardChargeWasTakenForAreKeptOnlyWhenSet) {
    BagData charged = openBag();
    charged.card_charge_ref = QStringLiteral("1000");
    BagData withLines = charged;
    withLines.card_charged_lines =
        std::vector<ChargedLine>{{QStringLiteral("6|11|1||"), 2}, {QStringLiteral("8||2||"), 0.5}};
    EXPECT_EQ(BagData::fromStoredText(withLines.toStoredText()), withLines);
    EXPECT_FALSE(withLines.sameStoredForm(charged));
    // Comes back unset, not as an empty list: "not known" stays apart from "no lines".
    EXPECT_FALSE(BagData::fromStoredText(charged.toStoredText()).card_charged_lines.has_value());
    EXPECT_FALSE(openBag().toJson().contains("card_charged_lines"));
    // Clearing the number of the charge clears its lines too, since they mean nothing without it.
    EXPECT_FALSE(withLines.copyWith({.clearCardChargeRef = true}).card_charged_lines.has_value());
}

// A cart left with its invoice discount and coupon keeps them through a restart.
TEST(BagData, theDiscountOfACartNotSelectedIsKeptWithIt) {
    BagData left = openBag();
    left.kept_discount = KeptSaleDiscount{12.5, 1, QStringLiteral("SAVE10"), 2, 10.0, QStringLiteral("Eid")};
    const BagData back = BagData::fromStoredText(left.toStoredText());
    EXPECT_EQ(back, left);
    EXPECT_FALSE(left.sameStoredForm(openBag()));
    // A discount made only of default values is still one that was set. Were it read back as
    // unset, the optional would be empty and the comparison would fail.
    left.kept_discount = KeptSaleDiscount{};
    EXPECT_EQ(BagData::fromStoredText(left.toStoredText()).kept_discount, KeptSaleDiscount{});
}

// The one place where reading back does not return the same bag: an unset payment becomes the
// default cash one.
TEST(BagData, aBagWithoutPaymentIsWrittenAndReadAsCash) {
    BagData bag;
    // Zero is a real index and is written as 0; only an unset index becomes null, as in the second
    // half.
    bag.index = 0;
    EXPECT_EQ(dumpJson(bag.toJson()),
              R"({"index":0,"selected_payment":{"_id":1,"name":"","en_name":null,"active":1}})");
    const BagData back = BagData::fromStoredText(bag.toStoredText());
    EXPECT_EQ(back.selected_payment, BagData::defaultPayment());
    EXPECT_FALSE(back.bag_products.has_value());
    // A payment stored as null is read as cash, just like one that was never set.
    EXPECT_EQ(BagData::fromJson(json(R"({"index": null, "selected_payment": null})")).selected_payment,
              BagData::defaultPayment());

    BagData empty;
    // An empty list is written as [] and read back as set and empty, unlike the bag above, whose
    // missing list stays missing.
    empty.bag_products.emplace();
    EXPECT_EQ(dumpJson(empty.toJson()),
              R"({"index":null,"selected_payment":{"_id":1,"name":"","en_name":null,"active":1},"bag_products":[]})");
    const BagData emptyBack = BagData::fromJson(empty.toJson());
    EXPECT_EQ(emptyBack.index, std::nullopt);
    ASSERT_TRUE(emptyBack.bag_products.has_value());
    EXPECT_TRUE(emptyBack.bag_products->empty());
}

TEST(BagProductData, writesTheHandSetPriceMarkOnlyWhenTrue) {
    BagProductData line = coffeeLine();
    EXPECT_FALSE(line.toJson().contains("priceOverridden"));
    EXPECT_EQ(line.toJson().at("discountType"), Json(0));
    Json stored = line.toJson();
    // Without the key the discount type falls back to 0, so a line stored without it can still be
    // read.
    stored.erase("discountType");
    // The number 1 counts as true here, besides the mark the line writes itself.
    stored["priceOverridden"] = 1;
    const BagProductData back = BagProductData::fromJson(stored);
    EXPECT_TRUE(back.priceOverridden);
    EXPECT_EQ(back.discountType, 0);
    // Other values don't fail the line; they just leave the price as not set by hand.
    for (const char *value : {"0", "\"true\"", "null", "2"}) {
        SCOPED_TRACE(value);
        stored["priceOverridden"] = json(value);
        EXPECT_FALSE(BagProductData::fromJson(stored).priceOverridden);
    }
}

// More lenient than a bag line's own quantity: the integer 2 is taken as 2.0 and a missing
// quantity as 0.0. A text is still refused, and so is an entry without its detail.
TEST(BagSubGroupDetailData, quantityIsAlwaysAReal) {
    const Json detail = json(R"({"_id": 9, "subGroupId": 4, "price": 1.5})");
    EXPECT_EQ(BagSubGroupDetailData::fromJson(Json{{"detail", detail}, {"quantity", 2}}).quantity, 2.0);
    EXPECT_EQ(BagSubGroupDetailData::fromJson(Json{{"detail", detail}}).quantity, 0.0);
    EXPECT_THROW(BagSubGroupDetailData::fromJson(Json{{"detail", detail}, {"quantity", "2"}}), RecordReadError);
    EXPECT_THROW(BagSubGroupDetailData::fromJson(Json{{"quantity", 2.0}}), RecordReadError);
}

TEST(BagData, aBrokenStoredBagFailsAloneWithAClearError) {
    const std::string good = openBag().toStoredText();
    struct Case {
        // The text to read, and a part of the message the error must hold, for most cases the key
        // in quotes.
        std::string text;
        std::string mentions;
    };
    // Changes one value in the first line of an otherwise good bag, so the error can only come
    // from that key.
    auto withLine = [&](const char *key, const Json &value) {
        Json map = openBag().toJson();
        map["bag_products"][0][key] = value;
        return dumpJson(map);
    };
    Json noProduct = openBag().toJson();
    // Taken from the second line, so a reader that checked only the first would be caught.
    noProduct["bag_products"][1].erase("product");
    // 1e400 is well-formed but beyond the range of a double, about 1.8e308, so both signs of it
    // are refused when the text is parsed. Types are strict as well: quantity must be a real, so 2
    // fails, and productId an integer, so 101.0 fails.
    const Case cases[] = {
        {good.substr(0, good.size() / 2), "not JSON"},
        {"", "not JSON"},
        {R"({"index": 1e400})", "not JSON"},
        {R"({"index": -1e400})", "not JSON"},
        {"[1, 2]", "expected a map"},
        {withLine("quantity", 2), "\"quantity\""},
        {withLine("productId", 101.0), "\"productId\""},
        {withLine("price", "12.0"), "\"price\""},
        {withLine("note", 5), "\"note\""},
        {dumpJson(noProduct), "\"product\""},
        {R"({"index": "2"})", "\"index\""},
        {R"({"bag_products": {}})", "\"bag_products\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        // Caught by hand instead of with EXPECT_THROW because the message is checked too. An
        // exception of another type is not caught here and fails the test.
        try {
            BagData::fromStoredText(c.text);
            ADD_FAILURE() << "read a broken bag";
        } catch (const RecordReadError &error) {
            EXPECT_NE(std::string(error.what()).find(c.mentions), std::string::npos) << error.what();
        }
    }
    // The unchanged text still reads, so the cases above failed because of what was changed in
    // them.
    EXPECT_EQ(BagData::fromStoredText(good), openBag());
}

TEST(BagData, copyWithClearsOnlyTheCardType) {
    const BagData bag = openBag();
    // With both given, clearing wins over the new card type. The flag is needed because an absent
    // value already means "keep".
    const BagData cash = bag.copyWith({.clearVisa = true, .selectedVisa = VisaType{6, {}, {}}});
    EXPECT_EQ(cash.selected_visa, std::nullopt);
    const BagData renamed = bag.copyWith({.callerName = QStringLiteral("Ali"), .index = 3});
    EXPECT_EQ(renamed.caller_name, QStringLiteral("Ali"));
    EXPECT_EQ(renamed.index, 3);
    EXPECT_EQ(renamed.selected_visa, bag.selected_visa);
    EXPECT_EQ(renamed.bag_products, bag.bag_products);
    EXPECT_EQ(bag.copyWith({.selectedVisa = VisaType{6, {}, {}}}).selected_visa->id, 6);
}

TEST(BagProductData, copyWithKeepsWhatIsNotGiven) {
    const BagProductData line = coffeeLine().copyWith({.note = QStringLiteral("hot")});
    // Designated initialisers must follow the order in which the fields are declared, so a new
    // field has to be put in its place in such lists.
    const BagProductData changed = line.copyWith({.price = 10.0, .priceOverridden = true, .quantity = 3.0});
    EXPECT_EQ(changed.note, QStringLiteral("hot"));
    EXPECT_EQ(changed.price, 10.0);
    EXPECT_TRUE(changed.priceOverridden);
    EXPECT_EQ(changed.quantity, 3.0);
    EXPECT_EQ(changed.subGroupDetails, line.subGroupDetails);
    EXPECT_EQ(changed.product, line.product);
}

// 3 units sold with 1.50 off the line: each quantity refunded takes its share, all of them the whole amount.
TEST(BagProductData, aRefundedLinesFixedDiscountFollowsItsQuantity) {
    BagProductData refunded = coffeeLine().copyWith({.discount = 1.5, .quantity = 3.0});
    // Set after copyWith(), because a discount given there counts as a new one and drops the sold
    // amounts.
    refunded.soldDiscount = 1.5;
    refunded.soldQuantity = 3.0;
    const BagProductData back = BagProductData::fromJson(refunded.toJson());
    EXPECT_EQ(back, refunded);
    struct Case {
        // Applied in turn, each to the result of the one before.
        std::vector<double> quantities; // set one after the other
        double discount;
    };
    // The share is 1.5 * quantity / 3, so 1 gives 0.5 and 0.5 gives 0.25. Going 2, 1, 2, 3 must
    // end at exactly 1.5 again: the steps between leave no trace in the discount.
    const std::vector<Case> cases = {{{1}, 0.5}, {{2}, 1}, {{1, 3}, 1.5}, {{2, 1, 2, 3}, 1.5}, {{0.5}, 0.25}};
    for (const Case &c : cases) {
        BagProductData line = back;
        for (const double quantity : c.quantities)
            line = line.copyWith({.quantity = quantity});
        EXPECT_EQ(line.discount, c.discount) << c.quantities.back();
    }
    // A discount given anew is the cashier's: it stays whatever the quantity.
    const BagProductData given = back.copyWith({.discount = 2.0, .discountType = 0}).copyWith({.quantity = 1.0});
    EXPECT_EQ(given.discount, 2.0);
    // Both sold amounts are gone, which is why the change to quantity 1 left the 2.0 alone.
    EXPECT_FALSE(given.soldDiscount || given.soldQuantity);
    EXPECT_FALSE(coffeeLine().toJson().contains("soldDiscount"));
}

TEST(OrderBodyData, sendsLinesWithoutProductModifiersOrHandSetMark) {
    OrderBodyData body;
    body.bag = openBag();
    // The second line already has type 1 from openBag(), so now both lines hold a type that must
    // not be sent: the order gives 0 for each.
    body.bag.bag_products->at(0).discountType = 1;
    const Json map = body.toJson();
    // The user and the comment are left out while unset; only the currency and the products are
    // always there in both orders built here.
    EXPECT_EQ(keysOf(map), (std::vector<std::string>{"currency_id", "products"}));
    ASSERT_EQ(map.at("products").size(), 2u);
    for (const Json &line : map.at("products")) {
        EXPECT_EQ(line.at("discountType"), Json(0));
        EXPECT_FALSE(line.contains("product"));
        EXPECT_FALSE(line.contains("subGroupDetails"));
        EXPECT_FALSE(line.contains("priceOverridden"));
    }
    EXPECT_EQ(dumpJson(map.at("products").at(1)),
              R"({"productId":101,"variantId":1001,"quantity":2.0,"package":1.0,"unitId":1,"price":12.0,)"
              R"("discount":0.0,"discountType":0,"note":""})");

    body.user_id = 8;
    body.comment = QStringLiteral("deliver at 5");
    body.currency_id = 2;
    // An order without a list of lines sends an empty one, whereas a stored bag leaves the key
    // out.
    body.bag.bag_products.reset();
    EXPECT_EQ(dumpJson(body.toJson()), R"({"currency_id":2,"user_id":8,"comment":"deliver at 5","products":[]})");
}

TEST(PriceDate, mapFormHoldsTheFixedAmounts) {
    // After the products come price, discount, total price and tax. Four doubles in a row are
    // easily swapped without a compiler error, so each has its own value here.
    const PriceDate totals({coffee()}, 25.0, 1.0, 24.0, 3.13);
    EXPECT_EQ(totals.price, 25.0);
    EXPECT_EQ(totals.total_discount, 1.0);
    EXPECT_EQ(totals.total_tax, 3.13);
    const Json map = totals.toJson();
    EXPECT_EQ(keysOf(map), (std::vector<std::string>{"stocks", "total_tax", "price", "total_shop_tax", "total_price",
                                                     "total_discount", "delivery_fee", "rate", "coupon_price", "km"}));
    // The distance is null, not 0.0 like the other fixed amounts.
    EXPECT_EQ(map.at("km"), Json(nullptr));
    for (const char *zero : {"total_shop_tax", "delivery_fee", "rate", "coupon_price"})
        EXPECT_EQ(map.at(zero), Json(0.0));
    EXPECT_EQ(map.at("stocks").size(), 1u);

    // nullopt keeps the products, while an empty list replaces them.
    const PriceDate same = totals.copyWith(std::nullopt);
    EXPECT_EQ(same, totals);
    const PriceDate emptied = totals.copyWith(std::vector<Product>{});
    EXPECT_TRUE(emptied.stocks.empty());
    // The amounts are carried over, not worked out again: the total stays 24.0 with no products
    // left.
    EXPECT_EQ(emptied.total_price, 24.0);
}

} // namespace
