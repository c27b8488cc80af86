#pragma once

#include "core/network/printer_transport.h"
#include "core/services/invoice_ticket.h"
#include "core/services/kitchen_print_outcome.h"
#include "core/services/sales_report_ticket.h"
#include "models/data/bluetooth_printer.h"
#include "models/data/invoice.h"
#include "models/data/invoice_type.h"
#include "models/data/kitchen_order_changes.h"
#include "models/data/printer.h"
#include "models/data/receipt.h"
#include "models/data/user_data.h"

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QString>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tallyra {

// What became of a ticket: whether the printer took every byte, and why not.
struct PrintResult {
    bool printed = false;
    QString error; // empty when printed

    static PrintResult success() { return {true, {}}; }
    static PrintResult failure(QString why) { return {false, std::move(why)}; }
    explicit operator bool() const { return printed; }
};

// The customer's ticket and, when one was due, its copy on the copy printer.
struct InvoicePrintResult {
    PrintResult ticket;
    std::optional<PrintResult> copy; // none when no copy was due (no copy printer, or the ticket was not built)
};

struct InvoicePrintOptions {
    bool allowCopyAfter = true; // then the copy on the copy printer, when one is set
    bool isInvoiceCopy = false;
    std::optional<Printer> overridePrinter; // else the default printer
    bool showHeader = true;
    bool showPrices = true;
    bool showTotalsWithQr = true;
    bool tableStyleHeader = false;
};

// A kitchen ticket or change slip as it was made, before it is sent: what it tells the kitchen of which order.
struct KitchenTicketMade {
    struct Line {
        std::optional<std::int64_t> productId;
        double quantity = 0;    // a ticket's quantity; a slip's quantity after the change (0: canceled)
        double oldQuantity = 0; // a slip's quantity before the change; 0 on a ticket
    };
    bool changeSlip = false;
    QString invoiceNumber;      // as the header prints it
    std::int64_t sessionId = 0; // the table order's, 0 for a sale without a table
    std::vector<Line> lines;
    BluetoothPrinter printer;
};

// What the wiring and the tests set.
struct PrintServiceHooks {
    // Downloads a web logo: its address and a time limit in; the body of a 200 answer out, none otherwise. Unset,
    // logos given by address are left off the tickets.
    using LogoFetch = std::function<QCoro::Task<std::optional<QByteArray>>(QUrl url, std::chrono::milliseconds limit)>;
    LogoFetch fetchLogo;
    // Between a ticket and its copy.
    std::chrono::milliseconds copyPause{1000};
    // After the sales report was sent.
    std::chrono::milliseconds reportPause{1000};
    // Between two kitchen tickets (or change slips) of one call, so each printer takes one at a time.
    std::chrono::milliseconds kitchenTicketPause{1000};
    PrinterTimeouts timeouts;
    // Told of every kitchen ticket and change slip as it is made, whether it then prints, waits or is lost.
    std::function<void(const KitchenTicketMade &)> kitchenTicketMade;
};

// The register's printing: the configured printers, the one chain through which every ticket is sent (one job at
// a time, in the order handed in), and the invoice, table check, payment receipt and test tickets. Process-wide
// state on the GUI thread; the class is never instantiated.
//
// Tickets are built first (database reads, pictures, the logo download) and only the finished stream waits for
// its turn on the chain. No operation throws: each answers whether its ticket reached the printer and, if not,
// why (diagnostic lines also go to the console).
class PrintService {
public:
    PrintService() = delete;

    static constexpr std::chrono::milliseconds logoTimeLimit{10000};
    static inline const QString noPrinterConfigured = QStringLiteral("No printer configured");

    static void setHooks(PrintServiceHooks hooks);
    static const PrintServiceHooks &hooks();

    // --- printers ---
    // Reloads the printers from the database, so the printers screen's changes apply from the next ticket.
    // A database error is thrown.
    static QCoro::Task<void> init();
    // As read by the last init, in table order.
    static const std::vector<Printer> &printers();
    static PrinterKind defaultPrinterType();
    // The first printer marked as default (isDefault 1), else the first printer; none without printers.
    static std::optional<Printer> defaultPrinter();
    // Exactly "bluetooth" or "usb"; anything else is the default kind (network).
    static PrinterKind printerTypeFromDb(const std::optional<QString> &text);

    // --- the print-job chain ---
    // Jobs executing now: 0 or 1. The kitchen queue holds off while it is above 0.
    static int activePrintJobs();
    // Sends one stream, with the cut added to a copy, as one job of the chain: after every job handed in
    // before it, whatever became of those. The connection is opened for the job and released on every way out.
    static QCoro::Task<PrintResult> printEscPos(QByteArray bytes, BluetoothPrinter printer);
    // Writes a diagnostic line; nothing is held between tickets that needs freeing.
    static void dispose();

    // --- tickets ---
    // The customer's ticket of a sale on the given or the default printer, then (allowCopyAfter) the copy on the
    // copy printer after the copy pause, also when the first printer failed; no copy when the ticket could not
    // be built.
    static QCoro::Task<InvoicePrintResult> printInvoice(Invoice invoice, InvoicePrintOptions options = {});
    // The copy on the settings' copy printer, with the copy's own header, price and totals switches (missing
    // ones count as on); none when no copy printer is set.
    static QCoro::Task<std::optional<PrintResult>> printInvoiceCopy(Invoice invoice, bool tableStyleHeader);
    // A table's bill before payment: the session's invoice completed, printed with the table-style header.
    static QCoro::Task<InvoicePrintResult> printTableInvoice(Invoice invoice);
    // The completion of a table check's invoice (units of the lines, stored user, settings' tax). Throws when
    // the stored user or the settings cannot be read.
    static QCoro::Task<Invoice> normalizeTableInvoice(Invoice invoice);
    // The voucher of a payment receipt on the default printer.
    static QCoro::Task<PrintResult> printReceipt(Receipt receipt);
    // "THIS IS TEST PRINT" on the given printer.
    static QCoro::Task<PrintResult> printTest(Printer printer);
    // The sales report of the documents given on the default printer, then the report pause. Reads only the
    // printers, the cached settings and user, invoice types and the call-invoice counts; writes nothing.
    static QCoro::Task<PrintResult> printReport(SalesReportInput input);
    // What the report ticket shows, looked up: the business name, settings, user and logo, the names of the
    // service types it prints and, for the price-list form, the call-invoice counts (0 with a console line when
    // they cannot be read). Errors of the settings or user reads reach the caller.
    static QCoro::Task<SalesReportTicketContent> reportTicketContent(SalesReportInput input);

    // --- names and lookups shared by the tickets ---
    // The invoice type by id, from a process-wide cache filled with the active types on first use; an id not
    // among them is read once and remembered, also when there is no such type. Never throws.
    static QCoro::Task<std::optional<InvoiceType>> getInvoiceTypeById(std::optional<std::int64_t> id);
    // The invoice's customer name, the joined customer's, the customers row's (ids above 1), else "عميل نقدي".
    static QCoro::Task<QString> invoiceCustomerDisplayName(Invoice invoice);
    // The joined user's name, else the users row's; empty when unknown.
    static QCoro::Task<QString> invoiceCreatorDisplayName(Invoice invoice);
    // First and last name joined by a blank, else the user name; empty without a user.
    static QString invoiceCreatorNameFromUserData(const std::optional<UserData> &user);
    static QString invoiceLineProductName(bool hideUnit, const std::optional<QString> &name,
                                          const std::optional<QString> &nameEn, std::optional<std::int64_t> printLang,
                                          const std::optional<QString> &unitName, const QString &prefix = {});
    // The settings' logo: downloaded (http or https, through the fetch hook, at most 10 s) or Base64, scaled to
    // 450 dots wide. None on any problem, with a console line.
    static QCoro::Task<std::optional<QImage>> loadLogoImage(QString logo);

    // --- kitchen ---
    // The kitchen tickets of a sale: one per main category (the parent of a product's category) in the order
    // the main categories first appear, each to that main category's printer, one pause apart. A ticket that
    // cannot be sent is kept in the kitchen print queue. Lines of products without a main category print on no
    // ticket. Never throws; the outcome says what the cashier must be told.
    static QCoro::Task<KitchenPrintOutcome> printSplit(Invoice invoice, bool tableStyleHeader = false);
    // The kitchen tickets of the lines just added to a table order (its invoice completed as for a table check),
    // with the table-style header.
    static QCoro::Task<KitchenPrintOutcome> tableInvoiceSplit(Invoice invoice);
    // The change slips of a table order: its canceled and re-counted lines, one slip per main category on that
    // category's printer and one on the default printer for lines without a main category. Nothing without
    // such lines.
    static QCoro::Task<KitchenPrintOutcome> tableKitchenChangePrint(KitchenOrderChanges changes);
    // What the kitchen must hear of a stored invoice saved again (an edit, a waiting call paid): the difference
    // between its lines as stored and as saved (TableSessionMapper::kitchenChangesBetween), the lines added as
    // kitchen tickets and the lines taken out or re-counted on change slips, under the invoice's number and, when
    // it has a table, its table's name. Nothing when nothing changed for the kitchen (a price, a discount, the
    // payment).
    static QCoro::Task<KitchenPrintOutcome> printKitchenChanges(Invoice stored, Invoice saved);
    // The kitchen's part of a save: the whole sale, or for an invoice saved over `storedBefore` only its changes.
    static QCoro::Task<KitchenPrintOutcome> printKitchenOfSave(Invoice saved, std::optional<Invoice> storedBefore);
    // Whether the cashier is still to hear after a sale that no main category has a kitchen printer
    // (KitchenPrintOutcome::noKitchenPrinter): true the first time it is asked in a run, so that a shop without a
    // kitchen hears what to do once, not after every sale.
    static bool takeKitchenSetupNotice();
    // Sends a finished kitchen ticket; when it does not print, keeps it as built (without the cut) in the
    // kitchen print queue. The result's category is left empty for the caller.
    static QCoro::Task<KitchenTicketResult> sendKitchenTicketOrQueue(QByteArray bytes, BluetoothPrinter printer);
    // A queued ticket sent again as one job of the chain.
    static QCoro::Task<PrintResult> retryQueuedTicket(QByteArray bytes, BluetoothPrinter printer);

    // Back to the state of a new process: no printers, an idle chain, an empty invoice-type cache, the default
    // hooks, the kitchen setup notice not given.
    static void resetForTests();
};

} // namespace tallyra
