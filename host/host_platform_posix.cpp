/*
 * Covers the host's platform steps where Windows is absent: the console, COM and title-bar calls
 * do nothing, the theme setting reads as none, and no native message counts as a theme change.
 * Argument gathering and UTF-8 conversion still do real work.
 */
#include "host_platform.h"

#include <cwchar>

namespace tallyra::host {

void attachConsole() {}

void initializeComApartment() {}

void uninitializeComApartment() {}

std::vector<std::string> entrypointArguments(int argc, char **argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    return arguments;
}

std::string wideToUtf8(const wchar_t *text) {
    if (!text || !*text)
        return {};
    std::string out;
    for (const wchar_t *p = text; *p; ++p) {
        // Where wchar_t is signed, a negative value becomes a huge one here, so the range check
        // below refuses it.
        const auto code = static_cast<unsigned long>(*p);
        // wchar_t holds whole code points here; surrogates and values past Unicode are invalid.
        if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
            return {};
        if (code < 0x80) {
            out += char(code);
        } else if (code < 0x800) {
            // For example U+0635: 0x635 >> 6 is 0x18, giving 0xD8, and the low six bits 0x35 give
            // 0xB5.
            out += char(0xC0 | (code >> 6));
            out += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += char(0xE0 | (code >> 12));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        } else {
            out += char(0xF0 | (code >> 18));
            out += char(0x80 | ((code >> 12) & 0x3F));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
    }
    return out;
}

std::optional<unsigned long> appsUseLightTheme() {
    return std::nullopt;
}

void applyWindowTheme(void *) {}

bool handleThemeMessage(void *) {
    return false;
}

} // namespace tallyra::host
