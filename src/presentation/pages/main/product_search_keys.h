#pragma once

#include "models/data/product.h"
#include "models/shared_item_list.h"

#include <QString>

#include <cstddef>
#include <vector>

namespace tallyra {

// The product search of the sale grid. A product matches a search text when its name in the user's product
// language contains the text, case ignored, or when its code or a variation's barcode contains it as typed or
// case ignored. The lower-cased texts of a whole catalogue are made once (off the GUI thread when it loads), so a
// keystroke is one substring test per product.
class ProductSearchKeys {
public:
    ProductSearchKeys() = default;
    ProductSearchKeys(const SharedItemList<Product> &catalogue, bool englishNames);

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

    bool englishNames() const { return m_englishNames; }
    std::size_t size() const { return m_keys.size(); }
    const std::vector<QString> &keys() const { return m_keys; }

private:
    static constexpr QChar separator{0};

    std::vector<QString> m_keys;
    bool m_englishNames = false;
};

} // namespace tallyra
