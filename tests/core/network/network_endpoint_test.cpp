/*
 * Checks how networkEndpoint splits a printer address into host and port. A lone colon with text
 * before it and a usable port after it splits the trimmed text; in the other rows the whole text
 * stays the host and the port is 9100.
 */
#include "core/network/network_endpoint.h"

#include <gtest/gtest.h>

using namespace tallyra;

TEST(NetworkEndpointTest, aPortWrittenAfterTheHostIsTakenOtherwise9100) {
    struct Case {
        const char *address;
        const char *host;
        std::uint16_t port;
    };
    const std::vector<Case> cases = {
        {"192.168.1.50", "192.168.1.50", 9100},
        {"192.168.1.50:9101", "192.168.1.50", 9101},
        {"  kitchen.local:9101 ", "kitchen.local", 9101},
        {"printer:abc", "printer:abc", 9100}, // not a number
        {":9101", ":9101", 9100},             // the only colon is the first character
        {"printer:", "printer:", 9100},
        {"printer:70000", "printer:70000", 9100}, // not a port
        {"printer:0", "printer:0", 9100},
        {"fe80::1", "fe80::1", 9100}, // an IPv6 address keeps its colons
        {"a:b:9101", "a:b:9101", 9100},
    };
    // The row's address is streamed into both checks, so a failure names its input.
    for (const Case &c : cases) {
        const NetworkEndpoint endpoint = networkEndpoint(QString::fromLatin1(c.address));
        EXPECT_EQ(endpoint.host, QString::fromLatin1(c.host)) << c.address;
        EXPECT_EQ(endpoint.port, c.port) << c.address;
    }
}
