/*
 * Keeps, for each session, a list of text keys for its marked cart lines, all in one JSON object
 * under one preference entry. Nothing is cached: keysFor parses the stored text on each call, and
 * mark reads it, changes it and writes it back whole. lineKey gives equal text for equal lines, so
 * finding a line is a plain string comparison. The order of sessions in the object carries
 * meaning, since mark drops them from the front.
 */
#include "core/storage/manual_cart_price_store.h"

#include "core/utils/json.h"
#include "core/utils/number_text.h"

#include <algorithm>
#include <cmath>

namespace tallyra {

CartLineIdentity CartLineIdentity::of(const BagProductData &line) {
    CartLineIdentity identity{line.productId, line.variantId, line.unitId, line.note, {}};
    if (line.subGroupDetails) {
        for (const auto &choice : *line.subGroupDetails)
            identity.modifiers.push_back({choice.detail.id, choice.quantity});
    }
    return identity;
}

ManualCartPriceStore::ManualCartPriceStore(std::shared_ptr<KeyValueStore> preferences)
    : m_preferences(std::move(preferences)) {}

ManualCartPriceStore &ManualCartPriceStore::shared() {
    static ManualCartPriceStore store(KeyValueStore::shared());
    return store;
}

QString ManualCartPriceStore::lineKey(const CartLineIdentity &line) {
    const auto id = [](const std::optional<qint64> &value) {
        // An absent id is written as "null", which keeps it distinct from id 0. Product 7 without
        // a variant, unit 2, note " hot " and no modifiers gives "7|null|2|hot|".
        return value ? QString::number(*value) : QStringLiteral("null");
    };
    std::vector<std::string> modifiers;
    for (const auto &modifier : line.modifiers)
        modifiers.push_back(intText(modifier.detailId.value_or(0)) + ":" +
                            realText(std::isfinite(modifier.quantity) ? modifier.quantity : 0.0));
    // Sorting makes the key independent of the order in which modifiers were chosen. It compares
    // text, so id 12 comes before id 5; only a consistent order matters here.
    std::sort(modifiers.begin(), modifiers.end());
    QStringList modifierTexts;
    for (const auto &text : modifiers)
        modifierTexts << QString::fromStdString(text);
    return QStringList{id(line.productId), id(line.variantId), id(line.unitId), line.note.value_or(QString()).trimmed(),
                       modifierTexts.join(QLatin1Char(','))}
        .join(QLatin1Char('|'));
}

// Unreadable text and a top level that is not an object both read as no sessions. Since mark
// writes back only what this returns, entries skipped here disappear from storage at the next
// mark.
std::vector<std::pair<QString, QStringList>> ManualCartPriceStore::read() const {
    std::vector<std::pair<QString, QStringList>> sessions;
    const auto text = m_preferences->getString(PreferenceKeys::manualCartPriceOverrides);
    if (!text || text->empty())
        return sessions;
    Json stored;
    try {
        stored = parseJson(*text);
    } catch (const JsonParseError &) {
        return sessions;
    }
    if (!stored.is_object())
        return sessions;
    for (const auto &[name, value] : stored.items()) {
        if (!value.is_array())
            continue;
        QStringList keys;
        for (const auto &element : value) {
            const QString key = toQString(textForm(element));
            if (!keys.contains(key))
                keys << key;
        }
        sessions.emplace_back(toQString(name), keys);
    }
    return sessions;
}

QStringList ManualCartPriceStore::keysFor(qint64 sessionId) const {
    const QString name = QString::number(sessionId);
    for (const auto &[session, keys] : read()) {
        if (session == name)
            return keys;
    }
    return {};
}

void ManualCartPriceStore::mark(qint64 sessionId, const CartLineIdentity &line) {
    auto sessions = read();
    const QString name = QString::number(sessionId);
    const QString key = lineKey(line);
    auto session =
        std::find_if(sessions.begin(), sessions.end(), [&](const auto &entry) { return entry.first == name; });
    if (session == sessions.end()) {
        sessions.emplace_back(name, QStringList{});
        // emplace_back may move the vector's elements, so the iterator is taken again from the new
        // end.
        session = sessions.end() - 1;
    }
    if (!session->second.contains(key))
        session->second << key;
    // A new session sits at the back and survives the cut. With 41 sessions, end minus 40 is the
    // second element, so just the first is erased.
    if (sessions.size() > size_t(maxSessions))
        sessions.erase(sessions.begin(), sessions.end() - maxSessions);

    Json stored = Json::object();
    for (const auto &[id, keys] : sessions) {
        Json list = Json::array();
        for (const auto &k : keys)
            list.push_back(k.toStdString());
        stored[id.toStdString()] = std::move(list);
    }
    m_preferences->setString(PreferenceKeys::manualCartPriceOverrides, dumpJson(stored));
}

} // namespace tallyra
