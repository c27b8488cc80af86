/*
 * Feeds JSON texts to the scalar readers and to JsonFields and pins down which spellings count as
 * a value. Each scalar test walks a table of input and expected answer, where a misfit reads as
 * nothing or as off. The JsonFields tests wrap a map together with a record name: strict and
 * required readers throw RecordReadError carrying that name and the key, while lenient ones give
 * nothing or a default. Nested records and lists are built by passing element maps on to a reader
 * function.
 */
#include "models/json_readers.h"

#include "models/model_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace tallyra;

namespace {

using test::json;

// A text is read like a number once the blanks around it are dropped, and one side of the decimal
// point may be missing. The whole text has to be used up: "12abc" gives nothing rather than 12.
TEST(DecimalReal, readsNumbersAndNumericTextsOnly) {
    // The input is JSON source, not the bare value, so the escaped quotes in a row decide whether
    // the reader meets a text or a number.
    struct Case {
        const char *json;
        std::optional<double> expected;
    };
    // 18446744073709551615 is past the signed 64-bit range but still reads as a real, rounded to
    // the nearest double. 1e400 is past the range of a double and gives nothing instead of
    // infinity.
    const Case cases[] = {
        {"12", 12.0},
        {"12.5", 12.5},
        {"-3", -3.0},
        {"\"12.50\"", 12.5},
        {"\"  7 \"", 7.0},
        {"\"+4\"", 4.0},
        {"\"-0.25\"", -0.25},
        {"\".5\"", 0.5},
        {"\"5.\"", 5.0},
        {"\"1e3\"", 1000.0},
        {"18446744073709551615", 18446744073709551615.0},
        {"\"\"", std::nullopt},
        {"\"   \"", std::nullopt},
        {"\"abc\"", std::nullopt},
        {"\"12abc\"", std::nullopt},
        {"\"1,5\"", std::nullopt},
        {"\"NaN\"", std::nullopt},
        {"\"Infinity\"", std::nullopt},
        {"\"-inf\"", std::nullopt},
        {"\"0x1A\"", std::nullopt},
        {"\"1e400\"", std::nullopt},
        {"\"e5\"", std::nullopt},
        {"\"1e\"", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
        {"[1]", std::nullopt},
        {"{\"a\":1}", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(decimalReal(json(c.json)), c.expected);
    }
    // JSON source has no spelling for NaN or infinity, so these two values are put into a Json
    // directly.
    EXPECT_EQ(decimalReal(Json(std::numeric_limits<double>::quiet_NaN())), std::nullopt);
    EXPECT_EQ(decimalReal(Json(std::numeric_limits<double>::infinity())), std::nullopt);
}

TEST(DecimalInteger, readsWholeDecimalNumbersOnly) {
    struct Case {
        const char *json;
        std::optional<std::int64_t> expected;
    };
    // The limits are tested from both sides: 9223372036854775807 is read, one more gives nothing,
    // both as a text and as a number. 17.0 is refused although it is whole, because the decimal
    // point makes it a real.
    const Case cases[] = {
        {"17", 17},
        {"-17", -17},
        {"\"17\"", 17},
        {"\" 17 \"", 17},
        {"\"+17\"", 17},
        {"\"9223372036854775807\"", std::numeric_limits<std::int64_t>::max()},
        {"\"-9223372036854775808\"", std::numeric_limits<std::int64_t>::min()},
        {"\"9223372036854775808\"", std::nullopt},
        {"9223372036854775808", std::nullopt},
        {"\"123456789012345678901234567890\"", std::nullopt},
        {"17.0", std::nullopt},
        {"1.5", std::nullopt},
        {"\"5.5\"", std::nullopt},
        {"\"0x10\"", std::nullopt},
        {"\"1e3\"", std::nullopt},
        {"\"\"", std::nullopt},
        {"\"-\"", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
        {"[17]", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(decimalInteger(json(c.json)), c.expected);
    }
}

// Only JSON reals are truncated. A text still has to be a whole number, so 12.9 reads as 12 but
// "12.9" reads as nothing.
TEST(TruncatedInteger, truncatesRealsTowardZero) {
    EXPECT_EQ(truncatedInteger(json("12.9")), 12);
    EXPECT_EQ(truncatedInteger(json("-12.9")), -12);
    EXPECT_EQ(truncatedInteger(json("\"12\"")), 12);
    EXPECT_EQ(truncatedInteger(json("\"12.9\"")), std::nullopt);
    EXPECT_EQ(truncatedInteger(json("\"abc\"")), std::nullopt);
    EXPECT_EQ(truncatedInteger(json("1e300")), std::nullopt);
    // This is 2^63, one past the largest 64-bit integer. That largest integer itself rounds up to
    // 2^63 as a double, so a range check written as "not greater than the maximum" would let this
    // value into an overflowing conversion.
    EXPECT_EQ(truncatedInteger(json("9223372036854775808.0")), std::nullopt);
    EXPECT_EQ(truncatedInteger(Json(std::numeric_limits<double>::quiet_NaN())), std::nullopt);
}

TEST(ApiFlagOn, acceptsTheServersSpellingsOfOn) {
    struct Case {
        const char *json;
        bool expected;
    };
    // Numbers are on only when equal to one, so 2 is off. Texts are trimmed and compared without
    // case to a few words: "1" is on, yet "1.0" is off although the number 1.0 is on.
    const Case cases[] = {
        {"true", true},    {"1", true},          {"1.0", true},      {"\" Yes \"", true}, {"\"TRUE\"", true},
        {"\"1\"", true},   {"false", false},     {"0", false},       {"0.0", false},      {"null", false},
        {"\"on\"", false}, {"\"2\"", false},     {"2", false},       {"\"no\"", false},   {"\"\"", false},
        {"[1]", false},    {"{\"a\":1}", false}, {"\"1.0\"", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(apiFlagOn(json(c.json)), c.expected);
    }
}

TEST(ApiStatusOn, readsTheServersSpellingsOfAStatus) {
    struct Case {
        const char *json;
        std::optional<bool> expected;
    };
    // The accepted words differ from those of apiFlagOn: "ok" and "success" count as on here,
    // while "yes" does not. An unknown text is a plain false, but null, a list or a map gives no
    // status at all, so callers must handle three answers.
    const Case cases[] = {
        {"true", true},
        {"false", false},
        {"1", true},
        {"1.0", true},
        {"0", false},
        {"2", false},
        {"\" OK \"", true},
        {"\"Success\"", true},
        {"\"TRUE\"", true},
        {"\"1\"", true},
        {"\"yes\"", false},
        {"\"1.0\"", false},
        {"\"fail\"", false},
        {"\"\"", false},
        {"null", std::nullopt},
        {"[1]", std::nullopt},
        {"{\"a\":1}", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(apiStatusOn(json(c.json)), c.expected);
    }
}

TEST(JsonFields, strictReadersRejectOtherTypesNamingRecordAndKey) {
    // One key for each JSON type, plus "big", which is 2^64 - 1 and fits an unsigned 64-bit
    // integer but not a signed one.
    const Json map = json(R"({"i":5,"r":5.0,"t":"x","b":true,"l":[],"m":{},"n":null,"big":18446744073709551615})");
    const JsonFields fields(map, "Sample");
    EXPECT_EQ(fields.strictInt("i"), 5);
    EXPECT_EQ(fields.strictReal("r"), 5.0);
    EXPECT_EQ(fields.strictNumber("i"), 5.0);
    EXPECT_EQ(fields.strictText("t"), QStringLiteral("x"));
    EXPECT_EQ(fields.strictBool("b"), true);
    EXPECT_NE(fields.strictList("l"), nullptr);
    EXPECT_NE(fields.strictMap("m"), nullptr);
    // A null and an absent key look the same to the strict readers: both give nothing and neither
    // throws.
    for (const char *key : {"n", "missing"}) {
        EXPECT_EQ(fields.strictInt(key), std::nullopt);
        EXPECT_EQ(fields.strictText(key), std::nullopt);
        EXPECT_EQ(fields.strictList(key), nullptr);
    }

    // The call is held in a function so that it runs inside the try block below and not while the
    // table is being built.
    struct Case {
        const char *what;
        std::function<void()> read;
        const char *key;
    };
    // Strict means no conversion between number types either: 5.0 is refused as an integer and 5
    // as a real, while strictNumber took the 5 above. Only the last row fails because of a missing
    // key, since requiredInt does not accept absence.
    const Case failures[] = {
        {"real as integer", [&] { fields.strictInt("r"); }, "r"},
        {"text as integer", [&] { fields.strictInt("t"); }, "t"},
        {"boolean as integer", [&] { fields.strictInt("b"); }, "b"},
        {"integer beyond 64 bits", [&] { fields.strictInt("big"); }, "big"},
        {"integer as real", [&] { fields.strictReal("i"); }, "i"},
        {"text as number", [&] { fields.strictNumber("t"); }, "t"},
        {"integer as text", [&] { fields.strictText("i"); }, "i"},
        {"map as list", [&] { fields.strictList("m"); }, "m"},
        {"list as map", [&] { fields.strictMap("l"); }, "l"},
        {"missing required", [&] { fields.requiredInt("missing"); }, "missing"},
    };
    for (const Case &c : failures) {
        SCOPED_TRACE(c.what);
        try {
            c.read();
            FAIL() << "no error";
        } catch (const RecordReadError &e) {
            EXPECT_EQ(e.record(), "Sample");
            EXPECT_EQ(e.field(), c.key);
            // The message has to hold the record name followed by the quoted key, for example
            // Sample "r".
            EXPECT_NE(std::string(e.what()).find("Sample \"" + std::string(c.key) + "\""), std::string::npos);
        }
    }
}

// The default of parsedReal covers a missing or null value, never a malformed one: "abc" throws
// even though 0.0 is offered. The lenient readers turn the same text into nothing or into their
// default.
TEST(JsonFields, parsedAndLenientNumbersFollowTheirDefaults) {
    const Json map = json(R"({"text":"12.50","bad":"abc","int":"7","real":1.0,"nul":null})");
    const JsonFields fields(map, "Sample");
    EXPECT_EQ(fields.parsedReal("text", 0.0), 12.5);
    EXPECT_EQ(fields.parsedReal("missing", 1.0), 1.0);
    EXPECT_EQ(fields.parsedReal("nul", 1.0), 1.0);
    EXPECT_THROW(fields.parsedReal("bad", 0.0), RecordReadError);
    EXPECT_THROW(fields.requiredParsedReal("nul"), RecordReadError);
    EXPECT_THROW(fields.requiredParsedReal("missing"), RecordReadError);
    EXPECT_EQ(fields.lenientReal("bad"), std::nullopt);
    EXPECT_EQ(fields.lenientRealOr("bad", 0.0), 0.0);
    EXPECT_EQ(fields.integerText("int"), 7);
    // The integer reader does not convert a real, so 1.0 gives nothing here and the default 3 on
    // the next line.
    EXPECT_EQ(fields.integerText("real"), std::nullopt);
    EXPECT_EQ(fields.integerTextOr("real", 3), 3);
    EXPECT_EQ(fields.requiredIntegerText("int"), 7);
    EXPECT_THROW(fields.requiredIntegerText("bad"), RecordReadError);
    EXPECT_THROW(fields.requiredIntegerText("missing"), RecordReadError);
    // The text form keeps the decimal point of a real: 1.0 becomes "1.0", not "1".
    EXPECT_EQ(fields.textForm("real"), QStringLiteral("1.0"));
    EXPECT_EQ(fields.textForm("nul"), std::nullopt);
}

TEST(JsonFields, flagOrDefaultTellsAMissingKeyFromANullOne) {
    const Json map = json(R"({"nul":null,"on":" yes "})");
    const JsonFields fields(map, "Sample");
    EXPECT_TRUE(fields.flagOnOrDefault("missing", true));
    EXPECT_FALSE(fields.flagOnOrDefault("missing", false));
    // A null that is present counts as off, even with a default of true. The default applies only
    // when the key is absent.
    EXPECT_FALSE(fields.flagOnOrDefault("nul", true));
    EXPECT_TRUE(fields.flagOnOrDefault("on", false));
}

TEST(JsonFields, listElementsMustBeMapsAndContainersAreNeverDumped) {
    const Json good = json(R"({"items":[{"a":1},{"a":2}]})");
    const auto list =
        JsonFields(good, "Sample").listOf("items", [](const Json &item) { return item.at("a").get<int>(); });
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(*list, (std::vector<int>{1, 2}));

    const Json bad = json(R"({"items":[{"a":1},3]})");
    // The element 3 is not a map, which fails the whole list. The reader's return value does not
    // matter here.
    EXPECT_THROW(JsonFields(bad, "Sample").listOf("items", [](const Json &) { return 0; }), RecordReadError);
    // The constructor itself refuses anything but a map, so no reader has to be called for this to
    // throw.
    EXPECT_THROW(JsonFields(json("[1]"), "Sample"), RecordReadError);

    // A deeply nested value in the wrong place fails cleanly.
    const std::string deep = "{\"t\":" + std::string(500, '[') + std::string(500, ']') + "}";
    // The value of "t" is 500 lists inside each other. strictText has to refuse it because it is a
    // list.
    const Json nested = parseJson(std::string_view(deep));
    EXPECT_THROW(JsonFields(nested, "Sample").strictText("t"), RecordReadError);
}

TEST(JsonFields, hugeValuesAreReadAndErrorsStayShort) {
    Json map = Json::object();
    map["name"] = std::string(5'000'000, 'x');
    // Five million sevens are all valid digits, but the number is too large for a 64-bit integer
    // and for a double, so both readers below give nothing.
    map["id"] = std::string(5'000'000, '7');
    const JsonFields fields(map, "Sample");
    EXPECT_EQ(fields.strictText("name")->size(), 5'000'000);
    EXPECT_EQ(fields.integerText("id"), std::nullopt);
    EXPECT_EQ(fields.lenientReal("id"), std::nullopt);
    try {
        fields.strictInt("name");
        FAIL() << "no error";
    } catch (const RecordReadError &e) {
        // The rejected value is five million characters long, so a message under 200 cannot be
        // quoting it in full.
        EXPECT_LT(std::string(e.what()).size(), 200u);
    }
}

TEST(JsonFields, invalidUtf8TextsDoNotBreakReading) {
    Json map = Json::object();
    // The bytes ff and fe never occur in valid UTF-8. Reading must keep the valid start of the
    // text and must not throw.
    map["name"] = std::string("ab\xff\xfe");
    const auto text = JsonFields(map, "Sample").strictText("name");
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(text->startsWith(QStringLiteral("ab")));
    // Only the opening quote and "ab" are compared, which leaves open how the invalid bytes are
    // written back.
    EXPECT_EQ(dumpJson(jsonOf(text)).substr(0, 3), "\"ab");
}

} // namespace

TEST(TruncatedOrHexInteger, addsHexadecimalTextsToTheTruncatingReader) {
    struct Case {
        const char *json;
        std::optional<std::int64_t> expected;
    };
    // The sign stands before the prefix, so " -0X1a " is -(16 + 10) = -26 while "0x-1" is refused.
    // The range depends on that sign: 8000000000000000 in hexadecimal is the smallest integer with
    // a minus and too large without one.
    const Case cases[] = {
        {"7", 7},
        {"7.9", 7},
        {"-7.9", -7},
        {"\" 7 \"", 7},
        {"\"-7\"", -7},
        {"\"0x1A\"", 26},
        {"\" -0X1a \"", -26},
        {"\"+0x10\"", 16},
        {"\"0x7fffffffffffffff\"", std::numeric_limits<std::int64_t>::max()},
        {"\"-0x8000000000000000\"", std::numeric_limits<std::int64_t>::min()},
        {"\"0x8000000000000000\"", std::nullopt},
        {"\"0x\"", std::nullopt},
        {"\"0x-1\"", std::nullopt},
        {"\"0x1g\"", std::nullopt},
        {"\"12.5\"", std::nullopt},
        {"\"\"", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(truncatedOrHexInteger(json(c.json)), c.expected);
    }
}

TEST(NonZeroFlagOn, takesEveryNumberButZeroAsOn) {
    struct Case {
        const char *json;
        bool expected;
    };
    // A number is on unless it is zero, so 2, 0.5 and -1 all count. Texts still go by their words,
    // which makes the text "2" off.
    const Case cases[] = {
        {"true", true},      {"1", true},        {"2", true},      {"0.5", true},     {"-1", true},
        {"\" YES \"", true}, {"\"true\"", true}, {"\"1\"", true},  {"false", false},  {"0", false},
        {"0.0", false},      {"null", false},    {"\"0\"", false}, {"\"no\"", false}, {"\"2\"", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(nonZeroFlagOn(json(c.json)), c.expected);
    }
}

// The smallest record that recordOf and lenientListOf can build: a static fromJson taking the
// element's map. Its id is read strictly, so a text id throws.
struct Nested {
    std::optional<std::int64_t> id;
    static Nested fromJson(const Json &map) { return {JsonFields(map, "Nested").strictInt("_id")}; }
};

TEST(JsonFields, recordOfReadsANestedMapOrNothing) {
    const Json map = json(R"({"a": {"_id": 4}, "b": null, "c": [1], "d": {"_id": "4"}})");
    const JsonFields in(map, "Outer");
    EXPECT_EQ(in.recordOf<Nested>("a")->id, 4);
    EXPECT_FALSE(in.recordOf<Nested>("b").has_value());
    EXPECT_FALSE(in.recordOf<Nested>("missing").has_value());
    // Null and absent keys give no record, but a value of another type is an error.
    EXPECT_THROW(in.recordOf<Nested>("c"), RecordReadError);
    try {
        in.recordOf<Nested>("d");
        ADD_FAILURE() << "read a text id";
    } catch (const RecordReadError &error) {
        EXPECT_EQ(error.record(), "Nested"); // the nested record names itself
    }
}

TEST(JsonFields, lenientListOfKeepsOnlyTheMapElements) {
    const Json map = json(R"({"a": [{"_id": 1}, 2, "x", null, [3], {"_id": 4}], "b": null, "c": {"_id": 1}, "d": []})");
    const JsonFields in(map, "Outer");
    // Of the six elements only the two maps reach fromJson; the number, text, null and list
    // between them are dropped without an error.
    const auto read = in.lenientListOf("a", Nested::fromJson);
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->size(), 2u);
    EXPECT_EQ((*read)[0].id, 1);
    EXPECT_EQ((*read)[1].id, 4);
    // A map where a list belongs is treated like a missing key, unlike strictList, which throws
    // for it.
    for (const char *key : {"b", "c", "missing"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(in.lenientListOf(key, Nested::fromJson).has_value());
    }
    // An empty list still counts as present, so callers can tell it from a missing one.
    const auto empty = in.lenientListOf("d", Nested::fromJson);
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
}

// Keys are tried in the order given. Missing and null ones are passed over, and the first
// remaining value is returned in its text form.
TEST(JsonFields, firstTextFormTakesTheFirstKeyWithAValue) {
    const Json map = json(R"({"nul": null, "empty": "", "num": 5.0, "text": "x"})");
    const JsonFields in(map, "Sample");
    EXPECT_EQ(in.firstTextForm({"missing", "nul", "text"}), QStringLiteral("x"));
    EXPECT_EQ(in.firstTextForm({"empty", "text"}), QString()); // an empty text is a value
    EXPECT_EQ(in.firstTextForm({"num", "text"}), QStringLiteral("5.0"));
    EXPECT_EQ(in.firstTextForm({"missing", "nul"}), std::nullopt);
}
