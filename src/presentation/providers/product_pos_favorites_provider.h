#pragma once

#include "core/storage/product_pos_favorite_store.h"
#include "presentation/providers/provider_container.h"
#include "presentation/providers/state_notifier.h"

namespace tallyra {

// The favourite products, kept on this register (not per user); the published set always equals the stored one.
class ProductPosFavoritesNotifier : public StateNotifier<ProductPosFavoriteStore::IdSet> {
    Q_OBJECT
public:
    explicit ProductPosFavoritesNotifier(ProductPosFavoriteStore &store);

    // Publishes the empty set, then what the store holds.
    void load();
    bool isFavorite(qint64 productId) const;
    // A refused write throws KeyValueStoreError.
    void setFavorite(qint64 productId, bool favorite);

private:
    ProductPosFavoriteStore &m_store;
};

extern const Provider<ProductPosFavoritesNotifier> productPosFavoritesProvider;

} // namespace tallyra
