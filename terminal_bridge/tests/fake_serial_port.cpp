/*
 * Converts between byte strings and the spaced hex text in which the tests write and compare
 * frames.
 */
#include "fake_serial_port.h"

#include <cstdio>

namespace tallyra::bridge::test {

Bytes fromHex(const std::string &hex) {
    Bytes bytes;
    unsigned value = 0;
    int nibbles = 0;
    for (char c : hex) {
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        }
        // Anything that is no hex digit is skipped without ending a pair, so "1 2" gives the byte
        // 12. A single digit left over at the end is dropped.
        if (digit < 0) {
            continue;
        }
        value = value * 16 + static_cast<unsigned>(digit);
        if (++nibbles == 2) {
            bytes.push_back(static_cast<std::uint8_t>(value));
            value = 0;
            nibbles = 0;
        }
    }
    return bytes;
}

std::string toHex(const std::uint8_t *data, std::size_t size) {
    std::string text;
    // Room for a space, two digits and the terminating zero.
    char part[4];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(part, sizeof part, i == 0 ? "%02X" : " %02X", data[i]);
        text += part;
    }
    return text;
}

} // namespace tallyra::bridge::test
