/*
 * Checks how the host receives text from the platform and in which order it registers its plugins.
 * Each test calls a host function directly and needs no running application.
 */
#include "host_platform.h"
#include "host_plugins.h"

#include <gtest/gtest.h>

#include <string>

using namespace tallyra::host;

TEST(HostPlatformTest, argumentsAfterTheProgramPathReachTheApplicationInOrder) {
    char program[] = "tallyra_pos";
    char a[] = "a";
    char b[] = "b c";
    char *argv[] = {program, a, b, nullptr};
    EXPECT_EQ(entrypointArguments(3, argv), (std::vector<std::string>{"a", "b c"}));
    // The count decides, not the array: with 1, "a" and "b c" still stand in argv but nothing is
    // returned.
    EXPECT_TRUE(entrypointArguments(1, argv).empty());
}

TEST(HostPlatformTest, wideTextToUtf8RefusesInvalidText) {
    EXPECT_EQ(wideToUtf8(nullptr), "");
    EXPECT_EQ(wideToUtf8(L""), "");
    EXPECT_EQ(wideToUtf8(L"caf\u00e9 \u0645\u0631\u062d\u0628\u0627"),
              "caf\xc3\xa9 \xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7");
    // One bad unit refuses the whole text: not even the valid "a" and "b" around it come back.
    const wchar_t lone[] = {L'a', wchar_t(0xD800), L'b', 0};
    EXPECT_EQ(wideToUtf8(lone), "") << "an unpaired surrogate is not text";
}

TEST(HostPluginsTest, registeredInTheirFixedOrderTheWindowFrameKitFirst) {
    const auto &plugins = hostPlugins();
    ASSERT_EQ(plugins.size(), 8u);
    const std::vector<std::string> roles{"window-frame kit", "network connectivity", "file selection", "printer access",
                                         "secure storage",   "network information",  "permissions",    "URL opening"};
    for (std::size_t i = 0; i < plugins.size(); ++i)
        EXPECT_EQ(plugins[i].role, roles[i]);
}
