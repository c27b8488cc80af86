/*
 * Assembles the result line from fixed labels and three decimal numbers; no null ends it, so
 * readers must go by size().
 */
#include "result_line.h"

#include "decimal_text.h"

namespace tallyra::bridge {

ResultLine::ResultLine(std::int32_t open, std::int32_t echo, std::int32_t amount) {
    append("RESULT open=");
    appendNumber(open);
    append(" echo=");
    appendNumber(echo);
    append(" amount=");
    appendNumber(amount);
    // append() stops at maxText, which keeps the array's last byte for this line feed.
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
    append(DecimalText(value).text());
}

} // namespace tallyra::bridge
