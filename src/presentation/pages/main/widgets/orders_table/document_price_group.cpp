/*
 * Chooses the price list that a stored document is sold with, and takes up a document still held
 * by a bag of the sale. selectDocumentPriceGroup sets the same choice on the main screen and the
 * sale. reopenDocumentLeftInCart looks through the stored bags, loads the price lists when the
 * main screen has none, and then hands the sale two hooks, one of which calls
 * selectDocumentPriceGroup.
 */
#include "presentation/pages/main/widgets/orders_table/document_price_group.h"

#include "presentation/pages/main/main_notifier.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"
#include "presentation/providers/permissions_provider.h"

#include <algorithm>

namespace tallyra {

// No id, no loaded lists and an id not among them all leave `group` empty, so the old choice is
// cleared on both sides rather than kept for the wrong document.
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

QCoro::Task<std::optional<QString>> reopenDocumentLeftInCart(QPointer<ProviderContainer> screens) {
    if (!screens)
        co_return std::nullopt;
    QPointer<RightSideNotifier> sale(&screens->read(rightSideProvider));
    const auto bags = sale->storage().bagList();
    // A bag counts when it holds a document or is marked as saving; with neither in any bag
    // nothing is loaded or opened.
    if (std::none_of(bags->begin(), bags->end(), [](const BagData &bag) { return bag.holdsDocument() || bag.saving; }))
        co_return std::nullopt;
    // The lists open a document once the main screen has read its price lists; a start has not read them yet.
    if (MainNotifier &main = screens->read(mainProvider); main.state().priceGroups.empty()) {
        auto loading = main.fetchPriceGroups(false);
        co_await std::move(loading);
        if (!screens || !sale)
            co_return std::nullopt;
    }
    RightSideNotifier::Reopening hooks;
    hooks.selectPriceGroup = [screens](std::optional<std::int64_t> priceGroupId) {
        if (screens)
            selectDocumentPriceGroup(*screens, priceGroupId);
    };
    hooks.editRefusal = [screens]() -> QCoro::Task<const char *> {
        return documentRightRefusalLoaded(*screens, DocumentRight::edit);
    };
    auto reopening = sale->reopenStoredDocument(std::move(hooks));
    co_return co_await std::move(reopening);
}

} // namespace tallyra
