#pragma once

#include "core/storage/product_pos_color_store.h"
#include "presentation/providers/provider_container.h"
#include "presentation/providers/state_notifier.h"

#include <QColor>
#include <QHash>

#include <optional>
#include <vector>

namespace tallyra {

// The tile colours the cashier chose, kept on this register (not per user). The published map always equals
// the stored one: every change goes through the store first.
class ProductPosColorsNotifier : public StateNotifier<ProductPosColorStore::ColorMap> {
    Q_OBJECT
public:
    explicit ProductPosColorsNotifier(ProductPosColorStore &store);

    // Publishes the empty map, then what the store holds.
    void load();
    std::optional<QColor> colorFor(std::optional<qint64> productId) const;
    // No colour removes it. A refused write throws KeyValueStoreError.
    void setColor(qint64 productId, std::optional<QColor> color);
    void setColors(const std::vector<qint64> &productIds, std::optional<QColor> color);
    bool anyColored(const std::vector<qint64> &productIds) const;

    static QColor toColor(quint32 argb);
    static quint32 toArgb(const QColor &color);

private:
    void publish(ProductPosColorStore::ColorMap colors);

    ProductPosColorStore &m_store;
    QHash<qint64, quint32> m_index;
};

extern const Provider<ProductPosColorsNotifier> productPosColorsProvider;

} // namespace tallyra
