#pragma once

#include "core/utils/json.h"

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tallyra {

// A map that cannot become a record: the record and the key are named, and no partial record is made.
class RecordReadError : public std::runtime_error {
public:
    // A value of another type than its field, or a text that should read as a number and does not.
    enum class Kind { wrongType, badNumberText };

    RecordReadError(std::string record, std::string field, const std::string &problem, Kind kind = Kind::wrongType);

    const std::string &record() const { return m_record; }
    const std::string &field() const { return m_field; }
    Kind kind() const { return m_kind; }

private:
    std::string m_record;
    std::string m_field;
    Kind m_kind;
};

// Value rules shared by every record; each returns none where the value does not fit its rule.

// A JSON integer within 64 bits (a real, a boolean or a text is not an integer).
std::optional<std::int64_t> jsonInteger(const Json &value);
// The value's text form ("5" for 5, "5.0" for 5.0, "true" for true, a text as it is).
QString textFormOf(const Json &value);
// The text form read as a decimal real: sign, digits, point, exponent and surrounding blanks; NaN, infinities,
// hexadecimal and anything out of range are not numbers. A JSON number is taken as it is.
std::optional<double> decimalReal(const Json &value);
// The text form read as a whole decimal integer with optional sign and surrounding blanks; a real (even 1.0),
// a boolean, hexadecimal and values beyond 64 bits are not integers.
std::optional<std::int64_t> decimalInteger(const Json &value);
// An integer as it is, a finite real truncated toward zero, anything else by decimalInteger.
std::optional<std::int64_t> truncatedInteger(const Json &value);
// The server's lenient flag: true, 1, 1.0 or the texts "1", "true", "yes" (trimmed, any case) are on;
// everything else, null included, is off.
bool apiFlagOn(const Json &value);
// A reply's "status": a boolean as it is, a number on when it is 1 (1.0 too), a text on when it is "1", "true",
// "success" or "ok" (trimmed, any case) and off otherwise; none for null, a list or a map.
std::optional<bool> apiStatusOn(const Json &value);
// truncatedInteger that also reads a text "0x..." (after an optional sign) as hexadecimal.
std::optional<std::int64_t> truncatedOrHexInteger(const Json &value);
// Like apiFlagOn, except that every number other than 0 is on (2 and 0.5 too).
bool nonZeroFlagOn(const Json &value);

// The reading view of one map of a record. Absent keys and JSON null read the same except where a rule says so.
// "strict" readers throw RecordReadError on a value of another JSON type; "lenient" readers give their default.
class JsonFields {
public:
    // The value must be a JSON object.
    JsonFields(const Json &map, const char *record);

    const Json &map() const { return *m_map; }
    const char *record() const { return m_record; }
    // The value under the key, or nullptr when it is absent or null.
    const Json *find(std::string_view key) const;
    // Whether the key is there at all, even with null.
    bool contains(std::string_view key) const;
    // The first of the keys whose value is present and not null, or nullptr.
    const Json *firstPresent(std::initializer_list<std::string_view> keys) const;
    [[noreturn]] void fail(std::string_view key, const std::string &problem,
                           RecordReadError::Kind kind = RecordReadError::Kind::wrongType) const;

    // Strict: the exact JSON type or absent/null.
    std::optional<std::int64_t> strictInt(std::string_view key) const;
    std::optional<double> strictReal(std::string_view key) const;   // a JSON real only: integers are not widened
    std::optional<double> strictNumber(std::string_view key) const; // a JSON integer or real
    std::optional<QString> strictText(std::string_view key) const;
    std::optional<bool> strictBool(std::string_view key) const;
    const Json *strictList(std::string_view key) const;   // nullptr when absent/null
    const Json *strictMap(std::string_view key) const;    // nullptr when absent/null
    std::int64_t requiredInt(std::string_view key) const; // strict, and absent/null fails

    // Parsed reals (decimalReal of the text form). Strict: a text that is no number fails the record.
    double parsedReal(std::string_view key, double whenMissing) const;
    double requiredParsedReal(std::string_view key) const; // absent or null fails too
    // Lenient: absent, null or no number gives none (or the fallback).
    std::optional<double> lenientReal(std::string_view key) const;
    double lenientRealOr(std::string_view key, double fallback) const;

    // Integer texts (decimalInteger of the text form).
    std::optional<std::int64_t> integerText(std::string_view key) const; // lenient: none when not a whole number
    std::int64_t integerTextOr(std::string_view key, std::int64_t fallback) const;
    std::int64_t requiredIntegerText(std::string_view key) const;              // strict: missing or no integer fails
    std::optional<std::int64_t> truncatedInt(std::string_view key) const;      // truncatedInteger, lenient
    std::optional<std::int64_t> truncatedOrHexInt(std::string_view key) const; // truncatedOrHexInteger, lenient

    // The text form of any value; none when absent or null.
    std::optional<QString> textForm(std::string_view key) const;
    // The text form of the first of the keys whose value is present and not null; none when none is.
    std::optional<QString> firstTextForm(std::initializer_list<std::string_view> keys) const;

    // apiFlagOn of the value (absent or null is off).
    bool flagOn(std::string_view key) const;
    // apiFlagOn when the key is there (null included, which is off); the fallback when it is missing.
    bool flagOnOrDefault(std::string_view key, bool fallback) const;

    // A list whose elements must all be maps, each made into a record; absent or null gives none.
    template <class Read>
    auto listOf(std::string_view key, Read read) const
        -> std::optional<std::vector<std::decay_t<decltype(read(std::declval<const Json &>()))>>> {
        const Json *items = strictList(key);
        if (!items)
            return std::nullopt;
        std::vector<std::decay_t<decltype(read(std::declval<const Json &>()))>> records;
        records.reserve(items->size());
        for (const Json &item : *items) {
            if (!item.is_object())
                fail(key, "every element must be a map, found " + describe(item));
            records.push_back(read(item));
        }
        return records;
    }

    // Lenient: the map elements of a list, each made into a record, other elements skipped; absent, null or no
    // list gives none.
    template <class Read>
    auto lenientListOf(std::string_view key, Read read) const
        -> std::optional<std::vector<std::decay_t<decltype(read(std::declval<const Json &>()))>>> {
        const Json *items = find(key);
        if (!items || !items->is_array())
            return std::nullopt;
        std::vector<std::decay_t<decltype(read(std::declval<const Json &>()))>> records;
        for (const Json &item : *items)
            if (item.is_object())
                records.push_back(read(item));
        return records;
    }

    // A nested record's map under the key, read by the record's fromJson; absent or null gives none.
    template <class Record>
    std::optional<Record> recordOf(std::string_view key) const {
        if (const Json *map = strictMap(key))
            return Record::fromJson(*map);
        return std::nullopt;
    }

    // A short description of a value for error messages ("text \"abc\"", "real 1.5").
    static std::string describe(const Json &value);

private:
    const Json *m_map;
    const char *m_record;
};

// Writers of map forms: an absent value is written as JSON null.
Json jsonOf(const std::optional<QString> &value);
Json jsonOf(const std::optional<std::int64_t> &value);
Json jsonOf(const std::optional<double> &value);
Json jsonOf(const QString &value);
Json jsonOf(const std::optional<bool> &value);

// A nested record's map, or null.
template <class Record>
Json jsonMapOf(const std::optional<Record> &record) {
    return record ? record->toJson() : Json(nullptr);
}

// The maps of a list of records.
template <class Record>
Json jsonListOf(const std::vector<Record> &records) {
    Json list = Json::array();
    for (const Record &record : records)
        list.push_back(record.toJson());
    return list;
}

// The maps of a list of records, or null for none.
template <class Record>
Json jsonListOf(const std::optional<std::vector<Record>> &records) {
    return records ? jsonListOf(*records) : Json(nullptr);
}

} // namespace tallyra
