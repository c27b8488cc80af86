// The sales report's part of PrintService.
#include "core/services/print_service.h"

#include "DB/invoices_database.h"
#include "core/services/app_helpers.h"
#include "core/services/print_service_log.h"
#include "core/storage/local_storage.h"

#include <QCoroTimer>
#include <QDebug>

namespace tallyra {

namespace {

using print_log::diagnostic;
using print_log::errorText;

// The start and end are taken by value, so they stay valid while the two reads are suspended.
QCoro::Task<CallInvoiceCounts> readCallInvoiceCounts(QDateTime start, QDateTime end) {
    CallInvoiceCounts counts;
    try {
        // The status passed here is 2 for canceled invoices and 0 for pending ones.
        auto canceled = InvoicesDatabase::instance().countCallInvoices(2, start, end);
        counts.canceled = co_await std::move(canceled);
        auto pending = InvoicesDatabase::instance().countCallInvoices(0, start, end);
        counts.pending = co_await std::move(pending);
    } catch (const std::exception &e) {
        diagnostic(QStringLiteral("Error querying canceled/pending invoices: ") + errorText(e));
        // Both counts are reset together. If the canceled read gave 3 and the pending read then
        // failed, the 3 is dropped too, so the report does not show half a result, and it still
        // prints.
        counts = {};
    }
    co_return counts;
}

} // namespace

// Gathers what the report needs, one lookup after another, so that SalesReportTicket::build can
// run afterwards without waiting for anything.
QCoro::Task<SalesReportTicketContent> PrintService::reportTicketContent(SalesReportInput input) {
    SalesReportTicketContent content;
    content.companyName = AppHelpers::getAppName();
    auto settingsLookup = LocalStorage::instance().getSettingsListAsync();
    content.settings = co_await std::move(settingsLookup);
    if (content.settings && content.settings->logo && !content.settings->logo->isEmpty()) {
        auto logoLoading = loadLogoImage(*content.settings->logo);
        content.logo = co_await std::move(logoLoading);
    }
    auto userLookup = LocalStorage::instance().getUserAsync();
    content.user = co_await std::move(userLookup);
    for (const std::int64_t id : SalesReportTicket::serviceTypeIds(input)) {
        auto typeLookup = getInvoiceTypeById(id);
        // The entry is stored even when the lookup finds no type, so each requested id has a key
        // in the map.
        content.invoiceTypes[id] = co_await std::move(typeLookup);
    }
    if (SalesReportTicket::salesByPriceGroup(input)) {
        auto counting = readCallInvoiceCounts(input.start, input.end);
        content.callInvoices = co_await std::move(counting);
    }
    // The input is moved last because the service types, the price group test and the period above
    // still read it.
    content.input = std::move(input);
    co_return content;
}

// Gathering, building and choosing the printer share one try block, so a failure in them becomes a
// failed PrintResult and nothing is sent. A missing default printer is thrown to take the same
// path.
QCoro::Task<PrintResult> PrintService::printReport(SalesReportInput input) {
    QByteArray stream;
    Printer printer;
    try {
        auto loading = init();
        co_await std::move(loading);
        auto gathering = reportTicketContent(std::move(input));
        const SalesReportTicketContent content = co_await std::move(gathering);
        stream = SalesReportTicket::build(content);
        const std::optional<Printer> destination = defaultPrinter();
        if (!destination)
            throw std::runtime_error(noPrinterConfigured.toStdString());
        printer = *destination;
    } catch (const std::exception &e) {
        diagnostic(QStringLiteral("Print report error: ") + errorText(e));
        co_return PrintResult::failure(errorText(e));
    }
    auto sending = printEscPos(stream, BluetoothPrinter::fromPrinter(printer, defaultPrinterType()));
    const PrintResult result = co_await std::move(sending);
    // The pause follows the send whether it printed or not, and the caller gets the result only
    // after it. A pause of zero or less is skipped.
    if (const auto pause = hooks().reportPause; pause.count() > 0) {
        auto waiting = QCoro::sleepFor(pause);
        co_await std::move(waiting);
    }
    co_return result;
}

} // namespace tallyra
