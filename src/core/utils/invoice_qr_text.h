#pragma once

#include <QString>

#include <optional>
#include <stdexcept>

namespace tallyra {

// An e-invoice QR text could not be built (the invoice date cannot be read).
class InvoiceQrError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The e-invoice QR text: seller name, VAT number, time stamp, total and VAT as tag-length-value fields, Base64
// encoded. The time stamp is the stored local time as written, followed by "Z". The total and the VAT are rounded
// to `amountDigits` decimals, as the ticket prints them, and written in their shortest form ("115.0", "4.24"). A
// value longer than 255 bytes is cut at a character boundary (with a console warning). Throws InvoiceQrError for a
// date that cannot be read.
QString invoiceQrText(const std::optional<QString> &sellerName, const std::optional<QString> &vatNumber,
                      const QString &invoiceDateTime, std::optional<double> total, std::optional<double> taxAmount,
                      int amountDigits);

} // namespace tallyra
