/*
 * Holds the tile colours twice: as the published map and as a hash index that colorFor reads. A
 * change is written to the store first; the store's snapshot then goes through publish, which
 * refreshes the index and the state together. QColor is used only towards callers, while the store
 * and the index keep 32-bit numbers.
 */
#include "presentation/providers/product_pos_colors_provider.h"

#include <algorithm>

namespace tallyra {

const Provider<ProductPosColorsNotifier> productPosColorsProvider{
    "productPosColorsProvider", [](ProviderContainer &) {
        auto notifier = std::make_shared<ProductPosColorsNotifier>(ProductPosColorStore::shared());
        notifier->load();
        return notifier;
    }};

ProductPosColorsNotifier::ProductPosColorsNotifier(ProductPosColorStore &store)
    : StateNotifier(ProductPosColorStore::ColorMap{})
    , m_store(store) {}

void ProductPosColorsNotifier::load() {
    publish({});
    publish(m_store.load());
}

// Every tile asks on each paint, so the lookup does not walk the map.
void ProductPosColorsNotifier::publish(ProductPosColorStore::ColorMap colors) {
    // The index is rebuilt before setState, so code reacting to the new state already gets the new
    // colours from colorFor. The map is moved away last, after the loop has read it.
    m_index.clear();
    m_index.reserve(qsizetype(colors.size()));
    for (const auto &[id, argb] : colors)
        m_index.insert(id, argb);
    setState(std::move(colors));
}

std::optional<QColor> ProductPosColorsNotifier::colorFor(std::optional<qint64> productId) const {
    if (!productId)
        return std::nullopt;
    const auto found = m_index.constFind(*productId);
    if (found == m_index.constEnd())
        return std::nullopt;
    return toColor(*found);
}

void ProductPosColorsNotifier::setColor(qint64 productId, std::optional<QColor> color) {
    // If the store throws, publish is not reached and the index and state keep their former
    // colours.
    m_store.setColor(productId, color ? std::optional<quint32>(toArgb(*color)) : std::nullopt);
    publish(m_store.snapshot());
}

void ProductPosColorsNotifier::setColors(const std::vector<qint64> &productIds, std::optional<QColor> color) {
    m_store.setColors(productIds, color ? std::optional<quint32>(toArgb(*color)) : std::nullopt);
    publish(m_store.snapshot());
}

bool ProductPosColorsNotifier::anyColored(const std::vector<qint64> &productIds) const {
    return std::any_of(productIds.begin(), productIds.end(), [this](qint64 id) { return colorFor(id).has_value(); });
}

QColor ProductPosColorsNotifier::toColor(quint32 argb) {
    return QColor::fromRgba(QRgb(argb));
}

quint32 ProductPosColorsNotifier::toArgb(const QColor &color) {
    // Alpha is kept in the top byte: opaque red becomes 0xffff0000.
    return quint32(color.rgba());
}

} // namespace tallyra
