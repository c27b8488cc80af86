/*
 * Converts sample table sessions and cart lines with the mapper and compares the results with
 * expected keys, cart lines, kitchen changes, invoices and modifier payloads. The key and modifier
 * tests work on plain values, while the fixture tests first store a catalogue, because products,
 * printers and price lists are read from it. Server lines start as JSON and are merged into cart
 * lines by product, variation, note and modifiers. The same sessions are also turned into printed
 * checks, whose figures are held against those the cart computes. Small builders at the top and in
 * the fixture supply defaults, so that a test states just the fields it depends on.
 */
#include "core/services/table_session_mapper.h"

#include "core/services/cart_totals.h"
#include "core/services/kitchen_catalogue.h"
#include "core/services/table_check.h"
#include "support/manual_clock.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;

namespace {

using Mapper = TableSessionMapper;

// A session line as the server sends it.
TableSessionItem item(Json fields) {
    // Defaults describe one active unit at 10 with no discount. Given fields replace them, an
    // explicit null included, and there is no default product, so item({{"quantity", 3}}) is a
    // line without one.
    Json map = Json{{"status", "active"}, {"quantity", 1}, {"unit_price", 10}, {"discount", 0}, {"discount_type", 0}};
    for (auto &[key, value] : fields.items())
        map[key] = value;
    return TableSessionItem::fromJson(map);
}

// The quantity here is the chosen one, kept beside the detail. The detail's own quantity stays
// empty, as do its price and variation.
BagSubGroupDetailData choice(std::int64_t id, std::int64_t productId, double quantity) {
    SubGroupDetail detail;
    detail.id = id;
    detail.productId = productId;
    return {detail, quantity};
}

// The price of 10 equals the default unit_price of item(), so a cart line and a session line agree
// on price unless a test says otherwise. The product itself is not attached, just its id; tests
// that need a unit name or a printer from it set it afterwards.
BagProductData cartLine(std::int64_t productId, double quantity, std::optional<QString> note = std::nullopt,
                        std::optional<std::vector<BagSubGroupDetailData>> modifiers = std::nullopt,
                        std::optional<std::int64_t> variantId = std::nullopt) {
    BagProductData line;
    line.productId = productId;
    line.variantId = variantId;
    line.quantity = quantity;
    line.price = 10;
    line.note = std::move(note);
    line.subGroupDetails = std::move(modifiers);
    return line;
}

TEST(TableSessionMapperKeysTest, fingerprintsAndLineKeys) {
    struct Case {
        const char *name;
        Json entries;
        QString fingerprint;
    };
    // The first case lists id 2 before id 10 and expects them swapped: as text "10:3:1.0" sorts
    // before "2:3:1.0" because '1' precedes '2'. A numeric sort would give another fingerprint.
    // Whole quantities must gain ".0", or a server's 1 and a cart's 1.0 would count as different
    // modifiers.
    const std::vector<Case> cases = {
        {"sorted by code unit",
         Json::array(
             {{{"id", 2}, {"product_id", 3}, {"quantity", 1.0}}, {{"id", 10}, {"product_id", 3}, {"quantity", 1.0}}}),
         QStringLiteral("10:3:1.0,2:3:1.0")},
        {"a whole quantity from the server is the cart's real",
         Json::array({{{"id", 2}, {"product_id", 3}, {"quantity", 1}}}), QStringLiteral("2:3:1.0")},
        {"camelCase ids and a fraction", Json::array({{{"_id", 4}, {"productId", 5}, {"quantity", 0.5}}}),
         QStringLiteral("4:5:0.5")},
        {"a text stays as it is, a missing part is empty",
         Json::array({{{"id", "7"}, {"quantity", "two"}}, {{"id", 8}, {"product_id", 3}}}),
         QStringLiteral("7::two,8:3:")},
        {"none", Json::array(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Mapper::modifierFingerprint(c.entries.get<std::vector<Json>>()), c.fingerprint);
    }
    // Absent modifiers and an empty list give the same empty fingerprint, so a line that lacks the
    // field still matches one that carries an empty list.
    EXPECT_EQ(Mapper::modifierFingerprint(std::nullopt), QString());

    // The key is product, variation, trimmed note and modifier fingerprint, joined by bars. A
    // missing variation is written as 0, and the trailing bar stays even without modifiers.
    EXPECT_EQ(Mapper::sessionLineKey(item({{"product_id", 12}, {"note", " no ice "}})), QStringLiteral("12|0|no ice|"));
    // The choices are given as 2, then 10, so the expected key also proves that the cart side
    // sorts its modifiers before joining them.
    const BagProductData line =
        cartLine(12, 1, QStringLiteral("x "), std::vector<BagSubGroupDetailData>{choice(2, 3, 1), choice(10, 3, 1)}, 7);
    EXPECT_EQ(Mapper::bagLineKey(line), QStringLiteral("12|7|x|10:3:1.0,2:3:1.0"));
    // A line with nothing set still yields a well-formed key: 0 for both ids, then two empty
    // parts.
    EXPECT_EQ(Mapper::bagLineKey(BagProductData()), QStringLiteral("0|0||"));
}

TEST(TableSessionMapperKeysTest, aSessionLineMatchesItsCartLine) {
    const BagProductData line =
        cartLine(5, 1, QStringLiteral("x"), std::vector<BagSubGroupDetailData>{choice(9, 3, 1)}, 7);
    // The modifier's quantity is the integer 1 here and the real 1 in the cart line, so even the
    // plain match depends on both being written alike.
    const Json modifiers = Json::array({{{"id", 9}, {"product_id", 3}, {"quantity", 1}}});
    const Json base = {{"product_id", 5}, {"variation_id", 7}, {"note", " x "}, {"modifiers", modifiers}};
    // Works on a copy of the base fields, so a case differs from the matching line just by what it
    // names and cases cannot affect one another.
    const auto with = [&](Json change) {
        Json fields = base;
        for (auto &[key, value] : change.items())
            fields[key] = value;
        return item(fields);
    };
    struct Case {
        const char *name;
        TableSessionItem sessionItem;
        bool compareNotes;
        std::optional<QString> noteOverride;
        bool matches;
    };
    // In the override case the session says "y", the cart line says "x" and the override is " y".
    // It matches because the override stands in for the cart line's note and is trimmed before the
    // comparison. Status, variation and modifiers are varied separately, so a failure points at
    // one criterion.
    const std::vector<Case> cases = {
        {"same line, note framed by blanks", with({}), true, std::nullopt, true},
        {"another note", with({{"note", "y"}}), true, std::nullopt, false},
        {"another note, notes not compared", with({{"note", "y"}}), false, std::nullopt, true},
        {"the note about to be written", with({{"note", "y"}}), true, QStringLiteral(" y"), true},
        {"not active", with({{"status", "void"}}), true, std::nullopt, false},
        {"another variation", with({{"variation_id", 8}}), true, std::nullopt, false},
        {"another modifier quantity",
         with({{"modifiers", Json::array({{{"id", 9}, {"product_id", 3}, {"quantity", 2}}})}}), true, std::nullopt,
         false},
        {"no modifiers", with({{"modifiers", nullptr}}), true, std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Mapper::matchesBagProduct(c.sessionItem, line, c.compareNotes, c.noteOverride), c.matches);
    }
    // Leaving notes out of the comparison does not loosen the variation: a session line without
    // one must not match a cart line with variation 7.
    EXPECT_FALSE(Mapper::matchesBagProduct(with({{"variation_id", nullptr}}), line, false));
    // Variation 0 and no variation are the same thing to the matcher, and so are null and absent
    // modifiers. The note " x " still has to be trimmed for this to hold.
    EXPECT_TRUE(Mapper::matchesBagProduct(with({{"variation_id", 0}, {"modifiers", nullptr}}),
                                          cartLine(5, 1, QStringLiteral("x")), true));
}

TEST(TableSessionMapperKeysTest, modifierEntriesBecomeCartChoicesLeniently) {
    struct Case {
        const char *name;
        Json entry;
        SubGroupDetail detail;
        double quantity;
    };
    // The detail's own quantity is 1, which the first case below keeps apart from a chosen
    // quantity of 2.
    SubGroupDetail full;
    full.id = 5;
    full.subGroupId = 2;
    full.productId = 900;
    full.variationId = 9000;
    full.unitId = 1;
    full.price = 3.5;
    full.unitSize = 1;
    full.quantity = 1;
    full.productName = QStringLiteral("جبنة");
    full.unitName = QStringLiteral("حبة");
    full.isDisable = 0;
    SubGroupDetail idOnly;
    idOnly.id = 5;
    // With a nested "detail", the outer quantity is the chosen one and "detail_quantity" belongs
    // to the detail. With a flat entry, the single "quantity" fills both. Numbers may come as text
    // ("3.5"), and a fractional id is cut, so 5.9 becomes 5.
    const std::vector<Case> cases = {
        {"snake_case, chosen quantity beside the detail",
         {{"quantity", 2},
          {"detail",
           {{"id", 5},
            {"sub_group_id", 2},
            {"product_id", 900},
            {"variation_id", 9000},
            {"unit_id", 1},
            {"price", "3.5"},
            {"unit_size", 1},
            {"detail_quantity", 1},
            {"product_name", "جبنة"},
            {"unit_name", "حبة"},
            {"is_disable", 0}}}},
         full,
         2},
        {"camelCase in the entry itself",
         {{"_id", 5.9},
          {"subGroupId", "2"},
          {"productId", 900},
          {"variationId", 9000},
          {"unitId", 1},
          {"price", 3.5},
          {"unitSize", 1.0},
          {"quantity", 1},
          {"productName", "جبنة"},
          {"unitName", "حبة"},
          {"isDisable", 0}},
         full,
         1},
        {"a quantity that is no number counts as missing",
         {{"quantity", "many"}, {"detail", {{"id", 5}, {"quantity", 3}}}},
         [&] {
             // Because "many" is no number, the chosen quantity falls back to the detail's 3, and
             // the detail keeps that 3 as its own quantity as well.
             SubGroupDetail d = idOnly;
             d.quantity = 3;
             return d;
         }(),
         3},
        {"no quantity anywhere is one", {{"id", 5}}, idOnly, 1},
        {"values of the wrong kind are missing",
         {{"id", 5},
          {"product_id", Json::array()},
          {"price", "free"},
          {"product_name", Json::object()},
          {"quantity", true}},
         idOnly,
         1},
    };
    // The whole detail is compared, so a field that should have been left empty but was filled
    // with a default fails the case too.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const BagSubGroupDetailData got = Mapper::modifierChoice(c.entry);
        EXPECT_EQ(got.detail, c.detail);
        EXPECT_DOUBLE_EQ(got.quantity, c.quantity);
    }
    // An entry that is not an object yields an empty detail instead of an error, so one malformed
    // modifier does not stop the conversion.
    EXPECT_EQ(Mapper::modifierChoice(Json("not a map")).detail, SubGroupDetail());
}

// Adds a stored catalogue and session builders to the catalogue fixture, for the tests in which
// the mapper has to look up products, printers or prices.
class TableSessionMapperTest : public KitchenCatalogueTest {
protected:
    // The base set-up has to run before the catalogue is stored. The two addresses differ so that
    // the kitchen test can tell the burger's printer (the first) from the bar's (the second).
    void SetUp() override {
        KitchenCatalogueTest::SetUp();
        storeCatalogue(QStringLiteral("10.0.0.5"), QStringLiteral("10.0.0.6"));
    }

    // Fills the ids and names that invoices and kitchen changes are expected to take over from the
    // session. Subtotal, total, tax and discount are left alone, so a test that checks them sets
    // them itself.
    static TableSession session(std::vector<TableSessionItem> items) {
        TableSession s;
        s.id = 42;
        s.table_id = 4;
        s.customer_id = 9;
        s.customer_name = QStringLiteral("ضيف");
        s.selling_price_group_id = 3;
        s.items = std::move(items);
        return s;
    }

    // The quantity is passed as JSON and not as a double, so that a test can choose between the
    // server's 1 and the cart's 1.0. The result is an array with one entry; tests take [0] to get
    // or alter the entry.
    static Json cheeseEntry(Json quantity) {
        return Json::array({{{"id", 5},
                             {"sub_group_id", 2},
                             {"product_id", cheese},
                             {"variation_id", 9000},
                             {"price", 3.0},
                             {"product_name", "جبنة إضافية"},
                             {"quantity", quantity}}});
    }
};

TEST_F(TableSessionMapperTest, sessionItemsMergeIntoOneCartLinePerKey) {
    const Json modifiers = cheeseEntry(1);
    // Of the seven lines two survive. The two burgers share a key once their notes are trimmed,
    // and product 555 is kept although the catalogue lacks it. The void line, those without a
    // usable product and the one with quantity 0 are dropped.
    const std::vector<TableSessionItem> items = {
        item({{"product_id", burger},
              {"variation_id", 7},
              {"note", "x"},
              {"quantity", 1},
              {"unit_price", 10},
              {"modifiers", modifiers},
              {"unit_id", 1}}),
        item({{"product_id", cola}, {"status", "void"}}),
        item({{"product_id", burger},
              {"variation_id", 7},
              {"note", " x "},
              {"quantity", 2},
              {"unit_price", 12},
              {"modifiers", modifiers}}),
        item({{"quantity", 3}}),                                                      // no product
        item({{"product_id", fries}, {"quantity", 0}}),                               // nothing of it left
        item({{"product_id", 555}, {"product_name", "صنف قديم"}, {"quantity", "2"}}), // no longer stored
        item({{"product_id", "abc"}, {"quantity", "lots"}}),                          // values of the wrong kind
    };
    const std::vector<BagProductData> lines = valueOf(Mapper::sessionItemsToBagProducts(items));
    ASSERT_EQ(lines.size(), 2u);

    const BagProductData &burgerLine = lines[0];
    EXPECT_EQ(burgerLine.productId, burger);
    EXPECT_EQ(burgerLine.variantId, 7);
    // The second burger line names no unit, so the merged line keeps the first one's.
    EXPECT_EQ(burgerLine.unitId, 1);
    // The quantities add up, 1 + 2 = 3, but the price below stays the first line's 10. It is
    // neither the later 12 nor an average.
    EXPECT_DOUBLE_EQ(*burgerLine.quantity, 3);
    EXPECT_DOUBLE_EQ(*burgerLine.price, 10);
    EXPECT_EQ(burgerLine.note, QStringLiteral("x"));
    // The session lines carry no product name, so this one comes from the stored catalogue.
    EXPECT_EQ(burgerLine.product->name, QStringLiteral("برجر لحم"));
    // The attached product carries the merged quantity too, so it has to be raised together with
    // the line's own.
    EXPECT_DOUBLE_EQ(*burgerLine.product->quantity, 3);
    ASSERT_TRUE(burgerLine.subGroupDetails);
    ASSERT_EQ(burgerLine.subGroupDetails->size(), 1u);
    EXPECT_EQ(burgerLine.subGroupDetails->front().detail.productName, QStringLiteral("جبنة إضافية"));
    EXPECT_FALSE(burgerLine.priceOverridden);
    EXPECT_FALSE(burgerLine.package);

    const BagProductData &gone = lines[1];
    // A product missing from the store is rebuilt from what the session line says, here its id and
    // name. It has no category, and the text quantity "2" is read as 2.
    EXPECT_EQ(gone.product->id, 555);
    EXPECT_EQ(gone.product->name, QStringLiteral("صنف قديم"));
    EXPECT_FALSE(gone.product->categoryId);
    EXPECT_DOUBLE_EQ(*gone.quantity, 2);
}

TEST_F(TableSessionMapperTest, mergedDiscountsStayAPercentageOnlyWhenTheyAgree) {
    struct Case {
        const char *name;
        std::pair<int, double> first, second; // type, value
        std::pair<double, double> amounts;
        std::int64_t type;
        double discount;
        double checkDiscount; // a percentage of the two units at 10, whatever amounts the server gave
    };
    // 10 and 10.00005 count as the same percentage, and the first value is kept. With 10 and 20 no
    // single percentage fits, so the server's amounts are added, 1 + 4 = 5, and the type turns to
    // 0. For the agreeing pair the check takes 10 % of 20, which is 2, and not the server's 1 + 2
    // = 3.
    const std::vector<Case> cases = {
        {"two amounts add up", {0, 1}, {0, 2}, {1, 2}, 0, 3, 3},
        {"one percentage", {1, 10}, {1, 10.00005}, {1, 2}, 1, 10, 2},
        {"two percentages become their amount", {1, 10}, {1, 20}, {1, 4}, 0, 5, 5},
        {"a percentage and an amount", {1, 10}, {0, 4}, {1, 4}, 0, 5, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both lines have the same product and no note, variation or modifiers, so they merge
        // whatever their discounts are. Quantity 1 and price 10 come from the defaults, which
        // makes the merged line worth 20.
        const auto discounted = [](std::pair<int, double> kind, double amount) {
            return item({{"product_id", cola},
                         {"discount_type", kind.first},
                         {"discount_value", kind.second},
                         {"discount", amount},
                         {"tax", 0.5},
                         {"line_total", 9}});
        };
        const std::vector<TableSessionItem> items = {discounted(c.first, c.amounts.first),
                                                     discounted(c.second, c.amounts.second)};
        const std::vector<BagProductData> lines = valueOf(Mapper::sessionItemsToBagProducts(items));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].discountType, c.type);
        EXPECT_DOUBLE_EQ(*lines[0].discount, c.discount);

        const Invoice check = Mapper::sessionToPrintInvoice(session(items), QStringLiteral("T"));
        const InvoiceDetails &line = check.invoiceDetails->front();
        EXPECT_DOUBLE_EQ(*line.discount, c.checkDiscount);
        EXPECT_EQ(line.discountType, c.type);
        // The percentage is filled just for a discount that is still a percentage. After falling
        // back to an amount it must be empty, or the check would show a rate that no longer
        // applies.
        EXPECT_EQ(line.discountPercent.has_value(), c.type == 1);
        EXPECT_DOUBLE_EQ(*check.productsDiscount, c.checkDiscount);
    }
}

// The check takes a line's discount as the cart does: a percentage of the line with its modifiers (10 % of 21.25
// and a 0.50 modifier is 2.175, taken as it prints: 2.18), where the server's amount is of the line alone, and an
// amount never more than its line (10 off two colas at 3.50 takes 7).
TEST_F(TableSessionMapperTest, aDiscountOnTheCheckIsTakenOfItsLineAsTheCartTakesIt) {
    // Same modifier as cheeseEntry, with its price lowered to 0.50 so that 10 % of the line ends
    // in half a cent and the rounding matters.
    Json garlic = cheeseEntry(1.0);
    garlic[0]["price"] = 0.5;
    const std::vector<TableSessionItem> items = {
        item({{"product_id", burger},
              {"unit_price", 21.25},
              {"discount_type", 1},
              {"discount_value", 10},
              {"discount", 2.125},
              {"modifiers", garlic}}),
        item({{"product_id", cola},
              {"quantity", 2},
              {"unit_price", 3.5},
              {"discount_type", 0},
              {"discount_value", 10},
              {"discount", 10}}),
    };
    const Invoice check = Mapper::sessionToPrintInvoice(session(items), QStringLiteral("T"));
    // The cart is built from the same session lines, without table discount and with default tax
    // settings, so any difference lies in how the check takes the line discounts.
    const PriceDate cart = CartTotals::compute(valueOf(Mapper::sessionItemsToBagProducts(items)), CartTax{}, {}, {});
    EXPECT_DOUBLE_EQ(check.invoiceDetails->front().discount.value_or(0), 2.18);
    EXPECT_DOUBLE_EQ(check.invoiceDetails->back().discount.value_or(0), 7);
    EXPECT_DOUBLE_EQ(check.productsDiscount.value_or(0), cart.total_discount);
    // By hand: the lines come to 21.75 and 7, together 28.75. Less 2.18 and 7 of discount, 19.57
    // is left, and the cart has to charge the same.
    EXPECT_DOUBLE_EQ(TableCheck::sumDetailsTotal(*check.invoiceDetails) - *check.productsDiscount, cart.total_price);
}

// The completed check's figures are those the cart of the same session charges, under every tax setting and
// discount off the table. The session's own subtotal leaves the modifier out and its total adds no tax, as a
// server's may: the check must not follow them.
TEST_F(TableSessionMapperTest, theCompletedCheckBillsWhatTheCartOfTheSessionCharges) {
    struct Case {
        const char *name;
        double rate;
        bool included;
        std::int64_t discountType; // 1 a percentage, 0 an amount
        double discountValue;
    };
    // The rate of 0 is tried with tax included and with tax added, since the two settings may take
    // different paths. The last case takes 40 off lines worth 28.75 before their discounts, so the
    // discount has to be limited to what is there.
    const std::vector<Case> cases = {
        {"tax included, nothing off the table", 15, true, 0, 0},
        {"tax included, 2.00 off", 15, true, 0, 2},
        {"tax included, 10 % off", 15, true, 1, 10},
        {"a rate of 0, 2.00 off", 0, true, 0, 2},
        {"a rate of 0 with tax added, 10 % off", 0, false, 1, 10},
        {"tax added, 2.00 off", 15, false, 0, 2},
        {"tax added, 10 % off", 15, false, 1, 10},
        {"more off than the table comes to", 15, true, 0, 40},
    };
    Json garlic = cheeseEntry(1.0);
    garlic[0]["price"] = 0.5;
    const std::vector<TableSessionItem> items = {
        item({{"product_id", burger},
              {"unit_price", 21.25},
              {"discount_type", 1},
              {"discount_value", 10},
              {"discount", 2.125},
              {"modifiers", garlic}}),
        item({{"product_id", cola}, {"quantity", 2}, {"unit_price", 3.5}, {"discount", 0.5}}),
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TableSession s = session(items);
        // The lines come to 28.75 with the 0.50 modifier. This 28.25 is 21.25 + 7 without it, so a
        // check that copied the session's subtotal would fail here.
        s.subtotal = 28.25;
        s.total = 28.25;
        s.discount_type = c.discountType;
        s.discount_value = c.discountValue;
        // For a percentage the amount is 10 % of the session's own 28.25. The cart reckons from
        // its own lines after their discounts, so the check has to start from the percentage and
        // not from this amount.
        s.discount = c.discountType == 1 ? 2.825 : c.discountValue;
        const Invoice printed = Mapper::sessionToPrintInvoice(s, QStringLiteral("T"));
        // Completion is a second step on top of the printed invoice: it receives the invoice's own
        // lines again, with the tax rate and whether prices include it.
        const Invoice check = TableCheck::complete(printed, *printed.invoiceDetails,
                                                   {QStringLiteral("2025-03-01 20:00:00"), {}, c.rate, c.included});
        const PriceDate cart =
            CartTotals::compute(valueOf(Mapper::sessionItemsToBagProducts(items)), CartTax{c.rate, c.included},
                                {c.discountValue, int(c.discountType)}, {});
        // A missing figure reads as -1, so it cannot pass for a genuine 0, such as the tax at a
        // rate of 0. The discounts below default to 0 instead, because an absent discount means
        // none was taken.
        EXPECT_NEAR(check.PriceNoTax.value_or(-1), cart.price, 1e-9) << "subtotal";
        EXPECT_NEAR(check.taxAmount.value_or(-1), cart.total_tax, 1e-9) << "tax";
        // The check keeps line discounts and the table's discount apart, while the cart reports
        // one total, so the two are added before comparing.
        EXPECT_NEAR(check.productsDiscount.value_or(0) + check.invoiceDiscount.value_or(0), cart.total_discount, 1e-9)
            << "discounts";
        EXPECT_NEAR(check.total.value_or(-1), cart.total_price, 1e-9) << "total";
    }
}

TEST_F(TableSessionMapperTest, kitchenChangesSinceTheBaseline) {
    // The server writes the modifier's quantity as 1, the cart as 1.0: still the same line.
    const TableSession baseline = session({
        item({{"product_id", burger}, {"quantity", 2}, {"unit_id", 1}, {"modifiers", cheeseEntry(1)}}),
        item({{"product_id", cola}, {"quantity", 1}, {"unit_id", 2}}),
        item({{"product_id", fries}, {"quantity", 1}}),
    });
    // Three burgers against the baseline's two, with the same modifier, so this is a recount and
    // not a new line. Losing the modifier would change the key and show up as one cancelled and
    // one added line.
    BagProductData burgerNow = cartLine(
        burger, 3, std::nullopt, std::vector<BagSubGroupDetailData>{Mapper::modifierChoice(cheeseEntry(1.0)[0])});
    // The product is attached because the change line takes the unit name and the printer from it;
    // cartLine() leaves it out.
    burgerNow.product = listed(burger);
    burgerNow.unitId = 1;
    BagProductData waterNow = cartLine(water, 1);
    waterNow.product = listed(water);
    // The cola is missing and so cancelled, and the water is new. Fries at 1.00005 against 1 lie
    // within the tolerance and are no change, and cake with quantity 0 must not appear as added.
    const std::vector<BagProductData> cart = {burgerNow, cartLine(fries, 1.00005), waterNow, cartLine(cake, 0)};

    const KitchenOrderChanges changes =
        valueOf(Mapper::buildKitchenOrderChanges(baseline, cart, std::nullopt, QStringLiteral("طاولة 4")));
    EXPECT_EQ(changes.tableId, 4);
    EXPECT_EQ(changes.sessionId, 42);
    EXPECT_EQ(changes.tableLabel, QStringLiteral("طاولة 4"));
    EXPECT_EQ(changes.customerName, QStringLiteral("ضيف"));
    EXPECT_TRUE(changes.hasAdded());
    EXPECT_TRUE(changes.hasChangeSlip());

    // Asserted before indexing, so a wrong count ends the test instead of reading past the end.
    // The sizes also prove that fries and cake produced nothing.
    ASSERT_EQ(changes.qtyChanged.size(), 1u);
    const KitchenChangeLine &recounted = changes.qtyChanged[0];
    EXPECT_EQ(recounted.type, KitchenChangeType::qtyChanged);
    EXPECT_DOUBLE_EQ(recounted.oldQuantity, 2);
    EXPECT_DOUBLE_EQ(recounted.newQuantity, 3);
    EXPECT_EQ(recounted.unitName, QStringLiteral("حبة"));
    ASSERT_TRUE(recounted.modifiers);
    // The kitchen finds the printer through the parent of the product's category, so the whole
    // chain has to be filled in on the change line.
    EXPECT_EQ(recounted.product->category->parent->printer->address, QStringLiteral("10.0.0.5"));

    ASSERT_EQ(changes.canceled.size(), 1u);
    const KitchenChangeLine &canceled = changes.canceled[0];
    EXPECT_DOUBLE_EQ(canceled.oldQuantity, 1);
    // A cancelled line is the old quantity going to 0, which lets it share its type with recounts.
    EXPECT_DOUBLE_EQ(canceled.newQuantity, 0);
    EXPECT_EQ(canceled.unitId, 2);
    EXPECT_FALSE(canceled.unitName); // read without its variations: the slip looks the unit up by id
    // Completed from the store for the kitchen's routing.
    EXPECT_EQ(canceled.product->category->parent->id, barId);
    EXPECT_EQ(canceled.product->category->parent->printer->address, QStringLiteral("10.0.0.6"));

    ASSERT_EQ(changes.added.size(), 1u);
    EXPECT_EQ(changes.added[0].product->id, water);
    EXPECT_DOUBLE_EQ(changes.added[0].newQuantity, 1);
    // The cart line for the water has no unit id, yet the change still has to name a unit.
    EXPECT_EQ(changes.added[0].unitName, QStringLiteral("حبة"));

    // Only added lines: no slip; the given customer name wins.
    const KitchenOrderChanges onlyAdded = valueOf(
        Mapper::buildKitchenOrderChanges(session({}), {waterNow}, QStringLiteral("سعيد"), QStringLiteral("طاولة 4")));
    // A change slip is for recounts and cancellations. Added lines alone must not call for one.
    EXPECT_FALSE(onlyAdded.hasChangeSlip());
    EXPECT_EQ(onlyAdded.customerName, QStringLiteral("سعيد"));
}

TEST_F(TableSessionMapperTest, theDeltaInvoiceHoldsTheNewLinesNumberedWithTheirModifiers) {
    // The clock is fixed before the invoice is built, down to 250 milliseconds, so that the time
    // written on it can be compared exactly.
    ManualClock clock(QDateTime(QDate(2025, 3, 1), QTime(20, 15, 30, 250)));
    ScopedClock useClock(clock);
    // Price list 6 sells variation 9000, the cheese, at 4.5 instead of the entry's 3. The sauce
    // has no variation, so no row can apply to it.
    sql("INSERT INTO priceGroupDetails (groupId, price, variationId, isDisable) VALUES (6, 4.5, 9000, 0)");
    const TableSession baseline = session({item({{"product_id", burger}, {"quantity", 2}})});
    SubGroupDetail sauce;
    sauce.id = 6;
    sauce.productId = 901;
    sauce.price = 1;
    sauce.productName = QStringLiteral("صوص");
    BagProductData friesNow = cartLine(fries, 2, QStringLiteral("مقرمشة"),
                                       std::vector<BagSubGroupDetailData>{Mapper::modifierChoice(cheeseEntry(1.5)[0]),
                                                                          BagSubGroupDetailData{sauce, 1}});
    friesNow.package = 1;
    friesNow.discount = 2;
    // The burger went from 2 to 3, which is a recount and must stay out of the delta. Fries and
    // cola are not in the baseline and make up the invoice.
    const std::vector<BagProductData> cart = {cartLine(burger, 3), friesNow, cartLine(cola, 1)};

    const std::optional<Invoice> delta = valueOf(Mapper::buildKitchenDeltaInvoiceFromBag(
        baseline, cart, std::nullopt, std::nullopt, 6, QStringLiteral("طاولة 4")));
    ASSERT_TRUE(delta);
    const std::vector<InvoiceDetails> &lines = *delta->invoiceDetails;
    // One line for the fries, two for its modifiers and one for the cola. Modifiers directly
    // follow their dish, and the numbering runs on across both kinds.
    ASSERT_EQ(lines.size(), 4u);
    std::vector<std::int64_t> ids;
    for (const InvoiceDetails &line : lines)
        ids.push_back(*line.id);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2, 3, 4}));
    EXPECT_EQ(lines[0].productId, fries);
    EXPECT_FALSE(lines[0].parentId);
    EXPECT_DOUBLE_EQ(*lines[0].discount, 2);
    EXPECT_EQ(lines[0].note, QStringLiteral("مقرمشة"));
    // The parent id is the marker -1 and not the dish's number, so the order of the lines is what
    // ties a modifier to its dish.
    EXPECT_EQ(lines[1].parentId, -1);
    EXPECT_DOUBLE_EQ(*lines[1].quantity, 3); // 1.5 a piece for 2
    EXPECT_DOUBLE_EQ(*lines[1].price, 4.5);  // the price list's
    EXPECT_EQ(lines[1].subGroupId, 2);
    EXPECT_EQ(lines[1].product->name, QStringLiteral("جبنة إضافية"));
    EXPECT_DOUBLE_EQ(*lines[2].price, 1); // the modifier's own
    EXPECT_EQ(lines[3].productId, cola);
    // A cart line without a discount gets 0 on the invoice, not an empty value.
    EXPECT_DOUBLE_EQ(*lines[3].discount, 0);

    EXPECT_EQ(delta->invoiceDateTime, QStringLiteral("2025-03-01T20:15:30.250"));
    EXPECT_EQ(delta->invoiceNote, QStringLiteral("طاولة 4"));
    EXPECT_EQ(delta->tableId, 4);
    EXPECT_EQ(delta->table_session_id, 42);
    EXPECT_EQ(delta->customerId, 9);
    EXPECT_EQ(delta->customerName, QStringLiteral("ضيف"));
    // The list given for pricing the modifiers was 6, but the invoice carries the session's own
    // price group, 3.
    EXPECT_EQ(delta->priceGroupId, 3);
    EXPECT_EQ(delta->status, 0);
    EXPECT_FALSE(delta->invoiceId);

    // With nothing but a recount, there is no delta invoice at all, as opposed to one without
    // lines. The empty cart below, which merely cancels, gives none either.
    EXPECT_FALSE(valueOf(Mapper::buildKitchenDeltaInvoiceFromBag(baseline, {cartLine(burger, 5)}, 1, std::nullopt,
                                                                 std::nullopt, QString())));
    EXPECT_FALSE(valueOf(
        Mapper::buildKitchenDeltaInvoiceFromBag(baseline, {}, std::nullopt, std::nullopt, std::nullopt, QString())));
}

TEST_F(TableSessionMapperTest, modifierPayloadsCarryTheWholeChoiceAtThePriceListsPrice) {
    sql("INSERT INTO priceGroupDetails (groupId, price, variationId, isDisable) VALUES (6, 4.5, 9000, 0)");
    SubGroupDetail cheeseDetail;
    cheeseDetail.id = 5;
    cheeseDetail.subGroupId = 2;
    cheeseDetail.productId = cheese;
    cheeseDetail.variationId = 9000;
    cheeseDetail.unitId = 1;
    cheeseDetail.price = 3;
    cheeseDetail.unitSize = 1;
    cheeseDetail.quantity = 1;
    cheeseDetail.productName = QStringLiteral("جبنة إضافية");
    cheeseDetail.unitName = QStringLiteral("حبة");
    cheeseDetail.isDisable = 0;
    // The sauce also leaves unit, names and flags unset, to show how missing fields are written.
    SubGroupDetail sauce; // no variation: its own price under every price list
    sauce.id = 6;
    sauce.productId = 901;
    sauce.price = 1;
    sauce.quantity = 3;
    const std::vector<BagSubGroupDetailData> choices = {{cheeseDetail, 2}, {sauce, 0.5}};
    // The payload is compared as text, so key order and number form count: whole reals keep their
    // ".0", ids have none, and missing fields are written as null instead of being left out.
    const auto expected = [](const char *cheesePrice) {
        return std::string(R"([{"id":5,"sub_group_id":2,"product_id":900,"variation_id":9000,"unit_id":1,"price":)") +
               cheesePrice +
               R"(,"unit_size":1.0,"detail_quantity":1.0,"quantity":2.0,"product_name":"جبنة إضافية",)"
               R"("unit_name":"حبة","is_disable":0},)"
               R"({"id":6,"sub_group_id":null,"product_id":901,"variation_id":null,"unit_id":null,"price":1.0,)"
               R"("unit_size":null,"detail_quantity":3.0,"quantity":0.5,"product_name":null,"unit_name":null,)"
               R"("is_disable":null}])";
    };
    // Turns a missing result into "none", which matches no expected payload, so it fails as a
    // readable difference and not as a read of an empty optional.
    const auto payload = [&](std::optional<std::int64_t> priceGroup) {
        const auto maps = valueOf(Mapper::modifiersFromBag(choices, priceGroup));
        return maps ? Json(*maps).dump() : std::string("none");
    };
    // "detail_quantity" is the detail's own quantity, "quantity" the chosen one.
    EXPECT_EQ(payload(6), expected("4.5"));
    EXPECT_EQ(payload(std::nullopt), expected("3.0"));
    EXPECT_EQ(payload(7), expected("3.0")); // a price list without this variation

    // Absent choices and an empty list both give no value, not an empty array.
    EXPECT_EQ(valueOf(Mapper::modifiersFromBag(std::nullopt, 6)), std::nullopt);
    EXPECT_EQ(valueOf(Mapper::modifiersFromBag(std::vector<BagSubGroupDetailData>{}, 6)), std::nullopt);
}

TEST_F(TableSessionMapperTest, theTableCheckInvoiceCarriesTheSessionsFigures) {
    TableSession s = session({item({{"product_id", burger},
                                    {"product_name", "برجر"},
                                    {"quantity", 2},
                                    {"unit_price", 25},
                                    {"discount", 5},
                                    {"modifiers", cheeseEntry(1)}}),
                              item({{"product_id", burger},
                                    {"product_name", "برجر"},
                                    {"quantity", 1},
                                    {"unit_price", 25},
                                    {"discount", 1},
                                    {"modifiers", cheeseEntry(1.0)}})});
    // These totals are set by hand and come back unchanged below, since the check has not been
    // through TableCheck::complete. They are not recomputed from the lines.
    s.tax = 9.75;
    s.subtotal = 65;
    s.total = 74.75;
    s.discount = 10;
    s.discount_type = 1;
    s.discount_value = 12.5;
    const Invoice check = Mapper::sessionToPrintInvoice(s, QStringLiteral("طاولة 4"));
    const std::vector<InvoiceDetails> &lines = *check.invoiceDetails;
    ASSERT_EQ(lines.size(), 2u);
    // The lines merge although one has the modifier quantity 1 and the other 1.0: 2 + 1 = 3
    // pieces, and 5 + 1 = 6 of discount.
    EXPECT_DOUBLE_EQ(*lines[0].quantity, 3);
    EXPECT_DOUBLE_EQ(*lines[0].discount, 6);
    // The name is the one the session line carries, which differs from the longer one in the
    // catalogue.
    EXPECT_EQ(lines[0].product->name, QStringLiteral("برجر"));
    // Lines of this check are not numbered, unlike those of the kitchen's delta invoice.
    EXPECT_FALSE(lines[0].id);
    EXPECT_EQ(lines[1].parentId, -1);
    // One cheese a piece for three burgers makes 3. Adding up the two modifier entries would give
    // 2.
    EXPECT_DOUBLE_EQ(*lines[1].quantity, 3);
    EXPECT_DOUBLE_EQ(*lines[1].price, 3);
    // This is the sum of the line discounts. The session's own discount of 10 is for the table and
    // must not be mixed in.
    EXPECT_DOUBLE_EQ(*check.productsDiscount, 6);
    EXPECT_DOUBLE_EQ(*check.taxAmount, 9.75);
    EXPECT_DOUBLE_EQ(*check.PriceNoTax, 65);
    EXPECT_DOUBLE_EQ(*check.total, 74.75);
    // Discount type 1 makes discount_value the percentage; the amount of 10 does not enter into
    // it.
    EXPECT_DOUBLE_EQ(*check.invoiceDiscountPercent, 12.5);
    EXPECT_EQ(check.invoiceNote, QStringLiteral("طاولة 4"));
    EXPECT_EQ(check.table_session_id, 42);
    EXPECT_EQ(check.priceGroupId, 3);
    EXPECT_EQ(check.customerName, QStringLiteral("ضيف"));
}

} // namespace
