// The kitchen tickets, change slips and queued resends of PrintService.
#include "core/services/print_service.h"

#include "DB/categories_database.h"
#include "DB/kitchen_print_queue_database.h"
#include "DB/units_database.h"
#include "core/services/app_helpers.h"
#include "core/services/kitchen_change_slip.h"
#include "core/services/kitchen_ticket.h"
#include "core/services/print_service_log.h"
#include "core/services/table_session_mapper.h"
#include "core/storage/local_storage.h"
#include "core/utils/clock.h"
#include "core/utils/date_time_text.h"
#include "core/utils/timer_source.h"

#include <QDebug>

#include <algorithm>
#include <utility>

namespace tallyra {

namespace {

// With AP in the pattern Qt counts hh from 1 to 12, so 15:04:05 reads as 03:04:05 PM. The table
// header and the change slip share this pattern.
const QString twelveHourDate = QStringLiteral("dd/MM/yyyy hh:mm:ss AP");

using print_log::diagnostic;
using print_log::errorText;

// Absent, empty and whitespace-only text count alike, so a printer address made of spaces is
// treated as no address.
bool isBlank(const std::optional<QString> &text) {
    return !text || text->trimmed().isEmpty();
}

// Where a main category's tickets go; a category without a printer gives a network printer without address.
BluetoothPrinter destinationOf(const std::optional<Printer> &printer) {
    // The first four fields stay empty, so whatever kind the null type maps to, reachableKind
    // finds neither an address nor a device name and answers false.
    if (!printer)
        return BluetoothPrinter{std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                PrintService::printerTypeFromDb(std::nullopt)};
    return BluetoothPrinter::fromPrinter(*printer, PrintService::defaultPrinterType());
}

// Whether a ticket for this printer can ever print, now or from the queue.
bool reachableKind(const BluetoothPrinter &printer) {
    // This looks at the stored fields alone and does not contact the printer: a printer that is
    // switched off still counts as reachable, because its ticket can print later from the queue.
    switch (printer.kind) {
    case PrinterKind::bluetooth:
        return false;
    case PrinterKind::usb:
        return !isBlank(printer.deviceName);
    case PrinterKind::network:
        return !isBlank(printer.address);
    }
    // Reached when kind holds a value outside the three enumerators; such a printer counts as
    // unreachable.
    return false;
}

// Whether any main category of the shop has a printer its kitchen tickets can print on. A failed read says yes:
// the tickets then go their usual way.
QCoro::Task<bool> anyMainCategoryPrinter() {
    try {
        auto reading = CategoriesDatabase::instance().readAllParentCategory();
        const std::vector<Category> mains = co_await std::move(reading);
        // An empty list gives false here, so a shop without main categories is treated like one
        // whose categories have no usable printer.
        co_return std::any_of(mains.begin(), mains.end(),
                              [](const Category &main) { return reachableKind(destinationOf(main.printer)); });
    } catch (const std::exception &e) {
        diagnostic(QStringLiteral("The main categories' printers could not be read: ") + errorText(e));
        co_return true;
    }
}

// The length comes from the kitchenTicketPause hook and the wait from the current TimerSource.
// Callers await this between two tickets, not before the first or after the last.
QCoro::Task<void> pauseBetweenTickets() {
    auto pausing = TimerSource::current().sleep(PrintService::hooks().kitchenTicketPause);
    co_await std::move(pausing);
}

// The table header's date: the invoice's date in local time, now when it has none that reads.
QString tableHeaderDate(const std::optional<QString> &stored) {
    // The present moment is set first and replaced only by a date that parses, so missing text and
    // unreadable text end the same way.
    QDateTime when = Clock::current().now();
    if (stored) {
        if (const std::optional<ParsedDateTime> parsed = tryParseDateTime(*stored))
            when = parsed->hasZone ? parsed->toLocal() : parsed->value;
    }
    return AppHelpers::formatDateTime(when, twelveHourDate);
}

// The line's own unit name, else the name of its unit read by id; empty when neither gives one.
QCoro::Task<QString> resolveUnitName(const KitchenChangeLine *line) {
    // A name on the line wins and saves the database read. The line is passed as a pointer and
    // this coroutine can suspend, so the caller must keep the line alive until the task ends;
    // tableKitchenChangePrint does so by holding the changes in its own frame.
    if (!isBlank(line->unitName))
        co_return line->unitName->trimmed();
    if (!line->unitId)
        co_return QString();
    try {
        auto reading = UnitsDatabase::instance().readUnit(*line->unitId);
        const Unit unit = co_await std::move(reading);
        co_return unit.name.value_or(QString()).trimmed();
    } catch (const std::exception &) {
        // A failed unit read costs the slip its unit name but not the line itself, so the
        // exception stops here.
        co_return QString();
    }
}

// The hook is optional and is tested before the call. Both callers run this before sending, so a
// listener also hears of tickets that are later queued or lost.
void tellTicketMade(KitchenTicketMade made) {
    if (const auto &told = PrintService::hooks().kitchenTicketMade)
        told(made);
}

// One change slip in the making. The category is held by value, so its name and printer stay at
// hand while sending, but each entry in lines still points at a KitchenChangeLine owned by the
// caller's changes.
struct CategorySlip {
    Category mainCategory;
    std::vector<KitchenChangeSlipLine> lines;
};

} // namespace

// Sends once and hands the result back. Unlike sendKitchenTicketOrQueue it does not enqueue on
// failure, so a retry that fails adds no second copy of the ticket to the queue.
QCoro::Task<PrintResult> PrintService::retryQueuedTicket(QByteArray bytes, BluetoothPrinter printer) {
    auto sending = printEscPos(std::move(bytes), std::move(printer));
    co_return co_await std::move(sending);
}

// Tries the printer first and turns to the queue only when that fails. The fate is printed, queued
// or lost; lost means that neither the printer nor the queue took the ticket.
QCoro::Task<KitchenTicketResult> PrintService::sendKitchenTicketOrQueue(QByteArray bytes, BluetoothPrinter printer) {
    KitchenTicketResult result;
    // Judged apart from the send, so a caller can tell a queued ticket that may print later from
    // one whose printer can never take it.
    result.printable = reachableKind(printer);
    // The bytes and the printer are not moved here, because the queue entry below is built from
    // the same two values if the send fails.
    auto sending = printEscPos(bytes, printer);
    const PrintResult sent = co_await std::move(sending);
    if (sent.printed) {
        result.fate = KitchenTicketFate::printed;
        co_return result;
    }
    result.error = sent.error;
    // A ticket without a usable printer is queued as well; result.printable is what marks it. The
    // printer's fields are stored one by one, with its kind as text, so that the destination can
    // be put together again for a resend.
    auto queueing = KitchenPrintQueueDatabase::instance().enqueue(
        printer.address, bytes, printer.deviceName, printerKindText(printer.kind), printer.productId, printer.vendorId);
    const bool queued = co_await std::move(queueing);
    result.fate = queued ? KitchenTicketFate::queued : KitchenTicketFate::lost;
    if (!result.printable)
        diagnostic(QStringLiteral("Kitchen ticket has no usable printer and will not print: ") + sent.error);
    co_return result;
}

// Builds one header for the whole invoice, lets KitchenTicket::plan divide the lines, then builds
// and sends the tickets one after another. Failures do not leave as exceptions: they end up in
// outcome.error, beside the tickets already handled.
QCoro::Task<KitchenPrintOutcome> PrintService::printSplit(Invoice invoice, bool tableStyleHeader) {
    KitchenPrintOutcome outcome;
    try {
        KitchenTicketHeader header;
        header.tableStyle = tableStyleHeader;
        auto creatorLookup = invoiceCreatorDisplayName(invoice);
        header.creator = co_await std::move(creatorLookup);
        auto customerLookup = invoiceCustomerDisplayName(invoice);
        header.customer = co_await std::move(customerLookup);
        header.invoiceNumber = invoice.invoiceId.value_or(QString());
        header.note = invoice.invoiceNote;
        // The table style formats the date and leaves the daily number and the invoice type empty.
        // The other style prints the stored date text unchanged and looks the type up.
        if (tableStyleHeader) {
            header.date = tableHeaderDate(invoice.invoiceDateTime);
        } else {
            header.dailyNumber = invoice.dailyInvoiceId ? QString::number(*invoice.dailyInvoiceId) : QString();
            header.date = invoice.invoiceDateTime.value_or(QString());
            auto typeLookup = getInvoiceTypeById(invoice.typeOfServiceId);
            const std::optional<InvoiceType> type = co_await std::move(typeLookup);
            if (type && type->name && !type->name->isEmpty())
                header.invoiceType = *type->name + QStringLiteral(" - ") + type->en_name.value_or(QString());
        }

        // Each plan refers to its lines by index into this vector, so it must stay unchanged until
        // the last ticket is built.
        const std::vector<InvoiceDetails> lines = invoice.invoiceDetails.value_or(std::vector<InvoiceDetails>());
        const std::vector<KitchenTicketPlan> tickets = KitchenTicket::plan(lines);
        // One ticket with a usable printer is enough to send the whole set through the loop,
        // including tickets whose own category has none.
        const bool anyPrintable = std::any_of(tickets.begin(), tickets.end(), [](const KitchenTicketPlan &ticket) {
            return reachableKind(destinationOf(ticket.mainCategory.printer));
        });
        if (!tickets.empty() && !anyPrintable) {
            auto looking = anyMainCategoryPrinter();
            // The categories are read only when no ticket of this invoice can print. If another
            // main category does have a usable printer, the shop runs a kitchen, and these tickets
            // go on to be sent and queued like others.
            if (!co_await std::move(looking)) {
                // Kitchen tickets switched on in a shop that links no printer (a shop without a kitchen): queued,
                // they would only pile up, never to print.
                diagnostic(QStringLiteral("No main category has a kitchen printer; %1 kitchen ticket(s) not made")
                               .arg(tickets.size()));
                // The flag sets this result apart from an invoice that simply had no kitchen
                // lines: both come back with no tickets and no error.
                outcome.noKitchenPrinter = true;
                co_return outcome;
            }
        }
        for (std::size_t i = 0; i < tickets.size(); ++i) {
            if (i > 0) {
                auto pausing = pauseBetweenTickets();
                co_await std::move(pausing);
            }
            const KitchenTicketPlan &ticket = tickets[i];
            // The settings are read again for each ticket, so a change made during the pauses
            // applies to the tickets that follow.
            auto settingsLookup = LocalStorage::instance().getSettingsListAsync();
            const std::optional<Setting> settings = co_await std::move(settingsLookup);
            QByteArray bytes = KitchenTicket::build(header, lines, ticket, settings);
            const BluetoothPrinter destination = destinationOf(ticket.mainCategory.printer);
            // Checked here as well as in tellTicketMade, so the list of lines is not put together
            // when nobody listens.
            if (PrintService::hooks().kitchenTicketMade) {
                // The leading false marks an ordinary ticket, where tellSlip passes true for a
                // change slip. An invoice without a table session reports session 0, and each line
                // reports 0 as its old quantity.
                KitchenTicketMade made{
                    false, header.invoiceNumber, invoice.table_session_id.value_or(0), {}, destination};
                for (const std::size_t line : ticket.lines)
                    made.lines.push_back({lines[line].productId, lines[line].quantity.value_or(0), 0});
                tellTicketMade(std::move(made));
            }
            auto sending = sendKitchenTicketOrQueue(std::move(bytes), destination);
            KitchenTicketResult result = co_await std::move(sending);
            // sendKitchenTicketOrQueue knows nothing of categories, so the name is added here
            // before the result joins the outcome.
            result.category = ticket.mainCategory.name.value_or(QString());
            outcome.tickets.push_back(std::move(result));
        }
    } catch (const std::exception &e) {
        diagnostic(QStringLiteral("Kitchen ticket error: ") + errorText(e));
        outcome.error = errorText(e);
    }
    co_return outcome;
}

// Completes the invoice through normalizeTableInvoice before printing it with the table header.
// That step needs its own catch, since printSplit handles only what happens inside it; a failure
// here returns an error and no tickets.
QCoro::Task<KitchenPrintOutcome> PrintService::tableInvoiceSplit(Invoice invoice) {
    Invoice completed;
    try {
        auto completing = normalizeTableInvoice(std::move(invoice));
        completed = co_await std::move(completing);
    } catch (const std::exception &e) {
        diagnostic(QStringLiteral("Table kitchen ticket error: ") + errorText(e));
        KitchenPrintOutcome outcome;
        outcome.error = errorText(e);
        co_return outcome;
    }
    auto printing = printSplit(std::move(completed), true);
    co_return co_await std::move(printing);
}

// Groups the canceled and re-counted lines into one slip per main category and sends each to that
// category's printer. Lines without a main category share one last slip for the default printer.
// With nothing canceled or re-counted, the outcome comes back empty before any lookup.
QCoro::Task<KitchenPrintOutcome> PrintService::tableKitchenChangePrint(KitchenOrderChanges changes) {
    KitchenPrintOutcome outcome;
    if (!changes.hasChangeSlip())
        co_return outcome;
    try {
        auto loading = init();
        co_await std::move(loading);
        auto settingsLookup = LocalStorage::instance().getSettingsListAsync();
        const std::optional<Setting> settings = co_await std::move(settingsLookup);
        const std::optional<std::int64_t> printLang = settings ? settings->printLang : std::nullopt;
        auto userLookup = LocalStorage::instance().getUserAsync();
        const std::optional<UserData> user = co_await std::move(userLookup);

        KitchenChangeSlipHeader header;
        // Without an invoice number the session stands in: session 12 gives TABLE-12. A number
        // that is present but empty is kept as it is, which happens when printKitchenChanges
        // passes an invoice without an id.
        header.invoiceNumber = changes.invoiceNumber ? *changes.invoiceNumber
                                                     : QStringLiteral("TABLE-") + QString::number(changes.sessionId);
        // A change without an invoice number comes from a table session and gets a label even when
        // tableId is 0. A numbered invoice gets one only when it belongs to a table.
        if (!changes.invoiceNumber || changes.tableId > 0)
            header.tableLabel = TableSessionMapper::kitchenTableLabel(changes.tableLabel, changes.tableId);
        // A missing or blank name prints as the Arabic for "cash customer".
        header.customer = isBlank(changes.customerName) ? QStringLiteral("عميل نقدي") : *changes.customerName;
        header.user = invoiceCreatorNameFromUserData(user);
        header.date = AppHelpers::formatDateTime(Clock::current().now(), twelveHourDate);

        // Canceled lines first, then re-counted ones; each main category gathers its own in that order.
        std::vector<const KitchenChangeLine *> work;
        // The pointers lead into changes, which lives in this coroutine's frame. Its two vectors
        // must not grow or shrink until the last slip is built, or the pointers would dangle.
        for (const KitchenChangeLine &line : changes.canceled)
            work.push_back(&line);
        for (const KitchenChangeLine &line : changes.qtyChanged)
            work.push_back(&line);
        std::vector<CategorySlip> slips;
        std::vector<KitchenChangeSlipLine> uncategorised;
        for (const KitchenChangeLine *line : work) {
            auto resolving = resolveUnitName(line);
            QString unitName = co_await std::move(resolving);
            KitchenChangeSlipLine entry{line, std::move(unitName)};
            const Category *main = KitchenTicket::mainCategoryOf(line->product);
            if (!main) {
                uncategorised.push_back(std::move(entry));
                continue;
            }
            // Slips stand in the order their categories first appear. Canceled lines of A and B
            // followed by a re-counted line of A give a slip for A with two lines, then one for B.
            const auto slip = std::find_if(slips.begin(), slips.end(),
                                           [&](const CategorySlip &s) { return s.mainCategory.id == main->id; });
            if (slip == slips.end())
                slips.push_back(CategorySlip{*main, {std::move(entry)}});
            else
                slip->lines.push_back(std::move(entry));
        }

        // Reports a slip to the hook with the new and the old quantity of each line. A line
        // without a product is still reported, with an empty product id.
        const auto tellSlip = [&](const std::vector<KitchenChangeSlipLine> &slipLines, BluetoothPrinter printer) {
            if (!PrintService::hooks().kitchenTicketMade)
                return;
            KitchenTicketMade made{true, header.invoiceNumber, changes.sessionId, {}, std::move(printer)};
            for (const KitchenChangeSlipLine &entry : slipLines) {
                const KitchenChangeLine &line = *entry.line;
                made.lines.push_back(
                    {line.product ? line.product->id : std::nullopt, line.newQuantity, line.oldQuantity});
            }
            tellTicketMade(std::move(made));
        };
        bool first = true;
        // std::exchange returns the old flag and clears it, so the first call answers false and
        // later calls true. It must be called once per slip, because the call itself marks the
        // first slip as done.
        const auto pauseIfNotFirst = [&first]() -> bool { return !std::exchange(first, false); };
        for (const CategorySlip &slip : slips) {
            if (pauseIfNotFirst()) {
                auto pausing = pauseBetweenTickets();
                co_await std::move(pausing);
            }
            const QString name = slip.mainCategory.name.value_or(QString());
            QByteArray bytes = KitchenChangeSlip::build(header, name, slip.lines, printLang, false);
            tellSlip(slip.lines, destinationOf(slip.mainCategory.printer));
            auto sending = sendKitchenTicketOrQueue(std::move(bytes), destinationOf(slip.mainCategory.printer));
            KitchenTicketResult result = co_await std::move(sending);
            result.category = name;
            outcome.tickets.push_back(std::move(result));
        }
        // These lines come after the category slips and share the same flag, so the pause is
        // skipped when no category slip went before.
        if (!uncategorised.empty()) {
            const std::optional<Printer> printer = defaultPrinter();
            if (!printer) {
                // Nowhere to print or queue them: the cashier hears of it instead of losing them quietly.
                diagnostic(QStringLiteral("Change slip dropped: ") + noPrinterConfigured);
                // Recorded as lost and not printable, without going through
                // sendKitchenTicketOrQueue, since there is no destination to store in a queue
                // entry.
                outcome.tickets.push_back(
                    KitchenTicketResult{QString(), KitchenTicketFate::lost, false, noPrinterConfigured});
            } else {
                if (pauseIfNotFirst()) {
                    auto pausing = pauseBetweenTickets();
                    co_await std::move(pausing);
                }
                QByteArray bytes = KitchenChangeSlip::build(header, QString(), uncategorised, printLang, true);
                tellSlip(uncategorised, destinationOf(printer));
                auto sending = sendKitchenTicketOrQueue(std::move(bytes), destinationOf(printer));
                KitchenTicketResult result = co_await std::move(sending);
                outcome.tickets.push_back(std::move(result));
            }
        }
    } catch (const std::exception &e) {
        diagnostic(QStringLiteral("tableKitchenChangePrint error: ") + errorText(e));
        outcome.error = errorText(e);
    }
    co_return outcome;
}

// Compares the invoice as it was stored with the one just saved and prints only the difference:
// added lines as ordinary tickets first, then the change slips. No difference gives an empty
// outcome.
QCoro::Task<KitchenPrintOutcome> PrintService::printKitchenChanges(Invoice stored, Invoice saved) {
    KitchenPrintOutcome outcome;
    try {
        std::vector<BagProductData> before =
            TableSessionMapper::kitchenLinesOf(stored.invoiceDetails.value_or(std::vector<InvoiceDetails>()));
        std::vector<BagProductData> now =
            TableSessionMapper::kitchenLinesOf(saved.invoiceDetails.value_or(std::vector<InvoiceDetails>()));
        // Both lists are passed without a move, because kitchenAddedLines needs them again further
        // down.
        auto comparing = TableSessionMapper::kitchenChangesBetween(before, now);
        KitchenOrderChanges changes = co_await std::move(comparing);
        if (!changes.hasAdded() && !changes.hasChangeSlip())
            co_return outcome;
        // The table, session, customer and number are copied out of saved here, before it is moved
        // into the tickets.
        const std::int64_t tableId = saved.tableId.value_or(0);
        changes.tableId = tableId;
        changes.sessionId = saved.table_session_id.value_or(0);
        changes.customerName = saved.customerName;
        // This sets a number even when the invoice has no id, so the slip's header does not fall
        // back to the TABLE- form.
        changes.invoiceNumber = saved.invoiceId.value_or(QString());
        if (tableId > 0) {
            auto labelling = TableSessionMapper::kitchenTableLabelOf(tableId);
            changes.tableLabel = co_await std::move(labelling);
        }
        if (changes.hasAdded()) {
            auto adding = TableSessionMapper::kitchenAddedLines(std::move(before), std::move(now), saved.priceGroupId);
            std::vector<InvoiceDetails> added = co_await std::move(adding);
            // From here on saved is empty and must not be read. The copy keeps the invoice's
            // header data, but its lines are replaced by the added ones, so the kitchen does not
            // get the old lines again.
            Invoice tickets = std::move(saved);
            tickets.invoiceDetails = std::move(added);
            // A table's tickets name the table where the note goes, as the table's own tickets do.
            if (tableId > 0)
                tickets.invoiceNote = changes.tableLabel;
            auto printing = printSplit(std::move(tickets), tableId > 0);
            outcome = co_await std::move(printing);
        }
        if (changes.hasChangeSlip()) {
            auto printing = tableKitchenChangePrint(changes);
            const KitchenPrintOutcome slips = co_await std::move(printing);
            // Merges the slips into the outcome of the added lines, so the caller gets one result
            // for both prints.
            outcome.add(slips);
        }
    } catch (const std::exception &e) {
        diagnostic(QStringLiteral("Kitchen change error: ") + errorText(e));
        outcome.error = errorText(e);
    }
    co_return outcome;
}

// A previously stored invoice means an edit, and the kitchen hears only of the difference. Without
// one the invoice is new and its kitchen lines are printed in full.
QCoro::Task<KitchenPrintOutcome> PrintService::printKitchenOfSave(Invoice saved, std::optional<Invoice> storedBefore) {
    if (storedBefore) {
        auto printing = printKitchenChanges(std::move(*storedBefore), std::move(saved));
        co_return co_await std::move(printing);
    }
    auto printing = printSplit(std::move(saved));
    co_return co_await std::move(printing);
}

} // namespace tallyra
