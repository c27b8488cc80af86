#include "core/storage/product_pos_color_store.h"

#include "core/utils/json.h"
#include "core/utils/number_text.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace tallyra {

namespace {

double linear(quint32 channel) {
    const double c = channel / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Reads the stored map in one pass, in its order. A colour per product of a large catalogue is more keys than the
// general JSON reader takes (it keeps key order at a cost that grows with the square of their count), so the map is
// read event by event: the same rules, without that cost. Text that is not JSON, a number beyond a double or
// nesting past the usual depth make the whole map unreadable; an entry that is not a product id with a 32-bit
// colour is left out; a repeated product keeps its first place and its last colour.
class ColorMapReader {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    ProductPosColorStore::ColorMap colors;

    bool null() { return value(std::nullopt); }
    bool boolean(bool) { return value(std::nullopt); }
    bool number_integer(number_integer_t number) { return value(qint64(number)); }
    bool number_unsigned(number_unsigned_t number) {
        return value(number > number_unsigned_t(std::numeric_limits<qint64>::max()) ? std::nullopt
                                                                                    : std::optional<qint64>(number));
    }
    bool number_float(number_float_t number, const string_t &) { return std::isfinite(number) && value(std::nullopt); }
    bool string(string_t &text) { return value(exactIntegerText(text)); }
    bool binary(binary_t &) { return value(std::nullopt); }
    bool start_object(std::size_t) { return open(true); }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(false); }
    bool end_array() { return close(); }
    bool key(string_t &name) {
        if (m_depth == 1)
            m_id = exactIntegerText(name);
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) { return false; }

    bool isMap() const { return m_map; }

private:
    bool open(bool object) {
        if (m_depth == 0)
            m_map = object;
        else if (m_depth == 1)
            value(std::nullopt); // a list or map is no colour
        return ++m_depth <= defaultMaxJsonDepth;
    }
    bool close() {
        --m_depth;
        return true;
    }
    bool value(std::optional<qint64> color) {
        if (m_depth != 1 || !m_map)
            return true;
        const std::optional<qint64> id = std::exchange(m_id, std::nullopt);
        // A value beyond 32 bits is no colour; cutting it would show a wrong one instead of the default.
        if (!id || !color || *color < 0 || *color > qint64(0xFFFFFFFFu))
            return true;
        const auto [at, added] = m_positions.try_emplace(*id, colors.size());
        if (added)
            colors.emplace_back(*id, quint32(*color));
        else
            colors[at->second].second = quint32(*color);
        return true;
    }

    int m_depth = 0;
    bool m_map = false;
    std::optional<qint64> m_id;
    std::unordered_map<qint64, std::size_t> m_positions;
};

ProductPosColorStore::ColorMap readColorMap(const std::string &text) {
    ColorMapReader reader;
    try {
        if (!Json::sax_parse(text, &reader) || !reader.isMap())
            return {};
    } catch (const std::exception &) {
        return {};
    }
    return std::move(reader.colors);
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
    if (text && !text->empty())
        colors = readColorMap(*text);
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

void ProductPosColorStore::setColor(qint64 productId, std::optional<quint32> color) {
    if (!m_loaded)
        load();
    apply({productId}, color);
    persist();
}

void ProductPosColorStore::setColors(const std::vector<qint64> &productIds, std::optional<quint32> color) {
    if (!m_loaded)
        load();
    if (productIds.empty())
        return;
    apply(productIds, color);
    persist();
}

// One pass over the map and the ids, whatever their number: colouring a whole catalogue stays quick.
void ProductPosColorStore::apply(const std::vector<qint64> &productIds, std::optional<quint32> color) {
    if (!color) {
        const std::unordered_set<qint64> removed(productIds.begin(), productIds.end());
        std::erase_if(m_colors, [&removed](const auto &entry) { return removed.contains(entry.first); });
    } else {
        std::unordered_map<qint64, std::size_t> positions;
        positions.reserve(m_colors.size() + productIds.size());
        for (std::size_t i = 0; i < m_colors.size(); ++i)
            positions.try_emplace(m_colors[i].first, i);
        for (const qint64 id : productIds) {
            const auto [at, added] = positions.try_emplace(id, m_colors.size());
            if (added)
                m_colors.emplace_back(id, *color);
            else
                m_colors[at->second].second = *color;
        }
    }
}

void ProductPosColorStore::persist() {
    // Written by hand: the general writer keeps key order at a cost that grows with the square of the key count.
    std::string text = "{";
    text.reserve(m_colors.size() * 24 + 2);
    for (const auto &[id, color] : m_colors) {
        if (text.size() > 1)
            text += ',';
        text += '"';
        text += std::to_string(id);
        text += "\":";
        text += std::to_string(color);
    }
    text += '}';
    m_preferences->setString(PreferenceKeys::productPosColors, text);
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
