#pragma once

#include "models/data/invoice.h"
#include "models/data/invoice_details.h"
#include "models/data/user_data.h"

#include <QString>

#include <optional>
#include <vector>

namespace tallyra {

// What the completion of a table check takes from outside the session's invoice.
struct TableCheckContext {
    QString now;                        // "yyyy-MM-dd HH:mm:ss", for an invoice without a date
    std::optional<UserData> storedUser; // the signed-in user
    std::optional<double> taxPercent;   // the settings' tax rate
    bool taxIncluded = false;           // the settings say prices include tax
};

// The bill of a restaurant table before payment: the invoice made from a shared table session, completed with
// a number, a user, a date and the totals its payment will charge.
class TableCheck {
public:
    // The session's invoice with its number ("TABLE-" and the session or table id when it has none), user and
    // date. Its subtotal, discounts, tax and total are the cart's (CartTotals) for its lines, its invoice discount
    // and the register's tax, so the check bills what the checkout of the table charges; the figures the session
    // carried are not read. `lines` are the invoice's lines with their units filled in.
    static Invoice complete(const Invoice &invoice, std::vector<InvoiceDetails> lines,
                            const TableCheckContext &context);

    // Rounded to 6 decimals through its decimal text.
    static double roundCurrency(double value);
    // price × quantity over every line, modifiers included; a missing value counts as 0.
    static double sumDetailsTotal(const std::vector<InvoiceDetails> &lines);
    // The discounts of the main lines (those without a parent).
    static double sumDetailsDiscount(const std::vector<InvoiceDetails> &lines);
};

} // namespace tallyra
