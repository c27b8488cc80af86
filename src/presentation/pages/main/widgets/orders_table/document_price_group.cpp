#include "presentation/pages/main/widgets/orders_table/document_price_group.h"

#include "presentation/pages/main/main_notifier.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"

#include <algorithm>

namespace tallyra {

void selectDocumentPriceGroup(ProviderContainer &container, std::optional<std::int64_t> priceGroupId) {
    MainNotifier &main = container.read(mainProvider);
    std::optional<PriceGroup> group;
    const SharedList<PriceGroup> &loaded = main.state().priceGroups;
    if (priceGroupId && !loaded.empty()) {
        const auto found = std::find_if(loaded.begin(), loaded.end(),
                                        [&](const PriceGroup &candidate) { return candidate.id == priceGroupId; });
        if (found != loaded.end())
            group = *found;
    }
    main.setSelectedPriceGroup(group);
    container.read(rightSideProvider).updateSelectedPriceGroupId(group ? group->id : std::nullopt);
}

} // namespace tallyra
