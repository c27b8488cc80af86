#include "core/services/cart_totals_text.h"

#include "core/services/app_helpers.h"

namespace tallyra {

CartTotalsText CartTotalsText::of(const PriceDate *summary) {
    // Read in place: the summary carries every line's stock, and the panel shows it on every change of the sale.
    static const PriceDate none;
    const PriceDate &totals = summary ? *summary : none;
    return {AppHelpers::formatCurrency(totals.price), AppHelpers::formatCurrency(totals.total_tax),
            QStringLiteral("-") + AppHelpers::formatCurrency(totals.total_discount),
            AppHelpers::formatCurrency(totals.total_price)};
}

} // namespace tallyra
