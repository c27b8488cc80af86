#pragma once

#include <nlohmann/json.hpp>

#include <QString>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tallyra {

// Every map form (local row, cached JSON, server JSON, upload item) keeps its key order and writes 5.0 as a real.
using Json = nlohmann::ordered_json;

class JsonParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// nlohmann writes and copies values recursively, so a hostile depth would overflow the stack later on.
inline constexpr int defaultMaxJsonDepth = 512;

// Objects keep their key order, so the parser looks each key up among the ones before it: the cost grows with the
// square of the key count (80,000 keys take seconds). No answer or stored text of the register comes near this.
inline constexpr std::size_t maxJsonObjectKeys = 10000;

// Parses JSON text; malformed text, a number beyond the range of a double, nesting deeper than `maxDepth` levels
// or an object of more than `maxKeys` keys throws JsonParseError naming the cause, and nothing else.
Json parseJson(std::string_view text, int maxDepth = defaultMaxJsonDepth, std::size_t maxKeys = maxJsonObjectKeys);
Json parseJson(const QString &text, int maxDepth = defaultMaxJsonDepth, std::size_t maxKeys = maxJsonObjectKeys);

// Compact text as stored in the database and sent to the server: non-ASCII unescaped; invalid UTF-8 in a
// string is replaced instead of failing the whole write.
std::string dumpJson(const Json &value);

// The display text of a value as the register prints it in messages and logs: texts as they are, reals in their
// text form (5.0), lists as "[a, b]" and maps as "{key: value}".
std::string textForm(const Json &value);

QString toQString(const std::string &utf8);
std::string toStdString(const QString &text);

} // namespace tallyra
