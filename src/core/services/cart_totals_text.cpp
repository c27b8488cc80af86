#include "core/services/cart_totals_text.h"

#include "core/services/app_helpers.h"

namespace tallyra {

CartTotalsText CartTotalsText::of(const PriceDate *summary) {
    const PriceDate totals = summary ? *summary : PriceDate{};
    return {AppHelpers::formatCurrency(totals.price), AppHelpers::formatCurrency(totals.total_tax),
            QStringLiteral("-") + AppHelpers::formatCurrency(totals.total_discount),
            AppHelpers::formatCurrency(totals.total_price)};
}

} // namespace tallyra
