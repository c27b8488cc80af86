/*
 * Makes the stored document lines and the amounts from one walk over the cart. Modifier prices are
 * read before the walk; each cart line then gets its printed amount and discount, is appended, and
 * is followed by its modifiers' lines. Two running sums, the amounts and the line discounts, are
 * all that the subtotal, invoice discount, tax and total are worked out from afterwards. The read
 * helpers turn a missing id or a failed lookup into an empty optional, so one bad row does not
 * stop the document.
 */
#include "core/services/checkout_invoice_builder.h"

#include "DB/products_database.h"
#include "DB/units_database.h"
#include "DB/variations_database.h"
#include "core/utils/number_text.h"

#include <QDebug>

#include <algorithm>
#include <exception>

namespace tallyra {

namespace {

void logLookup(const char *what, const std::exception &e) {
    qDebug().noquote() << QString::fromUtf8(what) + QString::fromUtf8(e.what());
}

// The unit of a cart line: its product's variation in that unit, else the default variation's.
std::optional<Unit> unitOfLine(const BagProductData &line) {
    if (!line.product)
        return std::nullopt;
    if (line.product->variations)
        for (const Variation &v : *line.product->variations)
            if (v.unitId == line.unitId && v.unit)
                return v.unit;
    // Returned as it is, even when empty; build then reads the unit by its id, but only in
    // catalogue mode.
    if (line.product->defaultVariation)
        return line.product->defaultVariation->unit;
    return std::nullopt;
}

// An empty id costs no database read. A failed read and an absent id both come back empty, so
// callers cannot tell them apart.
QCoro::Task<std::optional<Product>> readProduct(std::optional<std::int64_t> id, bool withCategory) {
    if (!id)
        co_return std::nullopt;
    try {
        if (withCategory) {
            auto reading = ProductsDatabase::instance().readProductWithCategory(*id);
            co_return co_await std::move(reading);
        }
        auto reading = ProductsDatabase::instance().readProduct(*id);
        co_return co_await std::move(reading);
    } catch (const std::exception &e) {
        logLookup("Error reading product: ", e);
        co_return std::nullopt;
    }
}

// `failure` is kept as a bare pointer while the coroutine is suspended, so its text must outlive
// the read; the string literals passed here do.
QCoro::Task<std::optional<Unit>> readUnit(std::optional<std::int64_t> id, const char *failure) {
    if (!id)
        co_return std::nullopt;
    try {
        auto reading = UnitsDatabase::instance().readUnit(*id);
        co_return co_await std::move(reading);
    } catch (const std::exception &e) {
        logLookup(failure, e);
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<double>> readUnitSize(std::optional<std::int64_t> variationId) {
    if (!variationId)
        co_return std::nullopt;
    try {
        auto reading = VariationsDatabase::instance().readVariation(*variationId);
        const Variation variation = co_await std::move(reading);
        // A size of 0 or less counts as none, so the caller's fallback applies rather than a line
        // that holds no base units.
        if (variation.unitSize && *variation.unitSize > 0)
            co_return variation.unitSize;
    } catch (const std::exception &e) {
        logLookup("Error reading variation: ", e);
    }
    co_return std::nullopt;
}

// The unit size of a chosen modifier: its variation's row, else its product's variation of that id, else the
// product's default variation when that is the modifier's variation or unit.
std::optional<double> modifierUnitSizeFromProduct(const SubGroupDetail &detail, const std::optional<Product> &product) {
    if (!product)
        return std::nullopt;
    if (detail.variationId && product->variations)
        for (const Variation &v : *product->variations)
            if (v.id == detail.variationId && v.unitSize && *v.unitSize > 0)
                return v.unitSize;
    // A match on the unit is enough here, even when the default variation is not the one chosen.
    if (const auto &fallback = product->defaultVariation;
        fallback && (fallback->id == detail.variationId || fallback->unitId == detail.unitId) && fallback->unitSize &&
        *fallback->unitSize > 0)
        return fallback->unitSize;
    return std::nullopt;
}

} // namespace

// The lines and options are taken by value because the coroutine suspends many times: the
// references in the loop point into its own copy, which lives until the end.
QCoro::Task<CheckoutAmounts> CheckoutInvoiceBuilder::build(std::vector<BagProductData> lines, Options options) {
    const double t = options.tax.percent;
    const bool included = options.tax.included;
    // The lines are copied into this call, not moved, as the loop below still walks them.
    auto readingEntries = CartTotals::modifierEntries(options.priceGroupId, lines);
    const CartTotals::ModifierEntries entries = co_await std::move(readingEntries);

    CheckoutAmounts amounts;
    amounts.lines.reserve(lines.size());
    // The lines' amounts as they print (with tax when prices include it) and their discounts.
    double lineAmounts = 0;
    double DL = 0;
    for (const BagProductData &line : lines) {
        const double quantity = line.quantity.value_or(0.0);
        // Each part is rounded before it is added. Price 10 with quantity 2 and a modifier of 1.5
        // chosen once per unit give 20 + 3 = 23.
        double A = CartTotals::partAmount(line.price.value_or(0.0), quantity);
        // Filled in the order of the line's modifiers and read back by index when their lines are
        // stored, so neither loop may skip an entry without the other.
        std::vector<double> modifierPrices;
        if (line.subGroupDetails)
            for (const BagSubGroupDetailData &choice : *line.subGroupDetails) {
                const double gross = CartTotals::modifierUnitPrice(choice.detail, entries);
                modifierPrices.push_back(gross);
                A += CartTotals::partAmount(gross, choice.quantity * quantity);
            }

        double discount = 0;
        std::optional<double> discountPercent;
        if (const double d = line.discount.value_or(0.0); d > 0) {
            discount = CartTotals::lineDiscount(line, A);
            // A given percentage is kept as entered, not worked back from the rounded amount. A
            // fixed discount gets its share of the line: 5 off 40 is stored as 12.5. A line of 0
            // gets no percent, which avoids dividing by zero.
            if (line.discountType == 1)
                discountPercent = d;
            else if (A > 0)
                discountPercent = roundTo9(discount / A * 100.0);
            DL += discount;
        }

        InvoiceDetails stored;
        stored.productId = line.productId;
        stored.variationId = line.variantId;
        stored.unitId = line.unitId;
        stored.price = line.price;
        stored.quantity = line.quantity;
        // The money taken off the whole line, also when the type is a percentage: 10 percent of 23
        // stores 2.3 here and 10 as the percent.
        stored.discount = discount;
        stored.discountType = line.discountType;
        stored.discountPercent = discountPercent;
        stored.note = line.note;
        stored.unit = unitOfLine(line);
        if (options.fromCatalogue) {
            auto readingRow = readProduct(line.productId, true);
            const std::optional<Product> row = co_await std::move(readingRow);
            // Only the product falls back to the one in the cart; without a row the cost price is
            // 0 and the tax id is empty.
            stored.product = row ? row : line.product;
            stored.costPrice = row && row->costPrice ? *row->costPrice : 0.0;
            stored.taxId = row ? row->isTax : std::nullopt;
            if (!stored.unit) {
                auto readingUnit = readUnit(line.unitId, "Error reading unit: ");
                stored.unit = co_await std::move(readingUnit);
            }
            auto readingSize = readUnitSize(line.variantId);
            std::optional<double> unitSize = co_await std::move(readingSize);
            // The size is looked for in the variation's row, then in the cart's default variation,
            // and is 1 when neither has one.
            if (!unitSize && line.product && line.product->defaultVariation)
                unitSize = line.product->defaultVariation->unitSize;
            stored.unitSize = unitSize.value_or(1.0);
        } else {
            stored.product = line.product;
            stored.costPrice = line.product && line.product->costPrice ? *line.product->costPrice : 0.0;
            stored.taxId = line.product ? line.product->isTax : std::nullopt;
            stored.unitSize = line.package;
        }
        // Appended before its modifiers: they all get the same parentId, so within this list their
        // place after the cart line shows which line they belong to.
        amounts.lines.push_back(std::move(stored));

        if (line.subGroupDetails)
            for (size_t i = 0; i < line.subGroupDetails->size(); ++i) {
                const BagSubGroupDetailData &choice = (*line.subGroupDetails)[i];
                const SubGroupDetail &detail = choice.detail;
                InvoiceDetails modifierLine;
                modifierLine.productId = detail.productId;
                modifierLine.variationId = detail.variationId;
                modifierLine.unitId = detail.unitId;
                modifierLine.price = modifierPrices[i];
                // The modifier's quantity is per unit of the line: 3 chosen on a line of 2 are
                // stored as 6.
                modifierLine.quantity = choice.quantity * quantity;
                // The line discount was already taken from the amount with modifiers, so one here
                // would count twice.
                modifierLine.discount = 0.0;
                if (options.fromCatalogue)
                    modifierLine.discountType = 0;
                modifierLine.parentId = -1;
                modifierLine.subGroupId = detail.subGroupId;
                // Unit and size of a modifier are read from the database in both modes; the
                // catalogue option only decides whether its product comes with the category.
                auto readingUnit = readUnit(detail.unitId, "Error reading subgroup unit: ");
                modifierLine.unit = co_await std::move(readingUnit);
                auto readingSize = readUnitSize(detail.variationId);
                std::optional<double> unitSize = co_await std::move(readingSize);
                auto readingProduct = readProduct(detail.productId, options.fromCatalogue);
                modifierLine.product = co_await std::move(readingProduct);
                // Needs the product read just above, so that read has to stay before this
                // fallback.
                if (!unitSize)
                    unitSize = modifierUnitSizeFromProduct(detail, modifierLine.product);
                if (!unitSize) {
                    // Nothing says how many base units one modifier holds: one is what the cashier chose.
                    qDebug().noquote() << "No unit size for modifier" << detail.id.value_or(0) << "(variation"
                                       << detail.variationId.value_or(0) << "); counted as 1";
                    unitSize = 1.0;
                }
                modifierLine.unitSize = unitSize;
                modifierLine.costPrice =
                    modifierLine.product && modifierLine.product->costPrice ? *modifierLine.product->costPrice : 0.0;
                modifierLine.taxId = modifierLine.product ? modifierLine.product->isTax : std::nullopt;
                amounts.lines.push_back(std::move(modifierLine));
            }
        lineAmounts += A;
    }
    lineAmounts = roundTo9(lineAmounts);
    // Takes the tax out of prices that include it: 115 at 15 percent gives 115 * 100 / 115 = 100.
    const double S = included ? lineAmounts * 100.0 / (100.0 + t) : lineAmounts;

    double F = 0;
    std::optional<double> percent;
    if (options.invoiceDiscount.value > 0) {
        const double base = CartTotals::invoiceDiscountBase(S, DL, options.tax);
        // Uncapped, an amount may exceed its base: 80 on a base of 50 stays 80 and is kept as 160
        // percent, while the total below stops at 0.
        F = CartTotals::invoiceDiscountAmount(options.invoiceDiscount, base,
                                              CartTotals::beforeInvoiceDiscount(S, DL, options.tax),
                                              options.capAmountDiscount);
        // The percent kept beside the amount is the share of the same base.
        if (options.invoiceDiscount.type == 1)
            percent = options.invoiceDiscount.value;
        else if (base > 0)
            percent = roundTo9(F / base * 100.0);
    }

    // All three figures are in the cart's prices, with tax when those include it, so they can be
    // subtracted directly. 150 less 25 and 10 leaves 115.
    const double remaining = std::max(0.0, roundTo9(lineAmounts - DL - F));
    double total = 0;
    double tax = 0;
    if (included) {
        total = remaining;
        // The tax already inside what remains: 115 at 15 percent is 100 net, so 15. The total
        // stays 115.
        tax = remaining * 100.0 / (100.0 + t) * t / 100.0;
    } else {
        // Tax is added after both discounts: 200 at 15 percent gives 30 and a total of 230.
        tax = remaining * t / 100.0;
        total = remaining + tax;
    }
    // The subtotal is net but the discounts are in the cart's prices. When those include tax,
    // subtracting them from it does not give the taxed net: for 150 less 35 at 15 percent, 130.43
    // - 35 is 95.43, not 100.
    amounts.subtotal = S;
    amounts.lineDiscounts = DL;
    amounts.invoiceDiscount = F;
    amounts.invoiceDiscountPercent = percent;
    amounts.taxAmount = tax;
    amounts.total = std::max(0.0, roundTo9(total));
    co_return amounts;
}

} // namespace tallyra
