#include "core/utils/number_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace tallyra {

namespace {

void requireFinite(double value, const char *operation) {
    if (std::isnan(value))
        throw NumberTextError(std::string(operation) + ": NaN has no number text");
    if (std::isinf(value))
        throw NumberTextError(std::string(operation) + ": an infinite value has no number text");
}

// Adds one unit in the last place of a plain decimal text ("-12.99" -> "-13.00"), keeping its sign.
std::string incrementMagnitude(std::string text) {
    int i = int(text.size()) - 1;
    for (; i >= 0; --i) {
        char &c = text[std::size_t(i)];
        if (c == '.' || c == '-')
            continue;
        if (c == '9') {
            c = '0';
            continue;
        }
        ++c;
        return text;
    }
    const std::size_t firstDigit = text[0] == '-' ? 1 : 0;
    text.insert(firstDigit, 1, '1');
    return text;
}

bool isInteger(double value) {
    return std::isfinite(value) && std::trunc(value) == value;
}

} // namespace

std::string realText(double value) {
    requireFinite(value, "realText");
    std::array<char, 400> buffer{};
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    if (ec != std::errc())
        throw NumberTextError("realText: value does not fit the buffer");
    std::string text(buffer.data(), end);
    if (text.find('.') == std::string::npos)
        text += ".0";
    return text;
}

QString realQText(double value) {
    return QString::fromStdString(realText(value));
}

std::optional<std::int64_t> exactIntegerText(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // from_chars would take a second sign; only digits may follow.
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    // The magnitude is read unsigned so that the lowest 64-bit value still fits.
    std::uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    constexpr auto maxPositive = std::uint64_t(std::numeric_limits<std::int64_t>::max());
    if (!negative)
        return magnitude <= maxPositive ? std::optional<std::int64_t>(std::int64_t(magnitude)) : std::nullopt;
    if (magnitude > maxPositive + 1)
        return std::nullopt;
    return magnitude == maxPositive + 1 ? std::numeric_limits<std::int64_t>::min() : -std::int64_t(magnitude);
}

std::string intText(std::int64_t value) {
    return std::to_string(value);
}

std::string fixedText(double value, int decimals) {
    requireFinite(value, "fixedText");
    if (decimals < 0 || decimals > 20)
        throw NumberTextError("fixedText: decimals must be between 0 and 20");
    std::array<char, 400> buffer{};
    auto [end, ec] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, decimals);
    if (ec != std::errc())
        throw NumberTextError("fixedText: value does not fit the buffer");
    std::string rounded(buffer.data(), end);

    // to_chars breaks an exact tie towards even. A tie needs an exact expansion of exactly decimals + 1 digits,
    // which for a binary fraction m / 2^k (m odd) means k == decimals + 1; it then always ends in 5.
    const bool tie = isInteger(std::ldexp(value, decimals + 1)) && !isInteger(std::ldexp(value, decimals));
    if (!tie)
        return rounded;
    auto [exactEnd, exactEc] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, decimals + 1);
    if (exactEc != std::errc())
        return rounded;
    std::string truncated(buffer.data(), exactEnd - 1);
    if (truncated.ends_with('.'))
        truncated.pop_back();
    return incrementMagnitude(truncated);
}

std::string decimalFixedText(double value, int decimals) {
    requireFinite(value, "decimalFixedText");
    if (decimals < 0 || decimals > 20)
        throw NumberTextError("decimalFixedText: decimals must be between 0 and 20");
    std::string text = realText(value); // always holds a point and a digit after it
    const std::size_t point = text.find('.');
    const std::size_t end = point + 1 + std::size_t(decimals);
    if (text.size() <= end) {
        text.append(end - text.size(), '0');
        return text;
    }
    // The first dropped digit decides: from 5 on the rest only adds, so a half and more goes away from zero.
    const bool up = text[end] >= '5';
    text.resize(decimals == 0 ? point : end);
    return up ? incrementMagnitude(std::move(text)) : text;
}

double roundTo9(double value) {
    const std::string text = fixedText(value, 9);
    double result = 0;
    std::from_chars(text.data(), text.data() + text.size(), result);
    return result;
}

} // namespace tallyra
