#include "core/utils/json.h"

#include <gtest/gtest.h>

using namespace tallyra;

namespace {

TEST(JsonHelpers, keepsKeyOrderAndRealsThroughARoundTrip) {
    const Json value = parseJson(std::string_view(R"({"z":1,"a":5.0,"m":"نص"})"));
    EXPECT_EQ(dumpJson(value), R"({"z":1,"a":5.0,"m":"نص"})");
    EXPECT_TRUE(value["a"].is_number_float());
    EXPECT_TRUE(value["z"].is_number_integer());
}

TEST(JsonHelpers, malformedTextGivesAClearError) {
    for (const char *bad : {"", "{", "{\"a\":}", "[1,2", "nul", "{\"a\":1}x"}) {
        SCOPED_TRACE(bad);
        try {
            parseJson(std::string_view(bad));
            FAIL() << "no error";
        } catch (const JsonParseError &e) {
            EXPECT_NE(std::string(e.what()).find("invalid JSON"), std::string::npos);
        }
    }
}

TEST(JsonHelpers, deepNestingIsRefusedBeforeItCanOverflowTheStack) {
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_THROW(parseJson(std::string_view(deep)), JsonParseError);
    const std::string fine = std::string(500, '[') + std::string(500, ']');
    EXPECT_NO_THROW(parseJson(std::string_view(fine)));
    // Brackets inside texts do not count.
    const std::string quoted = "[\"" + std::string(1000, '[') + "\\\"\"]";
    EXPECT_NO_THROW(parseJson(std::string_view(quoted)));
    // A caller may set a tighter limit; the limit itself is still allowed.
    const std::string atLimit = std::string(200, '[') + std::string(200, ']');
    const std::string pastLimit = std::string(201, '[') + std::string(201, ']');
    EXPECT_NO_THROW(parseJson(std::string_view(atLimit), 200));
    EXPECT_THROW(parseJson(std::string_view(pastLimit), 200), JsonParseError);
}

// The library reports a number beyond the range of a double as another kind of error; callers catch only ours.
TEST(JsonHelpers, aNumberBeyondTheRangeOfADoubleIsAParseError) {
    for (const char *text : {"1e400", "-1e400", R"({"index":1e400})", "[1,-1e400]"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(parseJson(std::string_view(text)), JsonParseError);
    }
    EXPECT_EQ(parseJson(std::string_view("1e-400")), Json(0.0)); // too small is zero, not an error
}

// Each key of an ordered object is looked up among the ones before it; a huge object is refused before parsing.
TEST(JsonHelpers, anObjectOfTooManyKeysIsRefusedButLongListsAreNot) {
    const auto objectOf = [](std::size_t keys) {
        std::string text = "{";
        for (std::size_t i = 0; i < keys; ++i)
            text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":[1,2]";
        return text + "}";
    };
    try {
        parseJson(std::string_view(objectOf(maxJsonObjectKeys + 1)));
        FAIL() << "no error";
    } catch (const JsonParseError &e) {
        EXPECT_EQ(std::string(e.what()), "invalid JSON: an object holds more than 10000 keys");
    }
    // The limit itself is allowed, and the count is per object, nested ones too.
    constexpr std::size_t limit = 50;
    EXPECT_EQ(parseJson(std::string_view(objectOf(limit)), defaultMaxJsonDepth, limit).size(), limit);
    EXPECT_THROW(parseJson(std::string_view(objectOf(limit + 1)), defaultMaxJsonDepth, limit), JsonParseError);
    EXPECT_THROW(parseJson("[" + objectOf(limit + 1) + "]", defaultMaxJsonDepth, limit), JsonParseError);
    EXPECT_EQ(parseJson("[" + objectOf(limit) + "," + objectOf(limit) + "]", defaultMaxJsonDepth, limit).size(), 2u);
    // Commas of lists and texts inside an object are not keys of it.
    std::string list = "[";
    for (std::size_t i = 0; i < 3 * limit; ++i)
        list += i ? ",0" : "0";
    list += "]";
    const std::string wrapped = R"({"list":)" + list + R"(,"text":")" + std::string(3 * limit, ',') + "\"}";
    EXPECT_EQ(parseJson(std::string_view(wrapped), defaultMaxJsonDepth, limit).size(), 2u);
}

TEST(JsonHelpers, invalidUtf8IsReplacedWhenWritten) {
    Json value = Json::object();
    value["name"] = std::string("ab\xff");
    EXPECT_EQ(dumpJson(value), "{\"name\":\"ab\xEF\xBF\xBD\"}");
}

TEST(JsonHelpers, textFormReadsLikeTheRegistersMessages) {
    EXPECT_EQ(textForm(parseJson(std::string_view(R"([1,2.0,"x"])"))), "[1, 2.0, x]");
    EXPECT_EQ(textForm(parseJson(std::string_view(R"({"a":null,"b":{"c":true}})"))), "{a: null, b: {c: true}}");
    EXPECT_EQ(textForm(Json("plain")), "plain");
}

} // namespace
