#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tallyra::bridge {

// The one line the program prints, built in fixed storage: at most 94 characters and a line feed.
class ResultLine {
public:
    static constexpr std::size_t maxText = 94;

    ResultLine(std::int32_t open, std::int32_t echo, std::int32_t amount);

    const char *data() const { return m_text; }
    std::size_t size() const { return m_size; }
    std::string_view text() const { return {m_text, m_size}; }

private:
    void append(std::string_view text);
    void appendNumber(std::int32_t value);

    char m_text[maxText + 1];
    std::size_t m_size = 0;
};

} // namespace tallyra::bridge
