#pragma once

#include <QString>

#include <optional>

namespace tallyra {

// The amount formats of the screens and tickets, for the settings given: the settings' amountDigit (none without
// settings) and the selected currency's symbol.
struct AmountFormat {
    std::optional<int> amountDigit;
    QString currencySymbol; // "SAR" is shown when it is empty

    // Whole amounts (within 0.0001 of an integer) show no decimals unless forced.
    static bool isWhole(std::optional<double> amount);
    // The amount with `decimals` decimals (its decimal value rounded, ties away from zero: decimalFixedText) and
    // "," between groups of three digits; "-" in front of a negative amount that does not round to zero.
    static QString amount(double amount, int decimals);
    // How far a paid sum may lie from the total it settles: half a unit of the last shown digit (never below
    // 0.0005), so a total of 1.2765 paid as the 1.277 the checkout prefills passes, plus room for binary noise.
    static double paymentTolerance(int digits);
    // Whether `paid` settles `total` within that tolerance, and whether it goes beyond it.
    static bool paidMatches(double paid, double total, int digits);
    static bool paidExceeds(double paid, double total, int digits);

    // amountDigit limited to 1..4; 2 without one.
    int configuredDigits() const;
    // Forced decimals (none below 0), else none for a whole amount, else the configured digits.
    int decimalsFor(std::optional<double> amount, std::optional<int> forceDecimals = std::nullopt) const;
    // "SAR 1,234.50": the symbol, a space and the amount; a negative amount starts with "-". A missing amount
    // counts as 0.
    QString currency(std::optional<double> amount, std::optional<int> forceDecimals = std::nullopt) const;
    // The same without a symbol, so the text starts with the space (tickets print the currency apart).
    QString currencyWithoutSymbol(std::optional<double> amount) const;
    // The amount as those texts show it, rounded to its decimals; a missing amount counts as 0. Rows worked out
    // from shown amounts (a total less its tax) add up to the last digit shown.
    double shown(std::optional<double> amount) const;
    // Quantities and plain amounts: fixed decimals without grouping; without `decimalDigits` whole values show as
    // integers and others with the configured digits.
    QString number(std::optional<double> value, std::optional<int> decimalDigits = std::nullopt) const;
};

} // namespace tallyra
