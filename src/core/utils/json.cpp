/*
 * Converts between JSON text, JSON values and display text. parseJson runs checkShape over the raw
 * text first, so the depth and key limits apply before the library builds anything, and then turns
 * the library's exceptions into JsonParseError. dumpJson writes real JSON, while textForm recurses
 * through a value to write text for people, which cannot be parsed back in general.
 */
#include "core/utils/json.h"

#include "core/utils/number_text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tallyra {

namespace {

// One pass over the text before the parser sees it: nesting depth and the key count of every object.
void checkShape(std::string_view text, int maxDepth, std::size_t maxKeys) {
    // A comma count cannot reach this value, so one stack can hold both kinds of bracket.
    constexpr std::size_t array = SIZE_MAX;
    // Per open bracket: the commas met at the object's own level so far, or `array`.
    std::vector<std::size_t> open;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skipping the character after a backslash keeps an escaped quote from ending the
            // string, which would make its brackets and commas count as structure.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // The size is the depth before this bracket: with a limit of 2, "[[" passes and a
            // third bracket throws. A negative limit acts as 0.
            if (open.size() >= std::size_t(std::max(maxDepth, 0)))
                throw JsonParseError("invalid JSON: nested deeper than " + std::to_string(maxDepth) + " levels");
            open.push_back(c == '[' ? array : 0);
        } else if (c == ']' || c == '}') {
            // Stray or mismatched closing brackets are let through here; the parser reports them
            // as syntax errors.
            if (!open.empty())
                open.pop_back();
        } else if (c == ',' && !open.empty() && open.back() != array) {
            // The first key has no comma before it, so with a limit of 3 the third comma announces
            // a fourth key and throws. Repeated keys count each time.
            if (++open.back() >= maxKeys)
                throw JsonParseError("invalid JSON: an object holds more than " + std::to_string(maxKeys) + " keys");
        }
    }
}

} // namespace

Json parseJson(std::string_view text, int maxDepth, std::size_t maxKeys) {
    checkShape(text, maxDepth, maxKeys);
    try {
        return Json::parse(text);
    } catch (const Json::exception &e) {
        // Not only syntax: a number beyond the range of a double is an out_of_range error of the library.
        throw JsonParseError(std::string("invalid JSON: ") + e.what());
    }
}

Json parseJson(const QString &text, int maxDepth, std::size_t maxKeys) {
    return parseJson(text.toStdString(), maxDepth, maxKeys);
}

std::string dumpJson(const Json &value) {
    // An indent of -1 keeps the text on one line. The library's default error handler would throw
    // on invalid UTF-8.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string textForm(const Json &value) {
    switch (value.type()) {
    case Json::value_t::string:
        // No quotes are added at any depth, so a list holding the single text "a, b" looks the
        // same as one holding "a" and "b".
        return value.get_ref<const std::string &>();
    case Json::value_t::number_float: {
        const double number = value.get<double>();
        // These are named first because realText throws for values that are not finite.
        if (std::isnan(number))
            return "NaN";
        if (std::isinf(number))
            return number > 0 ? "Infinity" : "-Infinity";
        return realText(number);
    }
    case Json::value_t::array: {
        std::string text = "[";
        bool first = true;
        for (const auto &item : value) {
            if (!first)
                text += ", ";
            first = false;
            text += textForm(item);
        }
        return text + "]";
    }
    case Json::value_t::object: {
        std::string text = "{";
        bool first = true;
        for (const auto &[key, item] : value.items()) {
            if (!first)
                text += ", ";
            first = false;
            text += key + ": " + textForm(item);
        }
        return text + "}";
    }
    case Json::value_t::binary:
        return std::to_string(value.get_binary().size()) + " bytes";
    case Json::value_t::discarded:
        return "null";
    // Null, booleans and integers read the same in JSON as on display.
    default:
        return dumpJson(value);
    }
}

QString toQString(const std::string &utf8) {
    // The explicit length keeps zero characters inside the text.
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

std::string toStdString(const QString &text) {
    return text.toStdString();
}

} // namespace tallyra
