#pragma once

#include "models/data/price_group.h"
#include "presentation/providers/provider_container.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace tallyra {

// What the sale engine needs of the main screen's state holder. The holder fills these when it is made (read
// this provider and set the functions); until then there is no selected price list, no price list is loaded and
// an add makes no sound.
struct MainScreenLink {
    // The `_id` of the price list selected on the main screen, or none.
    std::function<std::optional<std::int64_t>()> selectedPriceGroupId;
    // The click sound of an add (the sale screen plays it in keyboard mode only).
    std::function<void()> playAddBeep;
    // The price lists the main screen has loaded, in their loaded order.
    std::function<std::vector<PriceGroup>()> loadedPriceGroups;
    // Makes the list the main screen's (none clears it): its products show that list's prices, and an open table
    // session is told.
    std::function<void(std::optional<PriceGroup>)> selectPriceGroup;

    std::optional<std::int64_t> priceGroupId() const {
        return selectedPriceGroupId ? selectedPriceGroupId() : std::nullopt;
    }
    std::vector<PriceGroup> priceGroups() const {
        return loadedPriceGroups ? loadedPriceGroups() : std::vector<PriceGroup>{};
    }
    void setSelectedPriceGroup(std::optional<PriceGroup> group) const {
        if (selectPriceGroup)
            selectPriceGroup(std::move(group));
    }
    void addBeep() const {
        if (playAddBeep)
            playAddBeep();
    }
};

extern const Provider<MainScreenLink> mainScreenLinkProvider;

} // namespace tallyra
