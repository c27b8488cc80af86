#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tallyra::bridge {

// Takes int so that a char and an unsigned byte are both judged by their value.
constexpr bool isDigit(int c) {
    return c >= '0' && c <= '9';
}

// A number in decimal, '-' first when negative, in fixed storage.
class DecimalText {
public:
    constexpr explicit DecimalText(std::int32_t value) {
        // The magnitude as unsigned, so that the most negative value prints too.
        std::uint32_t magnitude = static_cast<std::uint32_t>(value);
        if (value < 0) {
            magnitude = 0u - magnitude;
        }
        do {
            m_text[--m_start] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (value < 0) {
            m_text[--m_start] = '-';
        }
    }

    constexpr std::string_view text() const { return {m_text + m_start, sizeof m_text - m_start}; }

private:
    char m_text[11] = {}; // "-2147483648"
    std::size_t m_start = sizeof m_text;
};

} // namespace tallyra::bridge
