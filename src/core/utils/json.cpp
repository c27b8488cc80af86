#include "core/utils/json.h"

#include "core/utils/number_text.h"

#include <cmath>

namespace tallyra {

namespace {

void checkDepth(std::string_view text, int maxDepth) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                throw JsonParseError("invalid JSON: nested deeper than " + std::to_string(maxDepth) + " levels");
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
}

} // namespace

Json parseJson(std::string_view text, int maxDepth) {
    checkDepth(text, maxDepth);
    try {
        return Json::parse(text);
    } catch (const Json::parse_error &e) {
        throw JsonParseError(std::string("invalid JSON: ") + e.what());
    }
}

Json parseJson(const QString &text, int maxDepth) {
    return parseJson(text.toStdString(), maxDepth);
}

std::string dumpJson(const Json &value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string textForm(const Json &value) {
    switch (value.type()) {
    case Json::value_t::string:
        return value.get_ref<const std::string &>();
    case Json::value_t::number_float: {
        const double number = value.get<double>();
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
    default:
        return dumpJson(value);
    }
}

QString toQString(const std::string &utf8) {
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

std::string toStdString(const QString &text) {
    return text.toStdString();
}

} // namespace tallyra
