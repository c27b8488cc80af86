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
        QString key = nameFor(product, englishNames);
        key += separator;
        key += textOf(product.barcode);
        if (product.variations)
            for (const Variation &variation : *product.variations) {
                key += separator;
                key += textOf(variation.barcode);
            }
        m_keys.push_back(key.toLower());
    }
}

QString CatalogueIndex::nameFor(const Product &product, bool englishNames) {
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
