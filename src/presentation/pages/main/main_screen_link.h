#pragma once

#include "presentation/providers/provider_container.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace tallyra {

// What the sale engine needs of the main screen's state holder. The holder fills these when it is made (read
// this provider and set the functions); until then there is no selected price list and an add makes no sound.
struct MainScreenLink {
    // The `_id` of the price list selected on the main screen, or none.
    std::function<std::optional<std::int64_t>()> selectedPriceGroupId;
    // The click sound of an add (the sale screen plays it in keyboard mode only).
    std::function<void()> playAddBeep;

    std::optional<std::int64_t> priceGroupId() const {
        return selectedPriceGroupId ? selectedPriceGroupId() : std::nullopt;
    }
    void addBeep() const {
        if (playAddBeep)
            playAddBeep();
    }
};

extern const Provider<MainScreenLink> mainScreenLinkProvider;

} // namespace tallyra
