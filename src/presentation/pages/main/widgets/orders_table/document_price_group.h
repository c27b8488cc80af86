#pragma once

#include <cstdint>
#include <optional>

namespace tallyra {

class ProviderContainer;

// Before a stored document opens in the sale screen for editing or refunding: its price list, when the main
// screen has it loaded, becomes the main screen's and the sale's; otherwise both are cleared.
void selectDocumentPriceGroup(ProviderContainer &container, std::optional<std::int64_t> priceGroupId);

} // namespace tallyra
