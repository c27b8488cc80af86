#pragma once

#include "core/utils/json.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cstddef>
#include <string>
#include <vector>

namespace tallyra::test {

// A JSON fixture under tests/models/fixtures.
inline Json loadModelFixture(const char *name) {
    QFile file(QStringLiteral(TALLYRA_TEST_DATA_DIR "/models/fixtures/") + QString::fromUtf8(name));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(std::string("missing fixture ") + name);
    return parseJson(std::string_view(file.readAll().toStdString()));
}

inline Json json(const char *text) {
    return parseJson(std::string_view(text));
}

// A record's field names in their order, without the first `skip` of them.
template <class Fields>
std::vector<std::string> fieldNames(std::size_t skip = 0) {
    return {Fields::values.begin() + skip, Fields::values.end()};
}

inline std::vector<std::string> keysOf(const Json &map) {
    std::vector<std::string> keys;
    for (const auto &item : map.items())
        keys.push_back(item.key());
    return keys;
}

} // namespace tallyra::test
