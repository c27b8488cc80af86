#pragma once

#include "core/utils/shown_totals.h"
#include "models/data/invoice.h"
#include "models/data/refund.h"
#include "models/data/setting.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tallyra {

// Which parts of the invoice ticket print.
struct InvoiceTicketOptions {
    bool isInvoiceCopy = false;    // the copy banner first
    bool showHeader = true;        // logo, company, tax numbers, address, phone, title
    bool showPrices = true;        // price and total columns, line discounts
    bool showTotalsWithQr = true;  // totals, paid and remaining, the e-invoice QR code
    bool tableStyleHeader = false; // a table check: number and user, customer and 12-hour date, no payment
};

// Everything the invoice ticket shows, already looked up.
struct InvoiceTicketContent {
    Invoice invoice;
    std::optional<Setting> settings;
    QString companyName;
    QString creator;
    QString customer;
    QString invoiceTypeName; // empty without a type
    std::optional<QImage> logo;
    QDateTime printedAt; // stands in for a missing or unreadable invoice date
    InvoiceTicketOptions options;
};

// The totals an invoice's ticket and the screens show, each as its text shows it. `rows` are the screens' rows
// (the invoice's own tax mode, AppHelpers::shownTotals), the same as the cart showed for the sale. The ticket's
// sum is their subtotal (with tax when prices include it, else net); its amount before tax is the total less the
// VAT; its discount rows share the discount row, so the sum less the discounts (and, with tax added, plus the VAT)
// is the total and the amount before tax plus the VAT is the total, to the last digit.
struct InvoiceTicketTotals {
    ShownTotals rows;
    double sum = 0;              // before discounts: the cart's subtotal
    double beforeTax = 0;        // the total less the VAT
    double productsDiscount = 0; // the line discounts, printed when the invoice has some
    double invoiceDiscount = 0;  // printed when the invoice has one
};

// One way a document was paid and what it took that way.
struct PaymentWay {
    std::int64_t method = 0; // 1 cash, 2 card, 3 credit
    double amount = 0;

    bool operator==(const PaymentWay &) const = default;
};

// The customer's ticket of a sale ("simplified tax invoice") as an ESC/POS stream without the final cut. A refund
// (`refundOf` set) is headed as a credit note, numbered as a refund and names the sale it refunds.
// Amounts follow AppHelpers' formats and the QR code holds AppHelpers::genrateQRcode of the invoice.
class InvoiceTicket {
public:
    // Throws when a picture cannot be made or the QR text cannot be built (an unreadable invoice date).
    static QByteArray build(const InvoiceTicketContent &content);
    static InvoiceTicketTotals totals(const Invoice &invoice);
    // How the document was paid, as the checkout took it: cash, card, then what a credit document left owed
    // (SalesFigures::paymentOf), each way that took something. A document that records no cash or card amount was
    // paid by its method alone (amount 0); none without a method of 1 to 3.
    static std::vector<PaymentWay> paymentWays(const Invoice &invoice);
    static std::vector<PaymentWay> paymentWays(const Refund &refund);
    // The payment in words: one way by its name, several each by its name and amount, joined by " + " (`amount`
    // empty: names only). The ticket's words are Arabic whatever the screen's language.
    static QString paymentText(const std::vector<PaymentWay> &ways, const std::function<QString(std::int64_t)> &name,
                               const std::function<QString(double)> &amount);
    // The same for the screens: the ways as the checkout's buttons name them and its fields show the amounts.
    static QString shownPaymentText(const Invoice &invoice);
    // The ways alone, named as on the screens and joined by " + ", where no room is left for the amounts (the
    // document lists); empty when the document names no way.
    static QString shownPaymentNames(const Invoice &invoice);
    static QString shownPaymentNames(const Refund &refund);
    // What a line comes to before its discount: its price times its quantity, as the ticket's total column prints it.
    static double lineTotal(const InvoiceDetails &line);
    // The modifier lines that print under the main line `order[position]`, in order: those that name its row id
    // wherever they stand (a stored invoice keeps every modifier after all its product lines), and those marked
    // -1 between it and the next main line. `order` lists the lines a ticket shows, as indices into `lines`;
    // the answer holds indices into `lines` too.
    static std::vector<std::size_t> modifiersUnder(const std::vector<InvoiceDetails> &lines,
                                                   const std::vector<std::size_t> &order, std::size_t position);
    // A line's printed name by the print language (2 the English name, 3 both joined by " - ", else the main
    // name), then " (unit)" unless units are hidden or the unit name is blank; `prefix` first.
    static QString lineProductName(bool hideUnit, const std::optional<QString> &name,
                                   const std::optional<QString> &nameEn, std::optional<std::int64_t> printLang,
                                   const std::optional<QString> &unitName, const QString &prefix = {});
};

} // namespace tallyra
