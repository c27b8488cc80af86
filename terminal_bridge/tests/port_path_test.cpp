/*
 * Checks how a COM port number becomes a device path on each platform, and that a path too long
 * for the buffer is refused.
 */
#include "port_path.h"

#include <gtest/gtest.h>

#include <string>

using namespace tallyra::bridge;

namespace {

TEST(PortPath, comPortNumberNamesTheDevice) {
    char path[64];
    ASSERT_TRUE(windowsPortPath(3, path, sizeof path));
    EXPECT_STREQ(path, "\\\\.\\COM3");
    ASSERT_TRUE(windowsPortPath(255, path, sizeof path));
    EXPECT_STREQ(path, "\\\\.\\COM255");

    // Without a folder, null or empty, numbering shifts by one: COM12 is ttyS11. Inside a folder
    // the number stays.
    ASSERT_TRUE(posixPortPath(1, nullptr, path, sizeof path));
    EXPECT_STREQ(path, "/dev/ttyS0");
    ASSERT_TRUE(posixPortPath(12, "", path, sizeof path));
    EXPECT_STREQ(path, "/dev/ttyS11");
    ASSERT_TRUE(posixPortPath(7, "/run/corvane", path, sizeof path));
    EXPECT_STREQ(path, "/run/corvane/COM7");
}

TEST(PortPath, tooLongPathIsRefused) {
    char path[16];
    EXPECT_FALSE(posixPortPath(7, "/a/very/long/folder", path, sizeof path));
    // \\.\COM100 has 10 characters, so it needs 11 with the terminating zero.
    EXPECT_FALSE(windowsPortPath(100, path, 10));
    EXPECT_TRUE(windowsPortPath(100, path, 11));
}

} // namespace
