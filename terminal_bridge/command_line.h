#pragma once

#include <cstddef>
#include <string_view>

namespace tallyra::bridge {

// The arguments after the program path, read as one line with a blank between two arguments.
// Nothing is copied, so no length limit applies.
struct ArgumentList {
    const char *const *items = nullptr;
    int count = 0;
};

struct ParsedCommand {
    static constexpr std::size_t maxAmountDigits = 12;
    static constexpr std::size_t maxReferenceDigits = 16;

    int mode = -1; // 1 sale, 0 test, -1 no valid command
    int port = 0;
    char amount[maxAmountDigits + 1] = {};
    std::size_t amountLength = 0;
    char reference[maxReferenceDigits + 1] = {};
    std::size_t referenceLength = 0;

    std::string_view amountDigits() const { return {amount, amountLength}; }
    std::string_view referenceDigits() const { return {reference, referenceLength}; }
};

ParsedCommand parse_command_line(ArgumentList arguments);

} // namespace tallyra::bridge
