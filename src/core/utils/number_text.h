#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tallyra {

class NumberTextError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The text form of a real: the shortest decimal that reads back as the same double, never with an exponent,
// and always with a digit after the point (15 -> "15.0", 0.1 -> "0.1"). NaN and infinities throw NumberTextError.
std::string realText(double value);
QString realQText(double value);

// Integers print as plain digits.
std::string intText(std::int64_t value);

// Reads a whole 64-bit integer written as an optional sign and decimal digits, with nothing else around it (no
// blank, tab or line break); any other text, or a value out of range, gives none.
std::optional<std::int64_t> exactIntegerText(std::string_view text);

// Rounds to 9 decimals the way amounts are cleaned of floating-point noise: formatted with 9 fixed decimals,
// ties away from zero, and read back. NaN and infinities throw NumberTextError.
double roundTo9(double value);

// Fixed-decimal text with ties away from zero on the exact binary value. Only roundTo9 rounds this way: stored
// amounts were cleaned by it and must keep their figures. NaN and infinities throw NumberTextError.
std::string fixedText(double value, int decimals);

// Fixed-decimal text of the value's decimal form, its realText (1.005, not the binary 1.00499999…), with ties
// away from zero: the one rounding of every amount shown, printed, put in the e-invoice QR code or charged on the
// card terminal, so 1.005 reads 1.01 wherever it appears. NaN and infinities throw NumberTextError.
std::string decimalFixedText(double value, int decimals);

} // namespace tallyra
