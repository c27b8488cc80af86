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
    setState({});
    setState(m_store.load());
}

std::optional<QColor> ProductPosColorsNotifier::colorFor(std::optional<qint64> productId) const {
    if (!productId)
        return std::nullopt;
    for (const auto &[id, argb] : state())
        if (id == *productId)
            return toColor(argb);
    return std::nullopt;
}

void ProductPosColorsNotifier::setColor(qint64 productId, std::optional<QColor> color) {
    m_store.setColor(productId, color ? std::optional<quint32>(toArgb(*color)) : std::nullopt);
    setState(m_store.snapshot());
}

void ProductPosColorsNotifier::setColors(const std::vector<qint64> &productIds, std::optional<QColor> color) {
    m_store.setColors(productIds, color ? std::optional<quint32>(toArgb(*color)) : std::nullopt);
    setState(m_store.snapshot());
}

bool ProductPosColorsNotifier::anyColored(const std::vector<qint64> &productIds) const {
    return std::any_of(productIds.begin(), productIds.end(), [this](qint64 id) { return colorFor(id).has_value(); });
}

QColor ProductPosColorsNotifier::toColor(quint32 argb) {
    return QColor::fromRgba(QRgb(argb));
}

quint32 ProductPosColorsNotifier::toArgb(const QColor &color) {
    return quint32(color.rgba());
}

} // namespace tallyra
