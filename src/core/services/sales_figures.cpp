/*
 * Turns sales and refunds into report figures: net quantities per product and unit, rows by main
 * category, payment by method, discounts and price groups. The public functions are thin wrappers
 * over templates that read Invoice, Refund and ReportDocument alike through the linesOf and
 * documentDiscountOf overloads. For product figures a ProductTable first adds the sales and then
 * subtracts the refunds line by line, and netSoldFrom and categoriesFrom read its finished totals.
 * The payment figures all rest on paidBy, so a document splits into cash, card and credit the same
 * way in every one. The table points into its inputs, while the results hold copies.
 */
#include "core/services/sales_figures.h"

#include "core/utils/number_text.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace tallyra {

namespace {

// Null when the document carries no lines at all, which callers check before use. The pointer
// leads into the document and is valid only as long as that is.
const std::vector<InvoiceDetails> *linesOf(const Invoice &invoice) {
    return invoice.invoiceDetails ? &*invoice.invoiceDetails : nullptr;
}
const std::vector<RefundDetails> *linesOf(const Refund &refund) {
    return refund.refundDetails ? &*refund.refundDetails : nullptr;
}
// A ReportDocument holds its lines directly, so this overload never gives null; the list may still
// be empty.
const std::vector<ReportLine> *linesOf(const ReportDocument &document) {
    return &document.lines;
}
double documentDiscountOf(const Invoice &invoice) {
    return invoice.invoiceDiscount.value_or(0);
}
double documentDiscountOf(const Refund &refund) {
    return refund.refundDiscount.value_or(0);
}
double documentDiscountOf(const ReportDocument &document) {
    return document.discount.value_or(0);
}

// Product and unit ids; a line without a unit id falls under unit 0.
struct ProductKey {
    std::int64_t product = 0;
    // A line with unit id 0 and one without a unit share this key, which is why ProductTotals
    // keeps the first line's own unitId beside it.
    std::int64_t unit = 0;
    bool operator==(const ProductKey &) const = default;
};

// The ids are made unsigned so that the multiplication and shifts wrap instead of overflowing.
// Equality compares both ids, so a collision costs time but never merges two products.
struct ProductKeyHash {
    std::size_t operator()(const ProductKey &key) const noexcept {
        const auto a = static_cast<std::uint64_t>(key.product);
        const auto b = static_cast<std::uint64_t>(key.unit);
        return std::size_t((a * 0x9E3779B97F4A7C15ull) ^ (b + 0x632BE59BD9B4E019ull + (a << 6) + (a >> 2)));
    }
};

// What one product in one unit adds up to over all documents: sales add, refunds subtract.
struct ProductTotals {
    ProductKey key;
    std::optional<std::int64_t> unitId; // as the first line had it
    // Goes below zero when the refunds given return more than the invoices given sold.
    double quantity = 0;
    // After the line discount and the line's share of the document discount; cash, card and credit
    // below add up to it, apart from rounding.
    double total = 0;
    double discount = 0;
    double cash = 0;
    double card = 0;
    double credit = 0;
    // The last product and unit the key's lines carried; held by address, copied once at the end.
    const Product *product = nullptr;
    // Both pointers lead into the documents or the catalogue the table was built from, so those
    // must outlive the table.
    const Unit *unit = nullptr;
    // The flags serve the backward walk only: the first product it meets is the last one sold or
    // returned, and the flag keeps earlier lines from replacing it.
    bool productSettled = false;
    bool unitSettled = false;
};

// See SalesFigures::paymentOf.
template <class Document>
PaymentBreakdown paidBy(const Document &document) {
    // A document without a method counts as method 0 and falls to cash below when it stores no
    // amounts.
    const std::int64_t method = document.paymentMethodId.value_or(0);
    const double total = document.total.value_or(0);
    PaymentBreakdown paid{document.cashAmount.value_or(0), document.spanAmount.value_or(0), 0};
    // Only method 3 derives credit, as what cash and card leave open: total 100 with cash 30 and
    // card 20 gives credit 50. Paying more than the total gives 0, not a negative credit.
    if (method == 3)
        paid.credit = std::max(0.0, total - paid.cash - paid.card);
    // Without stored amounts the whole total goes to the document's method. Method 3 gets here
    // only with a total of zero or less, since a positive one already became credit above; a total
    // of -20 becomes a credit of -20.
    if (paid.cash == 0 && paid.card == 0 && paid.credit == 0) {
        if (method == 2)
            paid.card = total;
        else if (method == 3)
            paid.credit = total;
        else
            paid.cash = total;
    }
    return paid;
}

// A line's share of its document's payment, in the proportions of the payment; credit takes the rounding rest.
PaymentBreakdown allocatePayment(const PaymentBreakdown &paid, double total) {
    // The shares follow the paid amounts, not the document's total. With 60 in cash and 40 by
    // card, a line of 50 gets 30 cash and 20 card, and still adds up to 50 if the payment differs
    // from the document's total.
    const double sum = paid.total();
    // A payment that sums to nothing has no proportions and would divide by zero, so the line
    // counts as cash.
    if (std::abs(sum) < SalesFigures::epsilon)
        return {total, 0, 0};
    PaymentBreakdown share;
    share.cash = paid.cash * total / sum;
    share.card = paid.card * total / sum;
    // Taking the rest keeps the three parts equal to the line's total; a trace of rounding can
    // therefore show as credit on a sale without any.
    share.credit = total - share.cash - share.card;
    return share;
}

// The amount before any discount; a missing price or quantity makes it 0.
template <class Line>
double lineAmount(const Line &line) {
    return line.price.value_or(0) * line.quantity.value_or(0);
}

// Every product and unit of the documents with its totals, in the order the keys first appear. Both the net
// quantities and the category figures come from this one walk: with hundreds of thousands of lines, each far
// larger than the few numbers read from it, the walks over memory are what cost.
class ProductTable {
public:
    ProductTable(const std::vector<Invoice> &invoices, const std::vector<Refund> &refunds) {
        m_index.reserve(512);
        // Sales go in before refunds, so products that were only returned come after all those
        // sold.
        add(invoices, 1);
        add(refunds, -1);
        // Must follow both add calls, because it looks up every line's key in the index they fill.
        settleProductsAndUnits(invoices, refunds);
    }

    // Lines that name their product and unit by id take them from the catalogue.
    ProductTable(const std::vector<ReportDocument> &invoices, const std::vector<ReportDocument> &refunds,
                 const LineCatalogue &catalogue) {
        m_index.reserve(512);
        add(invoices, 1);
        add(refunds, -1);
        for (ProductTotals &totals : m_items) {
            totals.product = catalogue.product(totals.key.product);
            // Looks up by the first line's own unit id, not by the key, where a missing unit has
            // already become 0.
            totals.unit = catalogue.unit(totals.unitId);
        }
    }

    const std::vector<ProductTotals> &items() const { return m_items; }

private:
    // The returned reference holds only until the next call, as adding an item may move the whole
    // vector.
    ProductTotals &entry(const ProductKey &key, const std::optional<std::int64_t> &unitId) {
        // The current size is the position the new item is about to get, so index and items stay
        // in step as long as nothing else adds to either.
        const auto [it, added] = m_index.try_emplace(key, m_items.size());
        if (added) {
            ProductTotals &made = m_items.emplace_back();
            made.key = key;
            made.unitId = unitId;
            return made;
        }
        return m_items[it->second];
    }

    template <class Document>
    void add(const std::vector<Document> &documents, double sign) {
        for (const Document &document : documents) {
            const auto *lines = linesOf(document);
            // Such a document adds nothing here, though its total still counts in the payment
            // figures.
            if (!lines || lines->empty())
                continue;
            const PaymentBreakdown paid = paidBy(document);
            const double documentDiscount = documentDiscountOf(document);
            // The document discount goes to the lines by their amounts after line discounts; the last line takes
            // what the others left, so the shares add up to exactly the discount.
            double base = 0;
            // Lines without a product count in the base too, since they carry part of the document
            // discount.
            for (const auto &line : *lines)
                base += lineAmount(line) - line.discount.value_or(0);
            // When the amounts cancel out there is nothing to share by, and the division would
            // blow up; the lines then keep only their own discounts.
            const bool spread = std::abs(base) >= SalesFigures::epsilon;
            double allotted = 0;
            const std::size_t last = lines->size() - 1;
            for (std::size_t i = 0; i < lines->size(); ++i) {
                const auto &line = (*lines)[i];
                const double amount = lineAmount(line);
                const double lineDiscount = line.discount.value_or(0);
                double share = 0;
                if (spread) {
                    share = i == last ? documentDiscount - allotted : (amount - lineDiscount) / base * documentDiscount;
                    allotted += share;
                }
                // Skipped only after its share is taken, so that the discount of a line without a
                // product is not pushed onto the last line.
                if (!line.productId)
                    continue;
                const double discount = lineDiscount + share;
                const double total = amount - discount;
                const PaymentBreakdown pay = allocatePayment(paid, total);
                ProductTotals &totals = entry(ProductKey{*line.productId, line.unitId.value_or(0)}, line.unitId);
                // The sign is applied only here: shares and payment are worked out the same way
                // for a refund as for a sale, then subtracted.
                totals.quantity += sign * line.quantity.value_or(0);
                totals.total += sign * total;
                totals.discount += sign * discount;
                totals.cash += sign * pay.cash;
                totals.card += sign * pay.card;
                totals.credit += sign * pay.credit;
            }
        }
    }

    // Each key keeps the product and the unit of its last line that carried them. Walking back from the end finds
    // them at once for keys still sold lately, without reading the large product and unit of every line.
    void settleProductsAndUnits(const std::vector<Invoice> &invoices, const std::vector<Refund> &refunds) {
        // Two things to find for each key, its product and its unit; the walk can stop when the
        // count reaches zero.
        m_unsettled = 2 * m_items.size();
        // Refunds were added last, so the walk back starts with them. Invoices are read only for
        // what the refunds left open; a key whose lines carried no product or unit keeps a null
        // pointer.
        if (settleBackwards(refunds))
            return;
        settleBackwards(invoices);
    }

    template <class Document>
    bool settleBackwards(const std::vector<Document> &documents) {
        for (auto document = documents.rbegin(); document != documents.rend(); ++document) {
            const auto *lines = linesOf(*document);
            if (!lines)
                continue;
            for (auto line = lines->rbegin(); line != lines->rend(); ++line) {
                if (!line->productId)
                    continue;
                // The key must be built exactly as in add: at() throws for a key that is not
                // there, and add has entered one for every line with a product.
                ProductTotals &totals = m_items[m_index.at(ProductKey{*line->productId, line->unitId.value_or(0)})];
                if (!totals.productSettled && line->product) {
                    totals.product = &*line->product;
                    totals.productSettled = true;
                    --m_unsettled;
                }
                if (!totals.unitSettled && line->unit) {
                    totals.unit = &*line->unit;
                    totals.unitSettled = true;
                    --m_unsettled;
                }
                if (m_unsettled == 0)
                    return true;
            }
        }
        return false;
    }

    // Holds positions in m_items rather than addresses, which growth of the vector would break.
    // Items are never removed, so a position stays right.
    std::unordered_map<ProductKey, std::size_t, ProductKeyHash> m_index;
    std::vector<ProductTotals> m_items;
    std::size_t m_unsettled = 0;
};

// The id decides which group a product falls into; the names are only for showing it.
struct MainCategoryRef {
    std::optional<std::int64_t> id;
    QString name;
    QString nameEn;
};

MainCategoryRef namedAfter(const Category &category) {
    MainCategoryRef ref{category.id, category.name.value_or(QString()).trimmed(),
                        category.nameEn.value_or(QString()).trimmed()};
    // Only the main name gets a substitute. The id is kept, so a category without a name still
    // forms its own group.
    if (ref.name.isEmpty())
        ref.name = SalesFigures::noCategoryName;
    return ref;
}

// One level up only. Main categories are stored with parent 0, so a category with parent 0 is its own main
// category.
MainCategoryRef mainCategoryOf(const Product *product) {
    // A missing product and a product without a category end up in the same group, the one with no
    // id.
    const Category *category = product && product->category ? &*product->category : nullptr;
    if (!category)
        return {std::nullopt, SalesFigures::noCategoryName, SalesFigures::noCategoryNameEn};
    // A parent that came with the category is preferred, as it brings its real names.
    if (category->parent)
        return namedAfter(*category->parent);
    if (!category->parentId || *category->parentId == 0)
        return namedAfter(*category);
    // The parent is known by id only, so a name is made from it: parent 7 becomes "Category 7" in
    // English. Products share the group of that id whether or not their parent came along.
    const QString id = QString::number(*category->parentId);
    return {category->parentId, QStringLiteral("تصنيف ") + id, QStringLiteral("Category ") + id};
}

template <class Document>
PaymentBreakdown breakdownOf(const std::vector<Document> &documents) {
    PaymentBreakdown breakdown;
    for (const Document &document : documents) {
        const PaymentBreakdown paid = paidBy(document);
        breakdown.cash += paid.cash;
        breakdown.card += paid.card;
        breakdown.credit += paid.credit;
    }
    return breakdown;
}

// Adds the document discounts and the line discounts, those of lines without a product included.
// Nothing is subtracted for refunds; the caller sums them apart.
template <class Document>
double discountsOf(const std::vector<Document> &documents) {
    double sum = 0;
    for (const Document &document : documents) {
        sum += documentDiscountOf(document);
        if (const auto *lines = linesOf(document))
            for (const auto &line : *lines)
                sum += line.discount.value_or(0);
    }
    return sum;
}

// Each way of paying is netted alone, so one can be negative while the others are not, as when a
// card sale is refunded in cash.
template <class Sale, class Return>
PaymentBreakdown netOf(const std::vector<Sale> &invoices, const std::vector<Return> &refunds) {
    const PaymentBreakdown sold = breakdownOf(invoices);
    const PaymentBreakdown returned = breakdownOf(refunds);
    return {sold.cash - returned.cash, sold.card - returned.card, sold.credit - returned.credit};
}

template <class Document>
void addToSummary(PaymentMethodSummary &summary, const Document &document) {
    // The count goes to the document's method, the money to how it was paid. A method 3 document
    // of 100 with 40 in cash raises creditCount by one, cashTotal by 40 and creditTotal by 60.
    switch (document.paymentMethodId.value_or(0)) {
    case 1:
        ++summary.cashCount;
        break;
    case 2:
        ++summary.cardCount;
        break;
    case 3:
        ++summary.creditCount;
        break;
    // Other or missing methods are not counted, but their amounts are still added below.
    default:
        break;
    }
    const PaymentBreakdown paid = paidBy(document);
    summary.cashTotal += paid.cash;
    summary.cardTotal += paid.card;
    summary.creditTotal += paid.credit;
}

template <class Document>
PaymentMethodSummary summaryOf(const std::vector<Document> &documents) {
    PaymentMethodSummary summary;
    for (const Document &document : documents)
        addToSummary(summary, document);
    return summary;
}

template <class Document>
std::vector<PriceGroupDocuments> groupsOf(const std::vector<Document> &documents) {
    std::vector<PriceGroupDocuments> groups;
    for (std::size_t i = 0; i < documents.size(); ++i) {
        const std::optional<std::int64_t> id = documents[i].priceGroupId;
        // Documents without a price group compare equal to each other and so form one group with
        // an empty id.
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const PriceGroupDocuments &g) { return g.priceGroupId == id; });
        // insert gives the position of the new group; the iterator from the search would not
        // survive the vector growing.
        if (group == groups.end())
            group = groups.insert(groups.end(), PriceGroupDocuments{id, {}, 0, {}});
        // A position in the caller's vector, meaningful only with that same vector in the same
        // order.
        group->documents.push_back(i);
        group->total += documents[i].total.value_or(0);
        addToSummary(group->summary, documents[i]);
    }
    // Largest total first; groups with equal totals keep the order in which they first appeared.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const PriceGroupDocuments &a, const PriceGroupDocuments &b) { return a.total > b.total; });
    return groups;
}

template <class T>
std::optional<T> copied(const T *value) {
    return value ? std::optional<T>(*value) : std::nullopt;
}

std::vector<NetSoldProduct> netSoldFrom(const ProductTable &table) {
    std::vector<NetSoldProduct> result;
    for (const ProductTotals &entry : table.items()) {
        if (!std::isfinite(entry.quantity))
            continue; // roundTo9 refuses it, and nothing countable was sold
        // Quantities like 0.1 + 0.2 - 0.3 must not survive as a product with "nothing" sold.
        const double quantity = roundTo9(entry.quantity);
        // Comes after the rounding, so a leftover such as 0.00000000001 has become 0 and drops
        // out. Products returned more often than sold drop out too: 2 sold and 3 returned give -1.
        if (quantity <= 0)
            continue;
        result.push_back({SalesFigures::soldProductKey(entry.key.product, entry.key.unit), quantity,
                          copied(entry.product), copied(entry.unit), entry.unitId});
    }
    return result;
}

std::vector<CategorySalesGroup> categoriesFrom(const ProductTable &table) {
    struct GroupAccumulator {
        std::optional<std::int64_t> id;
        CategorySalesGroup group;
    };
    std::vector<GroupAccumulator> groups;
    for (const ProductTotals &entry : table.items()) {
        // A product whose quantity nets to nothing or less gives no row, and any amounts left in
        // its totals go with it.
        if (entry.quantity <= SalesFigures::epsilon)
            continue;
        const MainCategoryRef category = mainCategoryOf(entry.product);
        // Matches by id alone; the names may differ between products of the same category.
        auto found =
            std::find_if(groups.begin(), groups.end(), [&](const GroupAccumulator &g) { return g.id == category.id; });
        if (found == groups.end()) {
            GroupAccumulator added;
            added.id = category.id;
            added.group.name = category.name;
            added.group.nameEn = category.nameEn;
            found = groups.insert(groups.end(), std::move(added));
        } else if (found->group.name == SalesFigures::noCategoryName && category.name != SalesFigures::noCategoryName) {
            // The product that opened the group may have brought its category without a name; the
            // first later one that has a name supplies both languages.
            found->group.name = category.name;
            found->group.nameEn = category.nameEn;
        }
        found->group.rows.push_back({copied(entry.product), copied(entry.unit), entry.quantity, entry.total,
                                     entry.discount, entry.cash, entry.card, entry.credit});
    }

    std::vector<CategorySalesGroup> result;
    result.reserve(groups.size());
    for (GroupAccumulator &accumulated : groups) {
        CategorySalesGroup &group = accumulated.group;
        std::stable_sort(
            group.rows.begin(), group.rows.end(),
            [](const CategoryProductSaleRow &a, const CategoryProductSaleRow &b) { return a.total > b.total; });
        for (const CategoryProductSaleRow &row : group.rows) {
            // Only these four sums are stored in the group; its quantity and total are added up
            // from the rows when asked for.
            group.discount += row.discount;
            group.cash += row.cash;
            group.card += row.card;
            group.credit += row.credit;
        }
        result.push_back(std::move(group));
    }
    // total() reads the rows, so the groups can be ordered only once their rows are complete.
    std::stable_sort(result.begin(), result.end(),
                     [](const CategorySalesGroup &a, const CategorySalesGroup &b) { return a.total() > b.total(); });
    return result;
}

} // namespace

// Adds the rows whatever their units: 2 of one unit and 3 of another give 5.
double CategorySalesGroup::quantity() const {
    double sum = 0;
    for (const CategoryProductSaleRow &row : rows)
        sum += row.quantity;
    return sum;
}

double CategorySalesGroup::total() const {
    double sum = 0;
    for (const CategoryProductSaleRow &row : rows)
        sum += row.total;
    return sum;
}

// Uses the same rule as the table's key, a missing id being 0: product 12 without a unit gives
// "12_0".
QString SalesFigures::soldProductKey(std::optional<std::int64_t> productId, std::optional<std::int64_t> unitId) {
    return QString::number(productId.value_or(0)) + QLatin1Char('_') + QString::number(unitId.value_or(0));
}

std::vector<NetSoldProduct> SalesFigures::netSoldProductQuantities(const std::vector<Invoice> &invoices,
                                                                   const std::vector<Refund> &refunds) {
    return netSoldFrom(ProductTable(invoices, refunds));
}

std::vector<CategorySalesGroup> SalesFigures::salesByMainCategory(const std::vector<Invoice> &invoices,
                                                                  const std::vector<Refund> &refunds) {
    return categoriesFrom(ProductTable(invoices, refunds));
}

// Builds the table once for both results; calling the two functions above instead would walk all
// the documents twice.
ProductSalesFigures SalesFigures::productFigures(const std::vector<Invoice> &invoices,
                                                 const std::vector<Refund> &refunds) {
    const ProductTable table(invoices, refunds);
    return {netSoldFrom(table), categoriesFrom(table)};
}

ProductSalesFigures SalesFigures::productFigures(const std::vector<ReportDocument> &invoices,
                                                 const std::vector<ReportDocument> &refunds,
                                                 const LineCatalogue &catalogue) {
    const ProductTable table(invoices, refunds, catalogue);
    return {netSoldFrom(table), categoriesFrom(table)};
}

// Language 2 prints the English name, 3 both names, and any other value or none the main name. An
// empty name is left out, so no row starts or ends with a bare dash.
QString SalesFigures::categoryPrintName(const CategorySalesGroup &group, std::optional<std::int64_t> printLang) {
    if (printLang == 2)
        return group.nameEn.isEmpty() ? group.name : group.nameEn;
    if (printLang == 3) {
        if (group.nameEn.isEmpty())
            return group.name;
        if (group.name.isEmpty())
            return group.nameEn;
        return group.name + QStringLiteral(" - ") + group.nameEn;
    }
    return group.name;
}

QString SalesFigures::soldProductPrintName(std::optional<std::int64_t> printLang, const std::optional<Product> &product,
                                           const std::optional<Unit> &unit) {
    const QString unitPart =
        unit ? QStringLiteral(" (") + unit->name.value_or(QString()) + QLatin1Char(')') : QString();
    const QString name = product ? product->name.value_or(QString()) : QString();
    const QString nameEn = product ? product->nameEn.value_or(QString()) : QString();
    if (printLang == 2)
        // An English name left empty would print a row without a name.
        return (nameEn.isEmpty() ? name : nameEn) + unitPart;
    if (printLang == 3)
        return name + QStringLiteral(" - ") + nameEn + unitPart;
    return name + unitPart;
}

double SalesFigures::sumInvoiceDiscounts(const std::vector<Invoice> &invoices) {
    return discountsOf(invoices);
}

double SalesFigures::sumRefundDiscounts(const std::vector<Refund> &refunds) {
    return discountsOf(refunds);
}

double SalesFigures::sumDocumentDiscounts(const std::vector<ReportDocument> &documents) {
    return discountsOf(documents);
}

PaymentBreakdown SalesFigures::paymentOf(const Invoice &invoice) {
    return paidBy(invoice);
}

PaymentBreakdown SalesFigures::paymentOf(const Refund &refund) {
    return paidBy(refund);
}

PaymentBreakdown SalesFigures::paymentOf(const ReportDocument &document) {
    return paidBy(document);
}

PaymentBreakdown SalesFigures::paymentBreakdown(const std::vector<ReportDocument> &documents) {
    return breakdownOf(documents);
}

PaymentBreakdown SalesFigures::paymentBreakdown(const std::vector<Invoice> &invoices) {
    return breakdownOf(invoices);
}

PaymentBreakdown SalesFigures::paymentBreakdown(const std::vector<Refund> &refunds) {
    return breakdownOf(refunds);
}

// Negative parts are passed on as they are, for periods that paid back more than they took.
PaymentBreakdown SalesFigures::netBreakdown(const std::vector<Invoice> &invoices, const std::vector<Refund> &refunds) {
    return netOf(invoices, refunds);
}

PaymentBreakdown SalesFigures::netBreakdown(const std::vector<ReportDocument> &invoices,
                                            const std::vector<ReportDocument> &refunds) {
    return netOf(invoices, refunds);
}

std::vector<PaymentMethodLine> PaymentMethodSummary::shownMethods() const {
    std::vector<PaymentMethodLine> shown;
    for (const PaymentMethodLine &line :
         {PaymentMethodLine{1, cashCount, cashTotal}, PaymentMethodLine{2, cardCount, cardTotal},
          PaymentMethodLine{3, creditCount, creditTotal}})
        if (line.count > 0 || std::abs(line.total) > SalesFigures::epsilon)
            shown.push_back(line);
    return shown;
}

PaymentMethodSummary SalesFigures::paymentMethodSummary(const std::vector<ReportDocument> &documents) {
    return summaryOf(documents);
}

PaymentMethodSummary SalesFigures::paymentMethodSummary(const std::vector<Invoice> &invoices) {
    return summaryOf(invoices);
}

PaymentMethodSummary SalesFigures::paymentMethodSummary(const std::vector<Refund> &refunds) {
    return summaryOf(refunds);
}

std::vector<PriceGroupDocuments> SalesFigures::groupByPriceGroup(const std::vector<ReportDocument> &documents) {
    return groupsOf(documents);
}

std::vector<PriceGroupDocuments> SalesFigures::groupByPriceGroup(const std::vector<Invoice> &invoices) {
    return groupsOf(invoices);
}

std::vector<PriceGroupDocuments> SalesFigures::groupByPriceGroup(const std::vector<Refund> &refunds) {
    return groupsOf(refunds);
}

QString SalesFigures::priceGroupName(std::optional<std::int64_t> priceGroupId,
                                     const std::vector<PriceGroup> &priceGroups, const QString &noPriceGroup) {
    // No id means the document has no price group, which gets the caller's text; an id not in the
    // list ends in the numbered text below, such as "Unknown (ID: 7)".
    if (!priceGroupId)
        return noPriceGroup;
    for (const PriceGroup &group : priceGroups)
        if (group.id == priceGroupId)
            return group.name.value_or(QStringLiteral("Unknown"));
    return QStringLiteral("Unknown (ID: %1)").arg(*priceGroupId);
}

} // namespace tallyra
