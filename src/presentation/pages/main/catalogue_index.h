#pragma once

#include "models/data/product.h"
#include "models/shared_item_list.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace tallyra {

// What the sale grid's filters read of each product of a catalogue, made once (off the GUI thread when it loads)
// so that a keystroke is one substring test per product and a category switch one comparison: the search key and
// the category id. A product matches a search text when its name in the user's product language contains the
// text, case ignored, or when its code or a variation's barcode contains it as typed or case ignored.
class CatalogueIndex {
public:
    CatalogueIndex() = default;
    CatalogueIndex(const SharedItemList<Product> &catalogue, bool englishNames);

    // The name searched and shown: the English name for users whose product language is English (1) when the
    // product has one, else the name (empty when it has none).
    static QString nameFor(const Product &product, bool englishNames);
    // The rule itself, without keys; `query` trimmed and not empty.
    static bool matches(const Product &product, const QString &query, bool englishNames);

    // Whether the product at `index` of the catalogue the keys were made for matches `lowerQuery` (the trimmed
    // search text in lower case).
    bool matchesAt(std::size_t index, const QString &lowerQuery) const { return m_keys[index].contains(lowerQuery); }
    // A search text holding the separator of the keys cannot use them.
    static bool usable(const QString &lowerQuery) { return !lowerQuery.contains(separator); }

    // The category id of the product at `index`; noCategory for none.
    std::int64_t categoryAt(std::size_t index) const { return m_categoryIds[index]; }
    static constexpr std::int64_t noCategory = std::numeric_limits<std::int64_t>::min();
    const std::vector<std::int64_t> &categoryIds() const { return m_categoryIds; }

    bool englishNames() const { return m_englishNames; }
    std::size_t size() const { return m_keys.size(); }
    const std::vector<QString> &keys() const { return m_keys; }

private:
    static constexpr QChar separator{0};

    std::vector<QString> m_keys;
    std::vector<std::int64_t> m_categoryIds;
    bool m_englishNames = false;
};

} // namespace tallyra
