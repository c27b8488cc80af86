#pragma once

#include "core/utils/json.h"
#include "models/data/drop_down_item_data.h"
#include "models/shared_list.h"

#include <QHashFunctions>
#include <QLatin1String>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tallyra {

// The text form and the hash of a screen's state record, both from its fields in order. The text reads
// "Name(field: value, …)": a record as its map form, a list as "[a, b]", an absent value as "null". A state
// hands its fields over by a member `template <class F> void forEachField(F &&f) const` that calls f(name, value)
// for each field in order. Equal states give equal texts and equal hashes.
namespace state_text {

inline QString valueText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

inline QString valueText(int value) {
    return QString::number(value);
}

inline QString valueText(std::int64_t value) {
    return QString::number(value);
}

inline QString valueText(const QString &value) {
    return value;
}

inline QString valueText(const DropDownItemData &item) {
    return QStringLiteral("DropDownItemData(position: %1, name: %2)").arg(item.position).arg(item.name);
}

// A record's map: its own JSON form, or the stored columns of the records that have no other.
template <class T>
Json recordMap(const T &record) {
    if constexpr (requires { record.toJson(); })
        return record.toJson();
    else
        return record.toJsonInsert();
}

template <class T>
QString valueText(const T &record) {
    return toQString(dumpJson(recordMap(record)));
}

template <class T>
QString valueText(const std::optional<T> &value) {
    return value ? valueText(*value) : QStringLiteral("null");
}

template <class T>
QString valueText(const SharedList<T> &list) {
    QStringList items;
    items.reserve(qsizetype(list.size()));
    for (const T &item : list)
        items << valueText(item);
    return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
}

inline void combine(std::size_t &seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

inline std::size_t valueHash(bool value) {
    return value ? 1 : 2;
}

inline std::size_t valueHash(int value) {
    return std::hash<int>{}(value);
}

inline std::size_t valueHash(std::int64_t value) {
    return std::hash<std::int64_t>{}(value);
}

inline std::size_t valueHash(const QString &value) {
    return qHash(value);
}

inline std::size_t valueHash(const DropDownItemData &item) {
    std::size_t seed = std::hash<std::int64_t>{}(item.position);
    combine(seed, qHash(item.name));
    return seed;
}

// Equal records give equal maps.
template <class T>
std::size_t valueHash(const T &record) {
    return std::hash<std::string>{}(dumpJson(recordMap(record)));
}

template <class T>
std::size_t valueHash(const std::optional<T> &value) {
    return value ? valueHash(*value) + 1 : 0;
}

template <class T>
std::size_t valueHash(const SharedList<T> &list) {
    std::size_t seed = list.size();
    for (const T &item : list)
        combine(seed, valueHash(item));
    return seed;
}

} // namespace state_text

template <class State>
QString stateText(QLatin1String name, const State &state) {
    QStringList fields;
    state.forEachField([&fields](const char *field, const auto &value) {
        fields << QLatin1String(field) + QStringLiteral(": ") + state_text::valueText(value);
    });
    return QString(name) + QLatin1Char('(') + fields.join(QStringLiteral(", ")) + QLatin1Char(')');
}

template <class State>
std::size_t stateHash(const State &state, std::size_t seed) {
    state.forEachField(
        [&seed](const char *, const auto &value) { state_text::combine(seed, state_text::valueHash(value)); });
    return seed;
}

} // namespace tallyra
