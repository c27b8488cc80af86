#pragma once

#include "models/data/product.h"
#include "models/shared_item_list.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace tallyra {

// What the sale grid's filters and the barcode scanner read of each product of a catalogue, made once (off the GUI
// thread when it loads) so that a keystroke is one substring test per product, a category switch one comparison
// and a scan one pass over the codes: the search key, the category id and the barcodes. A product matches a search
// text when its name in the user's product language contains the text, case ignored, or when its code or a
// variation's barcode contains it as typed or case ignored.
class CatalogueIndex {
public:
    // Which variation a barcode sells: an index into the product's `variations`, or defaultVariation.
    static constexpr std::int32_t defaultVariation = -1;
    static constexpr std::int64_t noId = std::numeric_limits<std::int64_t>::min();
    // One barcode of the catalogue: where its product stands and what it sells. Two codes with the same product
    // and variation ids sell the same thing.
    struct CodeOwner {
        std::uint32_t product = 0;
        std::int32_t variation = defaultVariation;
        std::int64_t productId = noId;
        std::int64_t variationId = noId;

        bool sellsSameAs(const CodeOwner &other) const {
            return productId == other.productId && variationId == other.variationId;
        }
    };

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

    // The owner of the first code that equals `lowerCode` (trimmed, lower case), in catalogue order and, within a
    // product, its own code, then its variations' codes, then its default variation's code.
    std::optional<CodeOwner> exactCode(const QString &lowerCode) const;
    // The exact code's owner; else the one thing sold by every code that contains `lowerCode` or is contained in
    // it; none when no code qualifies or the codes sell different things.
    std::optional<CodeOwner> uniqueCode(const QString &lowerCode) const;
    // Trimmed, in lower case, never empty; in the order exactCode walks them.
    const std::vector<QString> &codes() const { return m_codes; }

    bool englishNames() const { return m_englishNames; }
    std::size_t size() const { return m_keys.size(); }
    const std::vector<QString> &keys() const { return m_keys; }

private:
    static constexpr QChar separator{0};

    void addCodes(const Product &product, std::uint32_t position);

    std::vector<QString> m_keys;
    std::vector<std::int64_t> m_categoryIds;
    std::vector<QString> m_codes;
    std::vector<CodeOwner> m_codeOwners;
    bool m_englishNames = false;
};

} // namespace tallyra
