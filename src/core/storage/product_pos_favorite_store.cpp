/*
 * Holds the favourite ids in memory as an ordered list and mirrors them to one JSON array in the
 * preferences. load fills the list, while contains looks only at memory and finds nothing before
 * the first load. setFavorite loads on demand, changes the list and then writes all of it.
 */
#include "core/storage/product_pos_favorite_store.h"

#include "core/utils/json.h"
#include "core/utils/number_text.h"

#include <QString>

#include <algorithm>

namespace tallyra {

namespace {

// JSON integers are taken directly; other values go through their text form and count only if
// exactIntegerText accepts it.
std::optional<qint64> readInteger(const Json &value) {
    if (value.is_number_integer())
        return value.get<qint64>();
    return exactIntegerText(textForm(value));
}

} // namespace

ProductPosFavoriteStore::ProductPosFavoriteStore(std::shared_ptr<KeyValueStore> preferences)
    : m_preferences(std::move(preferences)) {}

ProductPosFavoriteStore &ProductPosFavoriteStore::shared() {
    static ProductPosFavoriteStore store(KeyValueStore::shared());
    return store;
}

ProductPosFavoriteStore::IdSet ProductPosFavoriteStore::load() {
    IdSet ids;
    const auto text = m_preferences->getString(PreferenceKeys::productPosFavorites);
    if (text && !text->empty()) {
        try {
            const Json stored = parseJson(*text);
            if (stored.is_array()) {
                for (const auto &element : stored) {
                    const auto id = readInteger(element);
                    if (id && std::find(ids.begin(), ids.end(), *id) == ids.end())
                        ids.push_back(*id);
                }
            }
        } catch (const JsonParseError &) {
        }
    }
    // Also reached after a parse error, with ids still empty, so the old list is replaced and the
    // store counts as loaded.
    m_ids = std::move(ids);
    m_loaded = true;
    return m_ids;
}

bool ProductPosFavoriteStore::contains(qint64 productId) const {
    return std::find(m_ids.begin(), m_ids.end(), productId) != m_ids.end();
}

void ProductPosFavoriteStore::setFavorite(qint64 productId, bool favorite) {
    // Without this load, the write below would replace the stored favourites with a list holding
    // at most this one product.
    if (!m_loaded)
        load();
    const auto existing = std::find(m_ids.begin(), m_ids.end(), productId);
    if (favorite && existing == m_ids.end())
        m_ids.push_back(productId);
    else if (!favorite && existing != m_ids.end())
        m_ids.erase(existing);
    Json stored = Json::array();
    for (const qint64 id : m_ids)
        stored.push_back(std::int64_t(id));
    m_preferences->setString(PreferenceKeys::productPosFavorites, dumpJson(stored));
}

} // namespace tallyra
