/*
 * Turns invoices, table checks, payment receipts and test prints into byte streams and sends them
 * to a printer one after another. A ticket method first reloads the printers, gathers names,
 * settings and logo, and builds its stream; then printEscPos hands the stream to runPrintJob,
 * which waits for the job before it, and sendStream opens the connection, writes and disconnects.
 * The printers, the hooks, the end of the job chain and the invoice-type cache live in one
 * process-wide State that has no lock. Failures while building or sending are caught and come back
 * as a PrintResult, while init and normalizeTableInvoice let exceptions through to their callers.
 */
#include "core/services/print_service.h"

#include "DB/customers_database.h"
#include "DB/invoice_types_database.h"
#include "DB/printers_database.h"
#include "DB/units_database.h"
#include "DB/users_database.h"
#include "core/services/app_helpers.h"
#include "core/services/print_service_log.h"
#include "core/services/receipt_ticket.h"
#include "core/services/table_check.h"
#include "core/services/ticket_renderer.h"
#include "core/storage/local_storage.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "core/utils/date_time_text.h"
#include "core/utils/esc_pos_encoder.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QDebug>
#include <QMetaObject>
#include <QTimer>

#include <coroutine>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>

namespace tallyra {

namespace {

// Thrown where a ticket has no printer to go to; its text is what the caller reports.
class NoPrinterError : public std::runtime_error {
public:
    // Carries the public noPrinterConfigured text, so the wording is kept in one place.
    NoPrinterError()
        : std::runtime_error(PrintService::noPrinterConfigured.toStdString()) {}
};

using print_log::diagnostic;
using print_log::errorText;

// One link of the print-job chain: done once its job has finished; the job after it waits on it.
struct ChainLink {
    // Set before the waiter is woken, so a job that looks at this link later goes ahead without
    // suspending.
    bool done = false;
    // One handle is enough: runPrintJob replaces the tail as soon as it has read it, so a link has
    // at most one successor. A second waiter would overwrite the first, which would then never
    // resume.
    std::coroutine_handle<> waiter;

    // Resumes the next job through the event loop rather than from inside the finishing one, so a
    // long queue does not nest one job's stack in another's. The application's event loop must be
    // running for the next job to start. Taking the handle out with exchange means it cannot be
    // resumed twice.
    void complete() {
        done = true;
        if (auto handle = std::exchange(waiter, {}))
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
};

// Suspends a job until the link before it completes. It shares ownership of that link, because the
// tail has already moved on and the finished job's own reference may be gone first.
struct TurnAwaiter {
    std::shared_ptr<ChainLink> predecessor;
    bool await_ready() const noexcept { return predecessor->done; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { predecessor->waiter = handle; }
    void await_resume() const noexcept {}
};

// A link that is done from the start, so the first job of a chain finds nothing to wait for.
std::shared_ptr<ChainLink> completedLink() {
    auto link = std::make_shared<ChainLink>();
    link->done = true;
    return link;
}

// Everything the service remembers between calls. The initial values are those of a new process,
// which is why assigning a fresh State is a full reset.
struct State {
    std::vector<Printer> printers;
    PrinterKind defaultPrinterType = PrinterKind::network;
    // The link of the job handed in last; the next job waits on it and puts its own link here.
    std::shared_ptr<ChainLink> tail = completedLink();
    // Counts jobs that have had their turn and not yet finished. Waiting jobs are not included, so
    // it can read 0 for a moment between two queued jobs.
    int activePrintJobs = 0;
    // A missing key means the id was not looked up yet; a key with an empty value means the lookup
    // gave no type, and it is not repeated.
    std::map<std::int64_t, std::optional<InvoiceType>> invoiceTypeCache;
    // Becomes true only after the full read succeeded, so a failed read is tried again at the next
    // id that is not cached.
    bool invoiceTypeCacheLoaded = false;
    PrintServiceHooks hooks;
    bool kitchenSetupNoticeGiven = false;
};

// Created on first use, so it does not depend on the order in which static objects of other files
// are set up.
State &state() {
    static State instance;
    return instance;
}

// Runs the job after every job handed in before it. The tail moves on before anything is awaited, so the order
// of the calls is the order of the jobs; a predecessor's outcome is not looked at.
QCoro::Task<PrintResult> runPrintJob(std::function<QCoro::Task<PrintResult>()> job) {
    // No co_await may come between reading the tail and replacing it. Two jobs could otherwise
    // pick the same predecessor and run at the same time. With A running, B waits on A's link and
    // C, handed in next, waits on B's.
    const std::shared_ptr<ChainLink> predecessor = state().tail;
    const auto mine = std::make_shared<ChainLink>();
    state().tail = mine;
    if (!predecessor->done) {
        TurnAwaiter turn{predecessor};
        co_await turn;
    }
    // Counted only once the turn has come, which keeps the number at 0 or 1.
    ++state().activePrintJobs;
    PrintResult result;
    // Whatever the job throws must end here: if an exception left this coroutine, complete() would
    // not be reached and every later job would wait for ever.
    try {
        auto running = job();
        result = co_await std::move(running);
    } catch (const std::exception &e) {
        result = PrintResult::failure(errorText(e));
    } catch (...) {
        result = PrintResult::failure(QStringLiteral("the print job failed"));
    }
    // The count drops before the link completes, so the next job raises it from 0 again.
    --state().activePrintJobs;
    mine->complete();
    co_return result;
}

// Accepts null because sendStream can fail before a transport exists. A disconnect error is only
// logged, so it does not replace the result of the send.
void releasePrinterConnection(PrinterTransport *transport) {
    if (!transport)
        return;
    try {
        transport->disconnect();
    } catch (const std::exception &e) {
        diagnostic(QStringLiteral("Printer disconnect error: ") + errorText(e));
    }
}

// One job of the chain: the stream with its cut, to one printer.
QCoro::Task<PrintResult> sendStream(QByteArray bytes, BluetoothPrinter printer, PrinterTimeouts timeouts) {
    diagnostic(QStringLiteral("send printer-------ppppppp"));
    // The cut goes on a copy, so the caller's bytes stay as built and can be sent again without
    // gaining a second cut.
    const QByteArray stream = bytes + EscPosEncoder::cut();
    // Declared outside the try so that the catch block can still disconnect it.
    std::unique_ptr<PrinterTransport> transport;
    try {
        // Checked before a connection is tried. The exception is caught below and becomes an
        // ordinary failure; printers of the other kinds may lack an address at this point.
        if (printer.kind == PrinterKind::network && (!printer.address || printer.address->trimmed().isEmpty()))
            throw std::invalid_argument("the network printer has no address");
        transport = PrinterTransport::create(printer, timeouts);
        if (transport) {
            auto connecting = transport->connect();
            // A failed connect is also followed by a disconnect, so a half-opened connection is
            // not left behind.
            const TransportResult opened = co_await std::move(connecting);
            if (!opened.ok) {
                diagnostic(printer.kind == PrinterKind::usb ? QStringLiteral("USB printer connect failed for ") +
                                                                  printer.deviceName.value_or(QString())
                                                            : QStringLiteral(" --- please review your connection ---"));
                diagnostic(opened.error);
                releasePrinterConnection(transport.get());
                co_return PrintResult::failure(opened.error);
            }
        }
        diagnostic(QStringLiteral("send printer-------101010101"));
        // Having no transport for this printer counts as a failure, so the ticket is not reported
        // as printed.
        if (!transport) {
            diagnostic(QStringLiteral("Bluetooth print skipped: unsupported platform or missing address"));
            co_return PrintResult::failure(QStringLiteral("Bluetooth printers cannot be printed to"));
        }
        auto sending = transport->send(stream);
        const TransportResult sent = co_await std::move(sending);
        if (!sent.ok)
            diagnostic(QStringLiteral("Print send failed for %1 (%2): %3")
                           .arg(printer.deviceName.value_or(QString()), printerKindText(printer.kind), sent.error));
        // Reached after a good and a failed send alike; the result is decided from `sent`
        // afterwards.
        releasePrinterConnection(transport.get());
        co_return sent.ok ? PrintResult::success() : PrintResult::failure(sent.error);
    } catch (const std::exception &e) {
        diagnostic(QStringLiteral("send printer-------errrroooorr"));
        diagnostic(errorText(e));
        diagnostic(QStringLiteral("------===="));
        releasePrinterConnection(transport.get());
        co_return PrintResult::failure(errorText(e));
    }
}

// Despite the name the answer may be empty: a missing text and one of blanks only both give an
// empty string, and callers test for that.
QString nonEmptyTrimmed(const std::optional<QString> &text) {
    return text ? text->trimmed() : QString();
}

BluetoothPrinter descriptorOf(const Printer &printer) {
    return BluetoothPrinter::fromPrinter(printer, state().defaultPrinterType);
}

// Turns a missing printer into an exception, so the ticket methods report it through the same
// catch as a failed read or build.
Printer requirePrinter(const std::optional<Printer> &printer) {
    if (!printer)
        throw NoPrinterError();
    return *printer;
}

// Fills in the unit of lines that carry only its id; lines that already have a unit, or have no
// unit id, are left alone. The reads run one after another, one per line, so two lines with the
// same unit id cause two reads. The vector is taken by value because the coroutine must own it
// across the awaits.
QCoro::Task<std::vector<InvoiceDetails>> enrichTableInvoiceDetails(std::vector<InvoiceDetails> lines) {
    for (InvoiceDetails &line : lines) {
        if (line.unit || !line.unitId)
            continue;
        try {
            auto reading = UnitsDatabase::instance().readUnit(*line.unitId);
            line.unit = co_await std::move(reading);
        } catch (const std::exception &) {
            // The line prints without its unit.
        }
    }
    co_return lines;
}

// Decides between download and Base64 in loadLogoImage. Upper case is accepted, but the scheme
// must be at the very start: a text with a leading blank is treated as Base64.
bool isWebAddress(const QString &text) {
    return text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

} // namespace

// Replaces the whole set. A member the caller does not fill gets its default, so hooks given only
// a fetchLogo have pauses of 1000 ms. Jobs already handed to the chain keep the timeouts they took
// along.
void PrintService::setHooks(PrintServiceHooks hooks) {
    state().hooks = std::move(hooks);
}

const PrintServiceHooks &PrintService::hooks() {
    return state().hooks;
}

// The stored list is replaced only after the read succeeded; when it throws, the printers of the
// last good read remain.
QCoro::Task<void> PrintService::init() {
    auto reading = PrintersDatabase::instance().readAllPrinter();
    std::vector<Printer> printers = co_await std::move(reading);
    state().printers = std::move(printers);
    state().defaultPrinterType = PrinterKind::network;
}

// The reference is to the live list, which the next init replaces. Copy what you need before a
// co_await, as pointers and iterators into it do not survive that.
const std::vector<Printer> &PrintService::printers() {
    return state().printers;
}

PrinterKind PrintService::defaultPrinterType() {
    return state().defaultPrinterType;
}

// Only the value 1 marks a default. Flags 0, 1, 1 give the second printer; flags 0, 0 give the
// first.
std::optional<Printer> PrintService::defaultPrinter() {
    const std::vector<Printer> &printers = state().printers;
    for (const Printer &printer : printers)
        if (printer.isDefault == 1)
            return printer;
    if (printers.empty())
        return std::nullopt;
    return printers.front();
}

PrinterKind PrintService::printerTypeFromDb(const std::optional<QString> &text) {
    return printerKindFromText(text, state().defaultPrinterType);
}

int PrintService::activePrintJobs() {
    return state().activePrintJobs;
}

// Takes its place in the chain when called, not when awaited, since a QCoro task starts running at
// once. The timeouts are copied here, so a later setHooks does not change a job that is still
// waiting.
QCoro::Task<PrintResult> PrintService::printEscPos(QByteArray bytes, BluetoothPrinter printer) {
    const PrinterTimeouts timeouts = state().hooks.timeouts;
    auto job = runPrintJob([bytes = std::move(bytes), printer = std::move(printer), timeouts] {
        return sendStream(bytes, printer, timeouts);
    });
    co_return co_await std::move(job);
}

void PrintService::dispose() {
    diagnostic(QStringLiteral("test print5555"));
}

// Builds, sends, pauses, then starts the copy. The place in the chain is taken only after
// building, so of two overlapping calls the one whose ticket is ready first prints first.
QCoro::Task<InvoicePrintResult> PrintService::printInvoice(Invoice invoice, InvoicePrintOptions options) {
    InvoicePrintResult result;
    QByteArray stream;
    Printer printer;
    try {
        // Must come before defaultPrinter below, which looks only at the list in memory. It also
        // runs for an override printer, so an unreadable printers table fails that ticket too.
        auto loading = init();
        co_await std::move(loading);
        auto creatorLookup = invoiceCreatorDisplayName(invoice);
        InvoiceTicketContent content;
        content.creator = co_await std::move(creatorLookup);
        auto settingsLookup = LocalStorage::instance().getSettingsListAsync();
        content.settings = co_await std::move(settingsLookup);
        content.companyName = AppHelpers::getAppName();
        auto customerLookup = invoiceCustomerDisplayName(invoice);
        content.customer = co_await std::move(customerLookup);
        auto typeLookup = getInvoiceTypeById(invoice.typeOfServiceId);
        // An unknown type or one without a name does not stop the ticket; the content simply keeps
        // its initial type name.
        const std::optional<InvoiceType> type = co_await std::move(typeLookup);
        if (type && type->name && !type->name->isEmpty())
            content.invoiceTypeName = *type->name;
        if (options.showHeader && content.settings && content.settings->logo && !content.settings->logo->isEmpty()) {
            auto logoLoading = loadLogoImage(*content.settings->logo);
            content.logo = co_await std::move(logoLoading);
        }
        content.printedAt = Clock::current().now();
        content.options = InvoiceTicketOptions{options.isInvoiceCopy, options.showHeader, options.showPrices,
                                               options.showTotalsWithQr, options.tableStyleHeader};
        content.invoice = invoice;
        stream = InvoiceTicket::build(content);
        // An override wins over the default printer. With neither, this throws and the finished
        // stream is dropped.
        printer = requirePrinter(options.overridePrinter ? options.overridePrinter : defaultPrinter());
    } catch (const std::exception &e) {
        diagnostic(QStringLiteral("Print error: ") + errorText(e));
        dispose();
        result.ticket = PrintResult::failure(errorText(e));
        // Returning here leaves `copy` empty, so a ticket that could not be built gets neither
        // pause nor copy.
        co_return result;
    }

    auto sending = printEscPos(stream, descriptorOf(printer));
    result.ticket = co_await std::move(sending);
    // The pause follows the copy as well, since the copy runs through this method too. With the
    // default 1000 ms, a ticket with a copy takes about two seconds on top of building and
    // sending; a pause of 0 skips the wait.
    if (const auto pause = state().hooks.copyPause; pause.count() > 0) {
        auto waiting = QCoro::sleepFor(pause);
        co_await std::move(waiting);
    }
    dispose();
    // The result of the first ticket is not tested, so the copy is tried even when the customer's
    // printer failed.
    if (options.allowCopyAfter) {
        auto copying = printInvoiceCopy(invoice, options.tableStyleHeader);
        result.copy = co_await std::move(copying);
    }
    co_return result;
}

// Prints through printInvoice with the copy printer as override. An empty answer means no copy was
// due; a failure means one was due and did not print.
QCoro::Task<std::optional<PrintResult>> PrintService::printInvoiceCopy(Invoice invoice, bool tableStyleHeader) {
    try {
        auto settingsLookup = LocalStorage::instance().getSettingsListAsync();
        const std::optional<Setting> settings = co_await std::move(settingsLookup);
        // A missing id counts as 0, and ids of 0 or below mean that no copy printer is chosen.
        if (!settings || settings->copyPrinterId.value_or(0) <= 0)
            co_return std::nullopt;
        auto printerLookup = PrintersDatabase::instance().readPrinter(*settings->copyPrinterId);
        const Printer printer = co_await std::move(printerLookup);
        InvoicePrintOptions options;
        options.tableStyleHeader = tableStyleHeader;
        // A missing switch counts as 1 and is on; a stored 0, or any other number than 1, is off.
        // The two switches below work the same way.
        options.showHeader = settings->copyShowHeader.value_or(1) == 1;
        options.showPrices = settings->copyShowPrices.value_or(1) == 1;
        options.showTotalsWithQr = settings->copyShowTotalsWithQr.value_or(1) == 1;
        options.overridePrinter = printer;
        // Ends the recursion: with true here, the copy would print a copy of itself, and so on.
        options.allowCopyAfter = false;
        options.isInvoiceCopy = true;
        auto printing = printInvoice(invoice, options);
        const InvoicePrintResult copy = co_await std::move(printing);
        co_return copy.ticket;
    } catch (const std::exception &e) {
        diagnostic(QStringLiteral("Invoice copy print error: ") + errorText(e));
        co_return PrintResult::failure(errorText(e));
    }
}

// Only the header style differs from the default options, so a table check also gets its copy when
// a copy printer is set. If completing the invoice fails, nothing is sent and no copy is tried.
QCoro::Task<InvoicePrintResult> PrintService::printTableInvoice(Invoice invoice) {
    Invoice completed;
    try {
        auto completing = normalizeTableInvoice(std::move(invoice));
        completed = co_await std::move(completing);
    } catch (const std::exception &e) {
        diagnostic(QStringLiteral("Table check error: ") + errorText(e));
        co_return InvoicePrintResult{PrintResult::failure(errorText(e)), std::nullopt};
    }
    InvoicePrintOptions options;
    options.tableStyleHeader = true;
    auto printing = printInvoice(std::move(completed), options);
    co_return co_await std::move(printing);
}

// Gathers what TableCheck::complete needs, so that the completion itself is done without awaiting
// anything. There is no try here: a failed read of user or settings reaches the caller, and
// printTableInvoice turns it into a failure.
QCoro::Task<Invoice> PrintService::normalizeTableInvoice(Invoice invoice) {
    TableCheckContext context;
    context.now = formatStoredDateTime(Clock::current().now());
    auto userLookup = LocalStorage::instance().getUserAsync();
    context.storedUser = co_await std::move(userLookup);
    auto settingsLookup = LocalStorage::instance().getSettingsListAsync();
    const std::optional<Setting> settings = co_await std::move(settingsLookup);
    // Without settings or without a tax in them, the context keeps its own initial percentage.
    if (settings && settings->tax)
        context.taxPercent = settings->tax->percent;
    context.taxIncluded = settings && settings->taxIncluded == 1;
    // An invoice without a list of lines is handled as one with an empty list.
    auto enriching = enrichTableInvoiceDetails(invoice.invoiceDetails.value_or(std::vector<InvoiceDetails>()));
    std::vector<InvoiceDetails> lines = co_await std::move(enriching);
    co_return TableCheck::complete(invoice, std::move(lines), context);
}

// Follows the same steps as printInvoice, but always uses the default printer and has neither
// pause nor copy.
QCoro::Task<PrintResult> PrintService::printReceipt(Receipt receipt) {
    QByteArray stream;
    Printer printer;
    try {
        auto loading = init();
        co_await std::move(loading);
        ReceiptTicketContent content;
        auto settingsLookup = LocalStorage::instance().getSettingsListAsync();
        content.settings = co_await std::move(settingsLookup);
        content.companyName = AppHelpers::getAppName();
        if (content.settings && content.settings->logo && !content.settings->logo->isEmpty()) {
            auto logoLoading = loadLogoImage(*content.settings->logo);
            content.logo = co_await std::move(logoLoading);
        }
        content.receipt = std::move(receipt);
        stream = ReceiptTicket::build(content);
        printer = requirePrinter(defaultPrinter());
    } catch (const std::exception &e) {
        diagnostic(QStringLiteral("Print receipt error: ") + errorText(e));
        co_return PrintResult::failure(errorText(e));
    }
    auto sending = printEscPos(stream, descriptorOf(printer));
    co_return co_await std::move(sending);
}

// The printers are reloaded although the printer is given, so a database error fails the test
// before anything is sent.
QCoro::Task<PrintResult> PrintService::printTest(Printer printer) {
    try {
        auto loading = init();
        co_await std::move(loading);
    } catch (const std::exception &e) {
        diagnostic(QStringLiteral("Print test error: ") + errorText(e));
        co_return PrintResult::failure(errorText(e));
    }
    auto sending = printEscPos(ReceiptTicket::testTicket(), descriptorOf(printer));
    co_return co_await std::move(sending);
}

// Looks in the cache, then fills it with one read of the list, then reads the single id. After the
// first successful fill, a known id costs no database read. No iterator into the cache is kept
// across an await, because other calls may change the map meanwhile.
QCoro::Task<std::optional<InvoiceType>> PrintService::getInvoiceTypeById(std::optional<std::int64_t> id) {
    if (!id)
        co_return std::nullopt;
    if (const auto found = state().invoiceTypeCache.find(*id); found != state().invoiceTypeCache.end())
        co_return std::optional<InvoiceType>(found->second);
    if (!state().invoiceTypeCacheLoaded) {
        try {
            auto reading = InvoiceTypesDatabase::instance().readAll();
            const std::vector<InvoiceType> types = co_await std::move(reading);
            for (const InvoiceType &type : types)
                if (type.id)
                    state().invoiceTypeCache[*type.id] = type;
            state().invoiceTypeCacheLoaded = true;
        } catch (const std::exception &e) {
            diagnostic(QStringLiteral("Error initializing invoice type cache: ") + errorText(e));
        }
        // Asked again because the fill may just have brought the id in; only an id the list lacks
        // goes on to its own read.
        if (const auto found = state().invoiceTypeCache.find(*id); found != state().invoiceTypeCache.end())
            co_return std::optional<InvoiceType>(found->second);
    }
    std::optional<InvoiceType> type;
    try {
        auto reading = InvoiceTypesDatabase::instance().readById(*id);
        type = co_await std::move(reading);
    } catch (const std::exception &e) {
        diagnostic(QStringLiteral("Error fetching invoice type by ID: ") + errorText(e));
        type.reset();
    }
    // An empty answer is stored too, so an id without a type is not read for every ticket.
    state().invoiceTypeCache[*id] = type;
    co_return type;
}

// Each source counts only if its name has more than blanks; otherwise the next is tried. A
// customer name of two blanks, for example, falls through to the joined customer.
QCoro::Task<QString> PrintService::invoiceCustomerDisplayName(Invoice invoice) {
    if (const QString name = nonEmptyTrimmed(invoice.customerName); !name.isEmpty())
        co_return name;
    if (const QString name = nonEmptyTrimmed(invoice.customer ? invoice.customer->name : std::nullopt); !name.isEmpty())
        co_return name;
    // Customer 1 is the built-in cash customer and is never looked up.
    if (invoice.customerId.value_or(0) > 1) {
        try {
            auto reading = CustomersDatabase::instance().readCustomer(*invoice.customerId);
            const Customer customer = co_await std::move(reading);
            if (const QString name = nonEmptyTrimmed(customer.name); !name.isEmpty())
                co_return name;
        } catch (const std::exception &) {
            // An unreadable customer prints as the cash customer.
        }
    }
    co_return QStringLiteral("عميل نقدي");
}

// A joined user whose name fields are all blank counts as no answer, so the users row is still
// read. An unreadable user gives an empty name and does not stop the ticket.
QCoro::Task<QString> PrintService::invoiceCreatorDisplayName(Invoice invoice) {
    if (const QString name = invoiceCreatorNameFromUserData(invoice.user); !name.isEmpty())
        co_return name;
    if (!invoice.userId)
        co_return QString();
    try {
        auto reading = UsersDatabase::instance().readUserData(*invoice.userId);
        const UserData user = co_await std::move(reading);
        co_return invoiceCreatorNameFromUserData(user);
    } catch (const std::exception &) {
        co_return QString();
    }
}

// Blank parts are dropped before joining, so no stray space appears: first name " A " with an
// empty last name gives "A", and " A " with "B" gives "A B". The user name is used only when both
// parts are blank.
QString PrintService::invoiceCreatorNameFromUserData(const std::optional<UserData> &user) {
    if (!user)
        return {};
    QStringList parts;
    for (const QString &part : {nonEmptyTrimmed(user->firstname), nonEmptyTrimmed(user->lastname)})
        if (!part.isEmpty())
            parts << part;
    if (!parts.isEmpty())
        return parts.join(QLatin1Char(' '));
    return nonEmptyTrimmed(user->username);
}

QString PrintService::invoiceLineProductName(bool hideUnit, const std::optional<QString> &name,
                                             const std::optional<QString> &nameEn,
                                             std::optional<std::int64_t> printLang,
                                             const std::optional<QString> &unitName, const QString &prefix) {
    return InvoiceTicket::lineProductName(hideUnit, name, nameEn, printLang, unitName, prefix);
}

// Every problem ends in an empty answer, so a bad logo costs the ticket its picture and not its
// printing.
QCoro::Task<std::optional<QImage>> PrintService::loadLogoImage(QString logo) {
    try {
        QByteArray bytes;
        if (isWebAddress(logo)) {
            // Copied so that the function stays alive during the download even if setHooks
            // replaces the hooks meanwhile.
            const PrintServiceHooks::LogoFetch fetch = state().hooks.fetchLogo;
            if (!fetch)
                throw std::runtime_error("no download is available for a logo given by address");
            // The limit is applied twice: the hook is told it, and withTimeout ends the wait even
            // if the hook does not keep to it.
            auto downloading = withTimeout(fetch(QUrl(logo), logoTimeLimit), logoTimeLimit);
            const std::optional<std::optional<QByteArray>> answer = co_await std::move(downloading);
            // The outer optional is empty when time ran out, the inner one when the download gave
            // no body. The text below states the limit by hand, so it has to change together with
            // logoTimeLimit.
            if (!answer)
                throw std::runtime_error("the logo download took longer than 10 s");
            if (!*answer)
                co_return std::nullopt;
            bytes = **answer;
        } else {
            // Aborting on errors matters: by default Qt skips characters that are not Base64 and
            // would return meaningless bytes for a wrong text.
            const auto decoded =
                QByteArray::fromBase64Encoding(logo.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded)
                throw std::runtime_error("the logo is not Base64");
            bytes = *decoded;
        }
        if (bytes.isEmpty())
            co_return std::nullopt;
        std::optional<QImage> image = TicketRenderer::logoFromBytes(bytes);
        if (!image)
            throw std::runtime_error("the logo is not a picture");
        co_return image;
    } catch (const std::exception &e) {
        diagnostic(QStringLiteral("Error loading logo: ") + errorText(e));
        co_return std::nullopt;
    }
}

// The exchange sets the flag and returns its old value in one step: the first call finds false and
// answers true, later calls find true and answer false.
bool PrintService::takeKitchenSetupNotice() {
    return !std::exchange(state().kitchenSetupNoticeGiven, true);
}

// Call it only while no job is running or waiting. A running job would lower the new count from 0
// to -1 when it finishes, and new jobs would not wait for it, as they start on a new chain.
void PrintService::resetForTests() {
    state() = State();
}

} // namespace tallyra
