/*
 * Checks the arithmetic of SalesFigures on documents built in memory, so no database is needed.
 * Small builders make categories, products, lines and payments; invoice and refund join them, and
 * the tests compare the rows, groups, breakdowns and printed names that SalesFigures returns. A
 * document's total and paid parts are given by the test rather than worked out from its lines, so
 * the two must be chosen to fit the case. Where rounding is the point, doubles are compared
 * exactly.
 */
#include "core/services/sales_figures.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <limits>

using namespace tallyra;

namespace {

// The parent's id and the parent itself are separate arguments, so a test can build a category
// that points to a parent it does not carry.
Category category(std::int64_t id, const char *name, const char *nameEn, std::optional<std::int64_t> parentId,
                  std::optional<Category> parent = std::nullopt) {
    Category c;
    c.id = id;
    c.name = QString::fromUtf8(name);
    c.nameEn = QString::fromUtf8(nameEn);
    c.parentId = parentId;
    c.parent = std::move(parent);
    return c;
}

// The order of these constants matters: juices and burgers copy drinks and food, and constants in
// one source file are initialised from top to bottom. A child moved above its parent would copy an
// object not yet built.
const Category drinks = category(1, "مشروبات", "Drinks", 0);
const Category food = category(2, "مأكولات", "Food", 0);
const Category juices = category(11, "عصائر", "Juices", 1, drinks);
const Category burgers = category(21, "برجر", "Burgers", 2, food);

Product product(std::int64_t id, std::optional<Category> in, const char *name = "منتج", const char *nameEn = "Item") {
    Product p;
    p.id = id;
    p.name = QString::fromUtf8(name);
    p.nameEn = QString::fromUtf8(nameEn);
    p.category = std::move(in);
    return p;
}

// A line is worth price x quantity less its own discount: line(1, 10, 2) is 20 and line(1, 10, 1,
// 10) is 0. Passing nullopt as unitId leaves both the id and the unit object empty, which
// describes a product sold without a unit.
InvoiceDetails line(std::int64_t productId, double price, double quantity, double discount = 0,
                    std::optional<std::int64_t> unitId = 1, std::optional<Category> in = juices) {
    InvoiceDetails l;
    l.productId = productId;
    l.unitId = unitId;
    l.price = price;
    l.quantity = quantity;
    l.discount = discount;
    l.product = product(productId, std::move(in));
    if (unitId) {
        Unit unit;
        unit.id = unitId;
        unit.name = QStringLiteral("حبة");
        l.unit = unit;
    }
    return l;
}

// Tests fill this with designated initialisers, which must follow the order of the fields, so
// reordering them breaks the calls. An amount still owed is a negative remain: a total of 1.5 with
// 0.5 paid in cash has remain -1.
struct Payment {
    std::int64_t method = 1;
    double total = 0;
    double cash = 0;
    double card = 0;
    double remain = 0;
};

Invoice invoice(Payment pay, std::vector<InvoiceDetails> lines, double documentDiscount = 0) {
    Invoice i;
    i.paymentMethodId = pay.method;
    i.total = pay.total;
    i.cashAmount = pay.cash;
    i.spanAmount = pay.card;
    i.remainAmount = pay.remain;
    i.invoiceDiscount = documentDiscount;
    i.invoiceDetails = std::move(lines);
    return i;
}

// Takes invoice lines and converts them, so a test can return exactly what it sold. Amounts stay
// positive; the subtraction is left to SalesFigures.
Refund refund(Payment pay, std::vector<InvoiceDetails> lines, double documentDiscount = 0) {
    Refund r;
    r.paymentMethodId = pay.method;
    r.total = pay.total;
    r.cashAmount = pay.cash;
    r.spanAmount = pay.card;
    r.remainAmount = pay.remain;
    r.refundDiscount = documentDiscount;
    std::vector<RefundDetails> details;
    for (const InvoiceDetails &l : lines)
        details.push_back(RefundDetails::fromInvoiceDetail(l));
    r.refundDetails = std::move(details);
    return r;
}

// The row of a product across all groups.
const CategoryProductSaleRow *rowOf(const std::vector<CategorySalesGroup> &groups, std::int64_t productId,
                                    std::optional<std::int64_t> unitId = 1) {
    // The unit must match too; a row without a unit is found by passing nullopt. The result points
    // into groups, so it is valid only while that vector lives unchanged. nullptr means no such
    // row.
    for (const CategorySalesGroup &group : groups)
        for (const CategoryProductSaleRow &row : group.rows)
            if (row.product && row.product->id == productId && (row.unit ? row.unit->id : std::nullopt) == unitId)
                return &row;
    return nullptr;
}

TEST(SalesFiguresTest, aDocumentDiscountIsSpreadByNetLineAmountsAndTheLastLineTakesTheRest) {
    // 2 x 10 and 1 x 30 with 10 off the invoice: 20 and 30 of 50 take 4 and 6.
    const auto groups = SalesFigures::salesByMainCategory(
        {invoice({.method = 1, .total = 40, .cash = 40}, {line(1, 10, 2), line(2, 30, 1)}, 10)}, {});
    const CategoryProductSaleRow *first = rowOf(groups, 1);
    const CategoryProductSaleRow *second = rowOf(groups, 2);
    ASSERT_TRUE(first && second);
    EXPECT_DOUBLE_EQ(first->discount, 4);
    EXPECT_DOUBLE_EQ(first->total, 16);
    EXPECT_DOUBLE_EQ(first->cash, 16);
    EXPECT_DOUBLE_EQ(second->discount, 6);
    EXPECT_DOUBLE_EQ(second->total, 24);
    EXPECT_DOUBLE_EQ(second->quantity, 1);

    // Thirds: the last line takes what the others left, so the shares add up to exactly the document's.
    const auto thirds = SalesFigures::salesByMainCategory(
        {invoice({.total = 20, .cash = 20}, {line(1, 10, 1), line(2, 10, 1), line(3, 10, 1)}, 10)}, {});
    ASSERT_EQ(thirds.size(), 1u);
    // EXPECT_EQ compares doubles exactly, so the steps count as well as the value: net amount over
    // the sum, then times the discount. Written as 10 x 10 / 30, the share could round
    // differently.
    const double third = 10.0 / 30 * 10;
    EXPECT_EQ(rowOf(thirds, 1)->discount, third);
    EXPECT_EQ(rowOf(thirds, 2)->discount, third);
    EXPECT_EQ(rowOf(thirds, 3)->discount, 10 - (third + third));
    // Makes sure the example tells the two rules apart. If the rest equalled a plain third, the
    // check above would pass even when the last line took its own share.
    EXPECT_NE(10 - (third + third), third);

    // Lines that net to nothing take no document discount; a document without lines loses its discount.
    const auto nothing = SalesFigures::salesByMainCategory(
        {invoice({.total = 0}, {line(1, 10, 1, 10)}, 5), invoice({.total = 0}, {}, 7)}, {});
    // The one group comes from the line of 10 with 10 off. Its discount stays 10 and not 15, and
    // the 7 of the document without lines appears nowhere.
    ASSERT_EQ(nothing.size(), 1u);
    EXPECT_DOUBLE_EQ(nothing.front().discount, 10);
    EXPECT_DOUBLE_EQ(nothing.front().total(), 0);
}

// How one document was paid, the rule every figure of the report takes.
TEST(SalesFiguresTest, aDocumentIsPaidByItsCashAndCardPartsAndOwesTheRestOnCredit) {
    // PaymentBreakdown lists cash, card and credit. Credit is what method 3 leaves of the total
    // after both parts: 1.5 - 0.5 = 1, 10 - 4 - 6 = 0, and 10 - 12 is held at 0 instead of going
    // negative. Method 2 with neither part recorded counts its whole total as card.
    struct Case {
        const char *name;
        Payment pay;
        PaymentBreakdown paid;
    };
    const std::vector<Case> cases = {
        {"cash", {.method = 1, .total = 32.5, .cash = 32.5}, {32.5, 0, 0}},
        {"credit with a part paid in cash", {.method = 3, .total = 1.5, .cash = 0.5, .remain = -1}, {0.5, 0, 1}},
        {"credit left unpaid", {.method = 3, .total = 10, .remain = -10}, {0, 0, 10}},
        {"credit paid in full", {.method = 3, .total = 10, .cash = 4, .card = 6}, {4, 6, 0}},
        {"cash and card", {.method = 2, .total = 20, .cash = 5, .card = 15}, {5, 15, 0}},
        {"card recording no payment", {.method = 2, .total = 50}, {0, 50, 0}},
        {"another method", {.method = 7, .total = 40, .cash = 40}, {40, 0, 0}},
        {"parts above the total owe nothing", {.method = 3, .total = 10, .cash = 12}, {12, 0, 0}},
    };
    for (const Case &c : cases) {
        // The documents have no lines, so the answer can rest on the payment fields alone, and the
        // three document types must agree on it.
        EXPECT_EQ(SalesFigures::paymentOf(invoice(c.pay, {})), c.paid) << c.name;
        EXPECT_EQ(SalesFigures::paymentOf(refund(c.pay, {})), c.paid) << c.name;
        EXPECT_EQ(SalesFigures::paymentOf(ReportDocument::of(invoice(c.pay, {}))), c.paid) << c.name;
    }
}

TEST(SalesFiguresTest, lineTotalsArePaidInTheDocumentsProportions) {
    struct Case {
        const char *name;
        Payment pay;
        double cash, card, credit;
    };
    // The line is 2 x 25 = 50 throughout and only the payment changes. With 20 of 50 paid in cash
    // on credit, it counts 20 as cash and 30 as credit. When no part is recorded the method
    // decides: card for 2, credit for 3, cash for 1 and 7. A total of 0 gives no proportion, so
    // the 50 goes to cash even under the card method.
    const std::vector<Case> cases = {
        {"credit with a part paid in cash", {.method = 3, .total = 50, .cash = 20, .remain = -30}, 20, 0, 30},
        {"credit without a remainder", {.method = 3, .total = 50}, 0, 0, 50},
        {"card recording no payment", {.method = 2, .total = 50}, 0, 50, 0},
        {"cash recording no payment", {.method = 1, .total = 50}, 50, 0, 0},
        {"another method recording no payment", {.method = 7, .total = 50}, 50, 0, 0},
        {"card paid partly in cash", {.method = 2, .total = 50, .cash = 10, .card = 40}, 10, 40, 0},
        {"nothing to divide by", {.method = 2, .total = 0}, 50, 0, 0},
    };
    for (const Case &c : cases) {
        const auto groups = SalesFigures::salesByMainCategory({invoice(c.pay, {line(1, 25, 2)})}, {});
        ASSERT_EQ(groups.size(), 1u) << c.name;
        const CategorySalesGroup &g = groups.front();
        EXPECT_DOUBLE_EQ(g.cash, c.cash) << c.name;
        EXPECT_DOUBLE_EQ(g.card, c.card) << c.name;
        EXPECT_DOUBLE_EQ(g.credit, c.credit) << c.name;
        EXPECT_DOUBLE_EQ(g.total(), 50) << c.name;
    }
}

TEST(SalesFiguresTest, aQuantityThatIsNoNumberCountsNothingAndFailsNothing) {
    const std::vector<Invoice> invoices = {
        invoice({.total = 20, .cash = 20}, {line(1, 10, std::numeric_limits<double>::quiet_NaN())}),
        invoice({.total = 20, .cash = 20}, {line(2, 10, 2)}),
    };
    // NaN spreads through sums and makes ordinary comparisons false, so a filter such as quantity
    // <= 0 would let it through. Product 1 must leave no entry, and product 2 must still be
    // counted.
    const auto net = SalesFigures::netSoldProductQuantities(invoices, {});
    ASSERT_EQ(net.size(), 1u);
    EXPECT_EQ(net.front().key, QStringLiteral("2_1"));
}

TEST(SalesFiguresTest, refundsSubtractAndProductsNotSoldOnBalanceAreLeftOut) {
    const std::vector<Invoice> invoices = {
        invoice({.total = 20, .cash = 20}, {line(1, 10, 2)}),
        invoice({.total = 20, .cash = 20}, {line(2, 10, 2)}),
        invoice({.method = 2, .total = 30, .card = 30}, {line(3, 10, 3)}),
    };
    const std::vector<Refund> refunds = {
        refund({.total = 20, .cash = 20}, {line(1, 10, 2)}),
        refund({.total = 30, .cash = 30}, {line(2, 10, 3)}),
        refund({.total = 10, .cash = 10}, {line(3, 10, 1)}),
    };
    // The balances are 2 - 2 = 0 for product 1, 2 - 3 = -1 for product 2 and 3 - 1 = 2 for product
    // 3. A balance of zero or less is dropped. The key joins product id and unit id.
    const auto net = SalesFigures::netSoldProductQuantities(invoices, refunds);
    ASSERT_EQ(net.size(), 1u);
    EXPECT_EQ(net.front().key, QStringLiteral("3_1"));
    EXPECT_DOUBLE_EQ(net.front().quantity, 2);

    const auto groups = SalesFigures::salesByMainCategory(invoices, refunds);
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups.front().rows.size(), 1u);
    const CategoryProductSaleRow &row = groups.front().rows.front();
    EXPECT_DOUBLE_EQ(row.quantity, 2);
    // 30 sold less 10 returned. The parts below add up to the same 20, so a negative part is a
    // valid result.
    EXPECT_DOUBLE_EQ(row.total, 20);
    // Sold on card, returned in cash: the refund takes its own payment's share.
    EXPECT_DOUBLE_EQ(row.card, 30);
    EXPECT_DOUBLE_EQ(row.cash, -10);

    // Quantities with no exact binary form still cancel out.
    const auto decimals = SalesFigures::netSoldProductQuantities(
        {invoice({.total = 3}, {line(4, 10, 0.1), line(4, 10, 0.2)})}, {refund({.total = 3}, {line(4, 10, 0.3)})});
    // In doubles 0.1 + 0.2 comes out slightly above 0.3, so a plain subtraction would leave a tiny
    // positive rest and keep product 4 on the list.
    EXPECT_TRUE(decimals.empty());
}

TEST(SalesFiguresTest, eachProductAndUnitIsOneEntryInTheOrderFirstSeen) {
    // Lines of product 7: box is in unit 2, loose has no unit, bare keeps its ids but carries
    // neither object, and renamed has another name. Entries are told apart by ids, so bare and
    // renamed join the first line while box and loose stand alone.
    InvoiceDetails box = line(7, 40, 1, 0, 2);
    InvoiceDetails loose = line(7, 5, 3, 0, std::nullopt);
    InvoiceDetails bare = line(7, 5, 2);
    bare.product.reset();
    bare.unit.reset();
    InvoiceDetails renamed = line(7, 5, 1);
    renamed.product->name = QStringLiteral("اسم جديد");
    // The attached product still has id 9; just the line's productId is cleared. The line makes no
    // entry, so productId decides and not the object.
    InvoiceDetails noProduct = line(9, 5, 1);
    noProduct.productId.reset();
    const std::vector<Invoice> invoices = {invoice({.total = 70}, {line(7, 5, 4), box, loose, noProduct}),
                                           invoice({.total = 15}, {renamed, bare})};

    const auto net = SalesFigures::netSoldProductQuantities(invoices, {});
    ASSERT_EQ(net.size(), 3u);
    EXPECT_EQ(net[0].key, QStringLiteral("7_1"));
    EXPECT_EQ(net[1].key, QStringLiteral("7_2"));
    EXPECT_EQ(net[2].key, QStringLiteral("7_0"));
    // 4 from the first line, 1 from renamed and 2 from bare.
    EXPECT_DOUBLE_EQ(net[0].quantity, 7);
    EXPECT_EQ(net[0].unitId, 1);
    EXPECT_EQ(net[2].unitId, std::nullopt);
    // A line without product or unit keeps what earlier lines brought; a later one replaces it.
    ASSERT_TRUE(net[0].product && net[0].unit);
    EXPECT_EQ(net[0].product->name, QStringLiteral("اسم جديد"));

    const auto groups = SalesFigures::salesByMainCategory(invoices, {});
    ASSERT_EQ(groups.size(), 1u);
    // The same three entries as in net, but in another order, so an index in one list does not fit
    // the other.
    ASSERT_EQ(groups.front().rows.size(), 3u);
    // Largest total first: the box (40), the unit line (35), the loose line (15).
    EXPECT_DOUBLE_EQ(groups.front().rows[0].total, 40);
    EXPECT_DOUBLE_EQ(groups.front().rows[1].total, 35);
    EXPECT_DOUBLE_EQ(groups.front().rows[2].total, 15);
    EXPECT_FALSE(groups.front().rows[2].unit);
}

TEST(SalesFiguresTest, productsFallUnderTheMainCategoryOneLevelUp) {
    const Category grandChild = category(111, "فريش", "Fresh", 11, juices);
    const Category orphan = category(31, "يتيم", "Orphan", 9);
    const Category blankParent = category(41, "فرعي", "Sub", 4, category(4, "  ", " Misc ", 0));
    struct Case {
        const char *name;
        std::optional<Category> in;
        QString group;
        QString groupEn;
    };
    // The group is the category itself when its parent id is 0 or missing, otherwise its direct
    // parent, so Fresh falls under Juices and not Drinks. Names are trimmed, and the two languages
    // are settled apart: the name made of spaces gets the placeholder while " Misc " becomes Misc.
    // A parent known just by its id is named after it.
    const std::vector<Case> cases = {
        {"sub-category", juices, QStringLiteral("مشروبات"), QStringLiteral("Drinks")},
        {"main category itself", food, QStringLiteral("مأكولات"), QStringLiteral("Food")},
        {"category without parent id", category(5, " حلويات ", "", std::nullopt), QStringLiteral("حلويات"), QString()},
        {"third level: its parent only", grandChild, QStringLiteral("عصائر"), QStringLiteral("Juices")},
        {"parent not loaded", orphan, QStringLiteral("تصنيف 9"), QStringLiteral("Category 9")},
        {"parent without a name", blankParent, QStringLiteral("بدون تصنيف"), QStringLiteral("Misc")},
        {"no category", std::nullopt, QStringLiteral("بدون تصنيف"), QStringLiteral("No Category")},
    };
    for (const Case &c : cases) {
        const auto groups =
            SalesFigures::salesByMainCategory({invoice({.total = 10}, {line(1, 10, 1, 0, 1, c.in)})}, {});
        ASSERT_EQ(groups.size(), 1u) << c.name;
        EXPECT_EQ(groups.front().name, c.group) << c.name;
        EXPECT_EQ(groups.front().nameEn, c.groupEn) << c.name;
    }

    // Categories are ordered by their totals; products of one main category share its group.
    const auto groups = SalesFigures::salesByMainCategory(
        {invoice({.total = 55}, {line(1, 5, 1, 0, 1, juices), line(2, 20, 1, 0, 1, burgers),
                                 line(3, 10, 1, 0, 1, drinks), line(4, 20, 1, 0, 1, food)})},
        {});
    // Food leads with 20 + 20 = 40 although a juice was met first; drinks has 5 + 10 = 15.
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].name, QStringLiteral("مأكولات"));
    EXPECT_DOUBLE_EQ(groups[0].total(), 40);
    EXPECT_EQ(groups[1].rows.size(), 2u);
    EXPECT_DOUBLE_EQ(groups[1].quantity(), 2);

    // A group first met under the placeholder takes the first real name of its category.
    const Category unnamed = category(41, "فرعي", "Sub", 4, category(4, "", "", 0));
    const Category named = category(42, "فرعي 2", "Sub 2", 4, category(4, "متنوع", "Misc", 0));
    const auto adopted = SalesFigures::salesByMainCategory(
        {invoice({.total = 20}, {line(1, 10, 1, 0, 1, unnamed), line(2, 10, 1, 0, 1, named)})}, {});
    // The group is matched by parent id 4. Matching by name would give two groups here.
    ASSERT_EQ(adopted.size(), 1u);
    EXPECT_EQ(adopted.front().name, QStringLiteral("متنوع"));
    EXPECT_EQ(adopted.front().nameEn, QStringLiteral("Misc"));
}

TEST(SalesFiguresTest, printedNamesFollowThePrintLanguage) {
    const auto group = [](const char *name, const char *nameEn) {
        CategorySalesGroup g;
        g.name = QString::fromUtf8(name);
        g.nameEn = QString::fromUtf8(nameEn);
        return g;
    };
    struct CategoryCase {
        std::optional<std::int64_t> printLang;
        CategorySalesGroup group;
        QString expected;
    };
    const std::vector<CategoryCase> categories = {
        {std::nullopt, group("مشروبات", "Drinks"), QStringLiteral("مشروبات")},
        {1, group("مشروبات", "Drinks"), QStringLiteral("مشروبات")},
        {2, group("مشروبات", "Drinks"), QStringLiteral("Drinks")},
        {2, group("مشروبات", ""), QStringLiteral("مشروبات")},
        {3, group("مشروبات", "Drinks"), QStringLiteral("مشروبات - Drinks")},
        {3, group("مشروبات", ""), QStringLiteral("مشروبات")},
        {3, group("", "Drinks"), QStringLiteral("Drinks")},
    };
    for (const CategoryCase &c : categories)
        EXPECT_EQ(SalesFigures::categoryPrintName(c.group, c.printLang), c.expected)
            << c.printLang.value_or(0) << " " << c.expected.toStdString();

    Unit piece;
    piece.name = QStringLiteral("حبة");
    Product noEnglish = product(1, std::nullopt, "عصير", "");
    // With no English name at all, print language 2 falls back to the main name.
    noEnglish.nameEn.reset();
    struct ProductCase {
        std::optional<std::int64_t> printLang;
        std::optional<Product> product;
        std::optional<Unit> unit;
        QString expected;
    };
    // The unit follows in brackets whenever a unit object is given, and its name is the same in
    // print languages 1 and 2. Unit{} has no name and still prints (), and a missing product
    // leaves a space and the unit.
    const std::vector<ProductCase> products = {
        {std::nullopt, product(1, std::nullopt, "عصير", "Juice"), piece, QStringLiteral("عصير (حبة)")},
        {2, product(1, std::nullopt, "عصير", "Juice"), piece, QStringLiteral("Juice (حبة)")},
        {2, noEnglish, std::nullopt, QStringLiteral("عصير")},
        {2, product(1, std::nullopt, "عصير", ""), std::nullopt, QStringLiteral("عصير")},
        {3, product(1, std::nullopt, "عصير", "Juice"), Unit{}, QStringLiteral("عصير - Juice ()")},
        {1, std::nullopt, piece, QStringLiteral(" (حبة)")},
    };
    for (const ProductCase &c : products)
        EXPECT_EQ(SalesFigures::soldProductPrintName(c.printLang, c.product, c.unit), c.expected)
            << c.expected.toStdString();
}

TEST(SalesFiguresTest, reportFiguresByPaymentMethodAndPriceList) {
    const auto priced = [](Invoice i, std::optional<std::int64_t> priceGroup) {
        i.priceGroupId = priceGroup;
        return i;
    };
    const std::vector<Invoice> invoices = {
        priced(invoice({.method = 2, .total = 100, .cash = 30, .card = 70}, {}), 5),
        priced(invoice({.method = 1, .total = 50, .cash = 50}, {line(1, 26.5, 2, 1.5)}, 4), std::nullopt),
        priced(invoice({.method = 3, .total = 200, .cash = 20, .remain = -180}, {}, 6), 7),
        priced(invoice({.method = 4, .total = 80, .cash = 80}, {}), 5),
    };
    const std::vector<Refund> refunds = {refund({.method = 1, .total = 300, .cash = 300}, {line(1, 151, 2, 2)}, 2)};

    // Cash and card are the cash and card parts of every document, credit what the credit sale left owed.
    EXPECT_EQ(SalesFigures::paymentBreakdown(invoices), (PaymentBreakdown{180, 70, 180}));
    // Cash is 30 + 50 + 20 + 80 = 180 and credit 200 - 20 = 180. The cash refund of 300 comes off
    // cash alone, giving -120, and total() is -120 + 70 + 180 = 130.
    EXPECT_EQ(SalesFigures::netBreakdown(invoices, refunds), (PaymentBreakdown{-120, 70, 180}));
    EXPECT_DOUBLE_EQ(SalesFigures::netBreakdown(invoices, refunds).total(), 130);
    // The first three numbers are counts, the others amounts. Four invoices give three counts
    // because method 4 has none, yet its 80 is in the 180.
    EXPECT_EQ(SalesFigures::paymentMethodSummary(invoices), (PaymentMethodSummary{1, 1, 1, 180, 70, 180}));
    // Line discounts are discounts too.
    EXPECT_DOUBLE_EQ(SalesFigures::sumInvoiceDiscounts(invoices), 11.5);
    EXPECT_DOUBLE_EQ(SalesFigures::sumRefundDiscounts(refunds), 4);

    const auto groups = SalesFigures::groupByPriceGroup(invoices);
    // The largest total comes first: 200 for list 7, 100 + 80 = 180 for list 5, then 50 without a
    // list. documents holds positions in the vector passed in, so it has meaning only with that
    // vector in the same order.
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].priceGroupId, 7);
    EXPECT_EQ(groups[1].priceGroupId, 5);
    EXPECT_EQ(groups[1].documents, (std::vector<std::size_t>{0, 3}));
    EXPECT_DOUBLE_EQ(groups[1].total, 180);
    // Method 4 is counted under no method, but the cash it took is cash.
    EXPECT_EQ(groups[1].breakdown(), (PaymentBreakdown{110, 70, 0}));
    EXPECT_EQ(groups[1].summary.count(), 1);
    EXPECT_EQ(groups[2].priceGroupId, std::nullopt);

    // A stored list without a name gives Unknown, an id that is not among the lists is shown with
    // its number, and a document without a list gets the caller's own text.
    PriceGroup wholesale;
    wholesale.id = 5;
    wholesale.name = QStringLiteral("جملة");
    PriceGroup unnamed;
    unnamed.id = 6;
    const std::vector<PriceGroup> lists = {wholesale, unnamed};
    const QString none = QStringLiteral("no list");
    EXPECT_EQ(SalesFigures::priceGroupName(5, lists, none), QStringLiteral("جملة"));
    EXPECT_EQ(SalesFigures::priceGroupName(6, lists, none), QStringLiteral("Unknown"));
    EXPECT_EQ(SalesFigures::priceGroupName(7, lists, none), QStringLiteral("Unknown (ID: 7)"));
    EXPECT_EQ(SalesFigures::priceGroupName(std::nullopt, lists, none), none);
}

} // namespace
