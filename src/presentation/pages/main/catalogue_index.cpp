/*
 * Turns a catalogue into flat arrays that search, category filter and barcode scan read by
 * position. The constructor walks the products once and stores one lower-cased key and one
 * category id for each, while addCodes appends the product's barcodes to two parallel arrays.
 * exactCode and uniqueCode scan those arrays in the order they were filled. matches applies the
 * search rule straight to a product, for callers that cannot use the keys.
 */
#include "presentation/pages/main/catalogue_index.h"

namespace tallyra {

namespace {

QString textOf(const std::optional<QString> &text) {
    return text.value_or(QString());
}

bool codeMatches(const std::optional<QString> &code, const QString &query, const QString &lowerQuery) {
    const QString text = textOf(code);
    return text.contains(query) || text.toLower().contains(lowerQuery);
}

} // namespace

// Lower-casing maps each character on its own, so a code that contains the text as typed also contains it in
// lower case: one lower-cased key per product answers all the tests.
CatalogueIndex::CatalogueIndex(const SharedItemList<Product> &catalogue, bool englishNames)
    : m_englishNames(englishNames) {
    m_keys.reserve(catalogue.size());
    m_categoryIds.reserve(catalogue.size());
    for (const Product &product : catalogue) {
        m_categoryIds.push_back(product.categoryId.value_or(noCategory));
        // The name "Tea" with code "A1" and variation code "B2" gives "tea", "a1" and "b2" with
        // the separator between them. Without it the search "aa1" would match across the end of
        // the name and the start of the code.
        QString key = nameFor(product, englishNames);
        key += separator;
        key += textOf(product.barcode);
        if (product.variations)
            for (const Variation &variation : *product.variations) {
                key += separator;
                key += textOf(variation.barcode);
            }
        m_keys.push_back(key.toLower());
        // The category id has just been appended, so size minus one is this product's position.
        addCodes(product, static_cast<std::uint32_t>(m_categoryIds.size() - 1));
    }
}

void CatalogueIndex::addCodes(const Product &product, std::uint32_t position) {
    const std::size_t firstOfProduct = m_codes.size();
    const auto add = [&](const std::optional<QString> &barcode, std::int32_t variation,
                         const std::optional<Variation> &sold) {
        // A blank code is dropped because every text contains the empty one, so uniqueCode would
        // count it as a partial hit for each scan.
        const QString code = textOf(barcode).trimmed().toLower();
        if (code.isEmpty())
            return;
        CodeOwner owner{position, variation, product.id.value_or(noId), sold && sold->id ? *sold->id : noId};
        // The same code selling the same thing again (a default variation also listed) changes no answer.
        for (std::size_t i = firstOfProduct; i < m_codes.size(); ++i)
            if (m_codes[i] == code && m_codeOwners[i].sellsSameAs(owner))
                return;
        m_codes.push_back(code);
        m_codeOwners.push_back(owner);
    };
    // This order is what exactCode relies on: its first equal code is the answer, so the product's
    // own code wins over a variation's.
    add(product.barcode, defaultVariation, product.defaultVariation);
    if (product.variations)
        for (std::size_t i = 0; i < product.variations->size(); ++i)
            add((*product.variations)[i].barcode, static_cast<std::int32_t>(i), (*product.variations)[i]);
    if (product.defaultVariation)
        add(product.defaultVariation->barcode, defaultVariation, product.defaultVariation);
}

std::optional<CatalogueIndex::CodeOwner> CatalogueIndex::exactCode(const QString &lowerCode) const {
    if (lowerCode.isEmpty())
        return std::nullopt;
    for (std::size_t i = 0; i < m_codes.size(); ++i)
        if (m_codes[i] == lowerCode)
            return m_codeOwners[i];
    return std::nullopt;
}

// One pass: the codes are in the exact search's order, so the first equal code is its answer.
std::optional<CatalogueIndex::CodeOwner> CatalogueIndex::uniqueCode(const QString &lowerCode) const {
    if (lowerCode.isEmpty())
        return std::nullopt;
    const CodeOwner *candidate = nullptr;
    // Partial hits that sell different things rule out a partial answer, but the pass goes on
    // because an equal code further along still wins. With the codes "123" and "1234", the scan
    // "1234" first makes "123" the candidate and then returns the owner of "1234".
    bool several = false;
    for (std::size_t i = 0; i < m_codes.size(); ++i) {
        const QString &code = m_codes[i];
        if (code == lowerCode)
            return m_codeOwners[i];
        if (several || !(code.contains(lowerCode) || lowerCode.contains(code)))
            continue;
        if (!candidate)
            candidate = &m_codeOwners[i];
        else if (!candidate->sellsSameAs(m_codeOwners[i]))
            several = true;
    }
    if (!candidate || several)
        return std::nullopt;
    return *candidate;
}

QString CatalogueIndex::nameFor(const Product &product, bool englishNames) {
    // An empty English name counts as missing, so the product is found by its plain name.
    if (englishNames && product.nameEn && !product.nameEn->isEmpty())
        return *product.nameEn;
    return textOf(product.name);
}

bool CatalogueIndex::matches(const Product &product, const QString &query, bool englishNames) {
    const QString lowerQuery = query.toLower();
    if (nameFor(product, englishNames).toLower().contains(lowerQuery))
        return true;
    if (codeMatches(product.barcode, query, lowerQuery))
        return true;
    if (product.variations)
        for (const Variation &variation : *product.variations)
            if (codeMatches(variation.barcode, query, lowerQuery))
                return true;
    return false;
}

} // namespace tallyra
