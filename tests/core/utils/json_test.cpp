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
