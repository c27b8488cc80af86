/*
 * Turns amounts into the text shown on screens and tickets, and compares payments with totals
 * under a matching tolerance. The number of decimals is chosen first, from a forced count, from
 * wholeness or from the settings; then the magnitude is rounded to decimal text, and the sign,
 * symbol and grouping are added around it. Non-finite values are answered before that path, so the
 * rounding and grouping code sees finite numbers only.
 */
#include "core/utils/amount_format.h"

#include "core/utils/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace tallyra {

namespace {

constexpr double wholeTolerance = 0.0001;

// The rounded magnitude and whether a minus sign belongs in front of it. A negative amount that rounds to zero
// shows no sign: floating-point noise such as -0.000001 must not read "-0".
struct RoundedText {
    bool negative = false;
    std::string digits; // plain "1234.50"
};

// Rounds the magnitude and decides the sign from the resulting text, not from the value: -0.004 at
// two decimals becomes "0.00" without a sign, while -0.006 becomes "0.01" with one.
RoundedText roundedText(double value, int decimals) {
    RoundedText result;
    result.digits = decimalFixedText(std::fabs(value), std::clamp(decimals, 0, 20));
    const bool zero = result.digits.find_first_not_of("0.") == std::string::npos;
    result.negative = value < 0 && !zero;
    return result;
}

// "-", the symbol and a space when one is given, then the digits with "," between groups of three integer
// digits. Written in one allocation, as the screens format many amounts on every rebuild.
QString groupedText(const RoundedText &rounded, const QString *symbol) {
    const std::string &plain = rounded.digits;
    const std::size_t point = plain.find('.');
    const qsizetype integerDigits = qsizetype(point == std::string::npos ? plain.size() : point);
    const qsizetype commas = (integerDigits - 1) / 3;
    // Must equal exactly the number of characters written below, because the string starts
    // uninitialized and is filled through a raw pointer. For -1234.5 at two decimals with "SAR" it
    // is 1 + 4 + 1 + 7 = 13, the length of "-SAR 1,234.50".
    const qsizetype length =
        (rounded.negative ? 1 : 0) + (symbol ? symbol->size() + 1 : 0) + commas + qsizetype(plain.size());
    QString text(length, Qt::Uninitialized);
    QChar *out = text.data();
    if (rounded.negative)
        *out++ = QLatin1Char('-');
    if (symbol) {
        out = std::copy(symbol->cbegin(), symbol->cend(), out);
        *out++ = QLatin1Char(' ');
    }
    for (qsizetype i = 0; i < integerDigits; ++i) {
        // A comma goes in when the digits still to come form full groups: in "1234" that is at i =
        // 1, with 3 left. The check on i keeps "123" from starting with one.
        if (i > 0 && (integerDigits - i) % 3 == 0)
            *out++ = QLatin1Char(',');
        *out++ = QLatin1Char(plain[std::size_t(i)]);
    }
    for (std::size_t i = std::size_t(integerDigits); i < plain.size(); ++i)
        *out++ = QLatin1Char(plain[i]);
    return text;
}

// Amount texts of non-finite values, as the number formats of the screens write them.
std::optional<QString> nonFiniteAmount(double value) {
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("∞") : QStringLiteral("-∞");
    return std::nullopt;
}

// The symbol is passed on even when empty, which is what leaves the leading space in the text
// without a symbol.
QString currencyText(double amount, int decimals, const QString &symbol) {
    if (auto text = nonFiniteAmount(amount))
        return *text;
    return groupedText(roundedText(amount, decimals), &symbol);
}

QString plainNumber(double value, int decimals) {
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    const RoundedText rounded = roundedText(value, decimals);
    return (rounded.negative ? QStringLiteral("-") : QString()) + QLatin1String(rounded.digits);
}

} // namespace

bool AmountFormat::isWhole(std::optional<double> amount) {
    const double value = amount.value_or(0.0);
    if (!std::isfinite(value))
        return false;
    // The tolerance is exclusive: 2.99995 lies 0.00005 from 3 and counts as whole, while 2.9998
    // does not.
    return std::fabs(value - std::round(value)) < wholeTolerance;
}

QString AmountFormat::amount(double amount, int decimals) {
    if (auto text = nonFiniteAmount(amount))
        return *text;
    return groupedText(roundedText(amount, decimals), nullptr);
}

int AmountFormat::configuredDigits() const {
    // A setting of 0 gives 1 and a setting of 7 gives 4.
    return std::clamp(amountDigit.value_or(2), 1, 4);
}

int AmountFormat::decimalsFor(std::optional<double> amount, std::optional<int> forceDecimals) const {
    if (forceDecimals)
        return std::max(*forceDecimals, 0);
    if (isWhole(amount))
        return 0;
    return configuredDigits();
}

QString AmountFormat::currency(std::optional<double> amount, std::optional<int> forceDecimals) const {
    const QString symbol = currencySymbol.isEmpty() ? QStringLiteral("SAR") : currencySymbol;
    return currencyText(amount.value_or(0.0), decimalsFor(amount, forceDecimals), symbol);
}

double AmountFormat::shown(std::optional<double> amount) const {
    const double value = amount.value_or(0.0);
    if (!std::isfinite(value))
        return value;
    // Goes through the same decimal text and limits as the displayed amount, so that the number
    // and the text round alike: 1234.567 with two digits gives 1234.57. Rounding in binary could
    // differ from the screen in the last digit.
    const std::string text = decimalFixedText(value, std::clamp(decimalsFor(amount), 0, 20));
    double result = 0;
    std::from_chars(text.data(), text.data() + text.size(), result);
    return result == 0 ? 0.0 : result; // no "-0" from a negative amount that rounds to nothing
}

QString AmountFormat::currencyWithoutSymbol(std::optional<double> amount) const {
    return currencyText(amount.value_or(0.0), decimalsFor(amount), QString());
}

QString AmountFormat::number(std::optional<double> value, std::optional<int> decimalDigits) const {
    const double number = value.value_or(0.0);
    if (decimalDigits)
        return plainNumber(number, *decimalDigits);
    const int decimals = decimalsFor(value);
    return plainNumber(number, decimals == 0 ? 0 : configuredDigits());
}

// Two digits give 0.005 and three give 0.0005; four would give 0.00005 and are raised to 0.0005.
// The last term lets a difference that sits right on the limit pass despite binary error.
double AmountFormat::paymentTolerance(int digits) {
    return std::max(0.5 * std::pow(10.0, -digits), 0.0005) + 1e-9;
}

// Inclusive here and strict in the check for excess, so a payment can never both match and exceed.
// With two digits and a total of 10, 10.004 matches and 10.01 exceeds; 9.99 does neither, which
// marks it as short.
bool AmountFormat::paidMatches(double paid, double total, int digits) {
    return std::abs(paid - total) <= paymentTolerance(digits);
}

bool AmountFormat::paidExceeds(double paid, double total, int digits) {
    return paid - total > paymentTolerance(digits);
}

} // namespace tallyra
