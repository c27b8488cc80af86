/*
 * Turns loosely typed JSON into record fields under a few fixed rules. The free functions judge a
 * single value and answer none when it does not fit; JsonFields looks a key up, applies one of
 * them and decides whether a misfit throws or falls back. Lookups other than contains go through
 * find, which makes null and absent the same, and errors raised by the readers go through fail,
 * which adds the record's name. The jsonOf overloads go the other way and write absent values as
 * null.
 */
#include "models/json_readers.h"

#include "core/utils/number_text.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace tallyra {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The result is a view into the caller's buffer, so it must not outlive that text.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Digits with an optional point and exponent; from_chars alone would also take "inf", "nan" and hex forms.
bool isDecimalRealText(std::string_view text) {
    // Digits are counted on both sides of the point together, so "5." and ".5" pass while "." does
    // not. An exponent needs a digit of its own, so "1e" fails.
    std::size_t i = 0;
    std::size_t digits = 0;
    while (i < text.size() && isDigit(text[i]))
        ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i]))
            ++i, ++digits;
    }
    if (digits == 0)
        return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        const std::size_t exponentStart = i;
        while (i < text.size() && isDigit(text[i]))
            ++i;
        if (i == exponentStart)
            return false;
    }
    return i == text.size();
}

std::optional<double> decimalRealFromText(std::string_view text) {
    text = trimmed(text);
    // The sign is taken off by hand because from_chars does not accept a leading plus. Only one is
    // removed, so "+-5" still fails the shape test.
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (!isDecimalRealText(text))
        return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // The shape test says nothing about size: "1e400" passes it and is turned away here as out of
    // range.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return negative ? -value : value;
}

std::optional<std::int64_t> decimalIntegerFromText(std::string_view text) {
    return exactIntegerText(trimmed(text));
}

std::string typeName(const Json &value) {
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "integer";
    case Json::value_t::number_float:
        return "real";
    case Json::value_t::string:
        return "text";
    case Json::value_t::array:
        return "list";
    case Json::value_t::object:
        return "map";
    default:
        return "value";
    }
}

} // namespace

// The base class is built before the members, so the message copies both names before they are
// moved away. A result reads: Variation "price": expected a real, found integer 5. An empty field
// name is left out together with its quotes.
RecordReadError::RecordReadError(std::string record, std::string field, const std::string &problem, Kind kind)
    : std::runtime_error(record + (field.empty() ? std::string() : " \"" + field + "\"") + ": " + problem)
    , m_record(std::move(record))
    , m_field(std::move(field))
    , m_kind(kind) {}

std::optional<std::int64_t> jsonInteger(const Json &value) {
    // is_number_integer is also true for unsigned numbers, so those are excluded here and get
    // their own range check below.
    if (value.is_number_integer() && !value.is_number_unsigned())
        return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        // Casting 2^63 or more would wrap to a negative number, so such values give none.
        if (number <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return std::int64_t(number);
    }
    return std::nullopt;
}

QString textFormOf(const Json &value) {
    if (value.is_string())
        return toQString(value.get_ref<const std::string &>());
    return toQString(textForm(value));
}

std::optional<double> decimalReal(const Json &value) {
    if (value.is_number()) {
        // Integers beyond 2^53 may lose their last digits in this conversion.
        const double number = value.get<double>();
        return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
    }
    if (value.is_string())
        return decimalRealFromText(value.get_ref<const std::string &>());
    return std::nullopt;
}

std::optional<std::int64_t> decimalInteger(const Json &value) {
    if (value.is_number_integer())
        return jsonInteger(value);
    if (value.is_string())
        return decimalIntegerFromText(value.get_ref<const std::string &>());
    // Reals read "1.0", booleans "true": neither is a whole decimal integer.
    return std::nullopt;
}

std::optional<std::int64_t> truncatedInteger(const Json &value) {
    // Only JSON reals are truncated: 2.9 gives 2 and -2.9 gives -2. Texts go to decimalInteger.
    // The range must be checked before the cast, which is undefined for values that do not fit.
    if (value.is_number_float()) {
        const double truncated = std::trunc(value.get<double>());
        // 2^63 itself is out of range; anything below it truncates exactly.
        if (!std::isfinite(truncated) || truncated < -9223372036854775808.0 || truncated >= 9223372036854775808.0)
            return std::nullopt;
        return std::int64_t(truncated);
    }
    return decimalInteger(value);
}

std::optional<std::int64_t> truncatedOrHexInteger(const Json &value) {
    if (!value.is_string())
        return truncatedInteger(value);
    std::string_view text = trimmed(value.get_ref<const std::string &>());
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Without a prefix and at least one character after it, the value is read as decimal. The
    // original text is passed on because the local view has already lost its sign.
    if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
        return decimalIntegerFromText(value.get_ref<const std::string &>());
    // from_chars does not understand the 0x prefix, so it is cut off first. Reading into an
    // unsigned type also rejects a second sign, as in "0x-5"; "-0x1F" gives -31.
    text.remove_prefix(2);
    std::uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, 16);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    // The negative side reaches one further: a magnitude of 2^63 is allowed with a minus and
    // refused without one.
    const auto limit = std::uint64_t(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
    if (magnitude > limit)
        return std::nullopt;
    // Negate in unsigned arithmetic so that the lowest 64-bit value needs no special case.
    return negative ? std::int64_t(~magnitude + 1) : std::int64_t(magnitude);
}

// Only JSON numbers get the wider rule; the text "2" still goes to apiFlagOn and is off, while the
// number 2 is on.
bool nonZeroFlagOn(const Json &value) {
    if (value.is_number())
        return value.get<double>() != 0.0;
    return apiFlagOn(value);
}

bool apiFlagOn(const Json &value) {
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return value.get<double>() == 1.0;
    if (value.is_null())
        return false;
    // The comparison is on the text, not its numeric value: " YES " is on, but the text "1.0" is
    // off although the number 1.0 is on.
    const QString text = textFormOf(value).trimmed().toLower();
    return text == QLatin1String("1") || text == QLatin1String("true") || text == QLatin1String("yes");
}

// None lets a caller tell a reply without a usable status from one that reports failure. The
// accepted words differ from apiFlagOn: "yes" is off here.
std::optional<bool> apiStatusOn(const Json &value) {
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return value.get<double>() == 1.0;
    if (value.is_string()) {
        const QString text = textFormOf(value).trimmed().toLower();
        return text == QLatin1String("1") || text == QLatin1String("true") || text == QLatin1String("success") ||
               text == QLatin1String("ok");
    }
    return std::nullopt;
}

// Only pointers are kept, so the map and the record name must outlive this view; a temporary map
// would leave it dangling. The type check here is what lets the lookups treat the value as an
// object.
JsonFields::JsonFields(const Json &map, const char *record)
    : m_map(&map)
    , m_record(record) {
    if (!map.is_object())
        throw RecordReadError(record, "", "expected a map, found " + describe(map));
}

const Json *JsonFields::find(std::string_view key) const {
    const auto it = m_map->find(key);
    if (it == m_map->end() || it->is_null())
        return nullptr;
    // The pointer leads into the map itself and is good only as long as that element stays in
    // place.
    return &*it;
}

bool JsonFields::contains(std::string_view key) const {
    return m_map->contains(key);
}

// The order of the keys is their precedence. An empty text, 0 or false counts as present and ends
// the search.
const Json *JsonFields::firstPresent(std::initializer_list<std::string_view> keys) const {
    for (std::string_view key : keys)
        if (const Json *value = find(key))
            return value;
    return nullptr;
}

void JsonFields::fail(std::string_view key, const std::string &problem, RecordReadError::Kind kind) const {
    throw RecordReadError(m_record, std::string(key), problem, kind);
}

// An unsigned number too large for 64 signed bits fails here like a wrong type. The function may
// end on fail because that is declared as never returning.
std::optional<std::int64_t> JsonFields::strictInt(std::string_view key) const {
    const Json *value = find(key);
    if (!value)
        return std::nullopt;
    if (auto number = jsonInteger(*value))
        return number;
    fail(key, "expected an integer, found " + describe(*value));
}

std::optional<double> JsonFields::strictReal(std::string_view key) const {
    const Json *value = find(key);
    if (!value)
        return std::nullopt;
    if (!value->is_number_float())
        fail(key, "expected a real, found " + describe(*value));
    return value->get<double>();
}

std::optional<double> JsonFields::strictNumber(std::string_view key) const {
    const Json *value = find(key);
    if (!value)
        return std::nullopt;
    if (!value->is_number())
        fail(key, "expected a number, found " + describe(*value));
    return value->get<double>();
}

// The text is kept as it is: blanks are not trimmed, and an empty text stays an empty text instead
// of becoming none.
std::optional<QString> JsonFields::strictText(std::string_view key) const {
    const Json *value = find(key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        fail(key, "expected a text, found " + describe(*value));
    return toQString(value->get_ref<const std::string &>());
}

std::optional<bool> JsonFields::strictBool(std::string_view key) const {
    const Json *value = find(key);
    if (!value)
        return std::nullopt;
    if (!value->is_boolean())
        fail(key, "expected true or false, found " + describe(*value));
    return value->get<bool>();
}

const Json *JsonFields::strictList(std::string_view key) const {
    const Json *value = find(key);
    if (value && !value->is_array())
        fail(key, "expected a list, found " + describe(*value));
    return value;
}

const Json *JsonFields::strictMap(std::string_view key) const {
    const Json *value = find(key);
    if (value && !value->is_object())
        fail(key, "expected a map, found " + describe(*value));
    return value;
}

// A value of the wrong type already throws inside strictInt, so only an absent or null one reaches
// the failure here.
std::int64_t JsonFields::requiredInt(std::string_view key) const {
    if (auto number = strictInt(key))
        return *number;
    fail(key, "is required");
}

// The default covers only absent or null. With a default of 1.0, a missing key gives 1.0, "2.5"
// gives 2.5 and "abc" throws. A boolean, list or map is also reported as badNumberText.
double JsonFields::parsedReal(std::string_view key, double whenMissing) const {
    const Json *value = find(key);
    if (!value)
        return whenMissing;
    if (auto number = decimalReal(*value))
        return *number;
    fail(key, "Invalid double: " + describe(*value), RecordReadError::Kind::badNumberText);
}

double JsonFields::requiredParsedReal(std::string_view key) const {
    if (!find(key))
        fail(key, "is required");
    // The 0.0 is never returned, since the key was just found to hold a value.
    return parsedReal(key, 0.0);
}

// An absent value and an unreadable one both come back as none, so a caller that must tell them
// apart needs parsedReal.
std::optional<double> JsonFields::lenientReal(std::string_view key) const {
    const Json *value = find(key);
    return value ? decimalReal(*value) : std::nullopt;
}

double JsonFields::lenientRealOr(std::string_view key, double fallback) const {
    return lenientReal(key).value_or(fallback);
}

std::optional<std::int64_t> JsonFields::integerText(std::string_view key) const {
    const Json *value = find(key);
    return value ? decimalInteger(*value) : std::nullopt;
}

std::int64_t JsonFields::integerTextOr(std::string_view key, std::int64_t fallback) const {
    return integerText(key).value_or(fallback);
}

std::int64_t JsonFields::requiredIntegerText(std::string_view key) const {
    const Json *value = find(key);
    // A missing value is reported with the default kind, wrongType; only a present value that is
    // no whole number gets badNumberText.
    if (!value)
        fail(key, "is required");
    if (auto number = decimalInteger(*value))
        return *number;
    fail(key, "expected a whole number, found " + describe(*value), RecordReadError::Kind::badNumberText);
}

std::optional<std::int64_t> JsonFields::truncatedInt(std::string_view key) const {
    const Json *value = find(key);
    return value ? truncatedInteger(*value) : std::nullopt;
}

std::optional<std::int64_t> JsonFields::truncatedOrHexInt(std::string_view key) const {
    const Json *value = find(key);
    return value ? truncatedOrHexInteger(*value) : std::nullopt;
}

std::optional<QString> JsonFields::textForm(std::string_view key) const {
    const Json *value = find(key);
    return value ? std::optional<QString>(textFormOf(*value)) : std::nullopt;
}

std::optional<QString> JsonFields::firstTextForm(std::initializer_list<std::string_view> keys) const {
    const Json *value = firstPresent(keys);
    return value ? std::optional<QString>(textFormOf(*value)) : std::nullopt;
}

bool JsonFields::flagOn(std::string_view key) const {
    const Json *value = find(key);
    return value && apiFlagOn(*value);
}

bool JsonFields::flagOnOrDefault(std::string_view key, bool fallback) const {
    // contains is used instead of find so that an explicit null counts as an answer: with a
    // fallback of true, a missing key is on but null is off.
    if (!contains(key))
        return fallback;
    return flagOn(key);
}

std::string JsonFields::describe(const Json &value) {
    // Containers are only counted: dumping a deeply nested value would recurse as deep as it goes.
    if (value.is_array())
        return "list of " + std::to_string(value.size()) + " elements";
    if (value.is_object())
        return "map of " + std::to_string(value.size()) + " keys";
    // The limit counts bytes, not characters, and keeps long texts from filling the error message.
    constexpr std::size_t limit = 60;
    if (value.is_string() && value.get_ref<const std::string &>().size() > limit) {
        std::string text = value.get_ref<const std::string &>().substr(0, limit);
        // Do not leave half a UTF-8 sequence at the cut.
        while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80)
            text.pop_back();
        // After the continuation bytes, the lead byte goes too. A complete character ending at the
        // cut is also dropped: a two-byte one in bytes 59 and 60 leaves 58 bytes.
        if (!text.empty() && (static_cast<unsigned char>(text.back()) & 0x80))
            text.pop_back();
        return "text " + dumpJson(Json(text)) + "...";
    }
    return typeName(value) + " " + dumpJson(value);
}

// Writing null instead of skipping the key keeps the set of keys in a written map the same for
// every record.
Json jsonOf(const std::optional<QString> &value) {
    return value ? Json(value->toStdString()) : Json(nullptr);
}

Json jsonOf(const std::optional<std::int64_t> &value) {
    return value ? Json(*value) : Json(nullptr);
}

Json jsonOf(const std::optional<double> &value) {
    return value ? Json(*value) : Json(nullptr);
}

Json jsonOf(const std::optional<bool> &value) {
    return value ? Json(*value) : Json(nullptr);
}

// A plain QString has no absent state here, so even a null QString is written as an empty text and
// not as null.
Json jsonOf(const QString &value) {
    return Json(value.toStdString());
}

} // namespace tallyra
