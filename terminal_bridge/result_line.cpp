#include "result_line.h"

namespace tallyra::bridge {

ResultLine::ResultLine(std::int32_t open, std::int32_t echo, std::int32_t amount) {
    append("RESULT open=");
    appendNumber(open);
    append(" echo=");
    appendNumber(echo);
    append(" amount=");
    appendNumber(amount);
    m_text[m_size++] = '\n';
}

void ResultLine::append(std::string_view text) {
    for (char c : text) {
        if (m_size >= maxText) {
            return;
        }
        m_text[m_size++] = c;
    }
}

void ResultLine::appendNumber(std::int32_t value) {
    // The magnitude as unsigned, so that the most negative value prints too.
    std::uint32_t magnitude = static_cast<std::uint32_t>(value);
    if (value < 0) {
        magnitude = 0u - magnitude;
    }
    char digits[16];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0 && count < sizeof digits);

    if (value < 0) {
        append("-");
    }
    while (count > 0) {
        const char digit = digits[--count];
        append({&digit, 1});
    }
}

} // namespace tallyra::bridge
