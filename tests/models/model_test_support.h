#pragma once

#include "core/utils/json.h"

#include <gtest/gtest.h>

#include <QFile>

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

inline std::vector<std::string> keysOf(const Json &map) {
    std::vector<std::string> keys;
    for (const auto &item : map.items())
        keys.push_back(item.key());
    return keys;
}

} // namespace tallyra::test
