/*
 * Publishes the favourite product ids held by the store, and after each change publishes the
 * store's snapshot rather than editing the state itself.
 */
#include "presentation/providers/product_pos_favorites_provider.h"

#include <algorithm>

namespace tallyra {

const Provider<ProductPosFavoritesNotifier> productPosFavoritesProvider{
    "productPosFavoritesProvider", [](ProviderContainer &) {
        auto notifier = std::make_shared<ProductPosFavoritesNotifier>(ProductPosFavoriteStore::shared());
        notifier->load();
        return notifier;
    }};

ProductPosFavoritesNotifier::ProductPosFavoritesNotifier(ProductPosFavoriteStore &store)
    : StateNotifier(ProductPosFavoriteStore::IdSet{})
    , m_store(store) {}

void ProductPosFavoritesNotifier::load() {
    setState({});
    setState(m_store.load());
}

bool ProductPosFavoritesNotifier::isFavorite(qint64 productId) const {
    // A linear search, so its cost grows with the number of favourites.
    return std::find(state().begin(), state().end(), productId) != state().end();
}

void ProductPosFavoritesNotifier::setFavorite(qint64 productId, bool favorite) {
    // The store goes first: when it throws, the published set stays as it was.
    m_store.setFavorite(productId, favorite);
    setState(m_store.snapshot());
}

} // namespace tallyra
