#pragma once

#include "core/storage/key_value_store.h"

#include <QtGlobal>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tallyra {

// The background colour the cashier gave each product tile, kept on this device only. Colours are 32-bit ARGB
// values (alpha in the top byte). The map keeps the order in which products first got a colour.
class ProductPosColorStore {
public:
    using ColorMap = std::vector<std::pair<qint64, quint32>>;

    explicit ProductPosColorStore(std::shared_ptr<KeyValueStore> preferences);

    // The store of the process, on the shared preferences file.
    static ProductPosColorStore &shared();

    // Reads the stored colours again, replacing what is in memory; unreadable text reads as no colours.
    ColorMap load();
    // A copy: later changes do not show in it.
    ColorMap snapshot() const { return m_colors; }
    bool isLoaded() const { return m_loaded; }
    std::optional<quint32> colorOf(qint64 productId) const;

    // No colour removes the product's entry. The whole map is stored again, also when nothing changed; a refused
    // write throws KeyValueStoreError and the change stays in memory.
    void setColor(qint64 productId, std::optional<quint32> color);
    // The same colour (or none) for every id; an empty list writes nothing.
    void setColors(const std::vector<qint64> &productIds, std::optional<quint32> color);

    // Dark when the relative luminance (WCAG 2.0, alpha ignored) is below 0.45.
    static bool isDark(quint32 color);
    // Opaque white on dark colours, opaque black on light ones.
    static quint32 textOn(quint32 color);

private:
    void apply(const std::vector<qint64> &productIds, std::optional<quint32> color);
    void persist();

    std::shared_ptr<KeyValueStore> m_preferences;
    ColorMap m_colors;
    bool m_loaded = false;
};

} // namespace tallyra
