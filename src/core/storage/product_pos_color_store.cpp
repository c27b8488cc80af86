#include "core/storage/product_pos_color_store.h"

#include "core/utils/json.h"
#include "core/utils/number_text.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace tallyra {

namespace {

double linear(quint32 channel) {
    const double c = channel / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

} // namespace

ProductPosColorStore::ProductPosColorStore(std::shared_ptr<KeyValueStore> preferences)
    : m_preferences(std::move(preferences)) {}

ProductPosColorStore &ProductPosColorStore::shared() {
    static ProductPosColorStore store(KeyValueStore::shared());
    return store;
}

ProductPosColorStore::ColorMap ProductPosColorStore::load() {
    ColorMap colors;
    const auto text = m_preferences->getString(PreferenceKeys::productPosColors);
    if (text && !text->empty()) {
        try {
            const Json stored = parseJson(*text);
            if (stored.is_object()) {
                for (const auto &[name, value] : stored.items()) {
                    const auto id = exactIntegerText(name);
                    std::optional<qint64> color;
                    if (value.is_number_integer())
                        color = value.get<qint64>();
                    else
                        color = exactIntegerText(textForm(value));
                    // A value beyond 32 bits is no colour; cutting it would show a wrong one instead of the default.
                    if (!id || !color || *color < 0 || *color > qint64(0xFFFFFFFFu))
                        continue;
                    const auto existing = std::find_if(colors.begin(), colors.end(),
                                                       [&](const auto &entry) { return entry.first == *id; });
                    if (existing != colors.end())
                        existing->second = quint32(*color);
                    else
                        colors.emplace_back(*id, quint32(*color));
                }
            }
        } catch (const JsonParseError &) {
        }
    }
    m_colors = std::move(colors);
    m_loaded = true;
    return m_colors;
}

std::optional<quint32> ProductPosColorStore::colorOf(qint64 productId) const {
    for (const auto &[id, color] : m_colors) {
        if (id == productId)
            return color;
    }
    return std::nullopt;
}

void ProductPosColorStore::put(qint64 productId, std::optional<quint32> color) {
    const auto existing =
        std::find_if(m_colors.begin(), m_colors.end(), [&](const auto &entry) { return entry.first == productId; });
    if (!color) {
        if (existing != m_colors.end())
            m_colors.erase(existing);
    } else if (existing != m_colors.end()) {
        existing->second = *color;
    } else {
        m_colors.emplace_back(productId, *color);
    }
}

void ProductPosColorStore::setColor(qint64 productId, std::optional<quint32> color) {
    if (!m_loaded)
        load();
    put(productId, color);
    persist();
}

void ProductPosColorStore::setColors(const std::vector<qint64> &productIds, std::optional<quint32> color) {
    if (!m_loaded)
        load();
    if (productIds.empty())
        return;
    std::set<qint64> seen;
    for (const qint64 id : productIds) {
        if (seen.insert(id).second)
            put(id, color);
    }
    persist();
}

void ProductPosColorStore::persist() {
    Json stored = Json::object();
    for (const auto &[id, color] : m_colors)
        stored[std::to_string(id)] = std::int64_t(color);
    m_preferences->setString(PreferenceKeys::productPosColors, dumpJson(stored));
}

bool ProductPosColorStore::isDark(quint32 color) {
    const double luminance =
        0.2126 * linear((color >> 16) & 0xFF) + 0.7152 * linear((color >> 8) & 0xFF) + 0.0722 * linear(color & 0xFF);
    return luminance < 0.45;
}

quint32 ProductPosColorStore::textOn(quint32 color) {
    return isDark(color) ? 0xFFFFFFFFu : 0xFF000000u;
}

} // namespace tallyra
