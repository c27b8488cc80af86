#pragma once

#include "core/storage/key_value_store.h"

#include <QtGlobal>

#include <memory>
#include <vector>

namespace tallyra {

// The products the cashier marked as favourites, kept on this device only, in the order they were marked.
class ProductPosFavoriteStore {
public:
    using IdSet = std::vector<qint64>; // insertion order, no repeats

    explicit ProductPosFavoriteStore(std::shared_ptr<KeyValueStore> preferences);

    // The store of the process, on the shared preferences file.
    static ProductPosFavoriteStore &shared();

    // Reads the stored favourites again, replacing what is in memory; unreadable text reads as none.
    IdSet load();
    // A copy: later changes do not show in it.
    IdSet snapshot() const { return m_ids; }
    bool isLoaded() const { return m_loaded; }
    bool contains(qint64 productId) const;

    // A product already marked keeps its place. The set is stored again, also when nothing changed; a refused
    // write throws KeyValueStoreError and the change stays in memory.
    void setFavorite(qint64 productId, bool favorite);

private:
    std::shared_ptr<KeyValueStore> m_preferences;
    IdSet m_ids;
    bool m_loaded = false;
};

} // namespace tallyra
