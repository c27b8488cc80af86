#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <optional>

namespace tallyra {

class ProviderContainer;

// Before a stored document opens in the sale screen for editing or refunding: its price list, when the main
// screen has it loaded, becomes the main screen's and the sale's; otherwise both are cleared.
void selectDocumentPriceGroup(ProviderContainer &container, std::optional<std::int64_t> priceGroupId);

// A refund or an edit a stop (or another user's sign-out) left in the cart is opened again as the lists open it: with
// its price list, read first when the main screen has none yet, and an edit of a sale or a refund only for a user
// with the right the lists check. What the cashier must hear of it, none when nothing.
QCoro::Task<std::optional<QString>> reopenDocumentLeftInCart(QPointer<ProviderContainer> screens);

} // namespace tallyra
