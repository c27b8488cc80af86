/*
 * Serves orders from the local invoice database. Listing, searching, saving and deleting go to
 * that store, order details come from the server, and sending hands the pending invoices to the
 * shared document upload. The methods that await the store or the server themselves catch what is
 * thrown and return it as a Failure, so callers check the result. A save sends no request: its
 * answer is a fixed success made here, paired with the stock levels the store gave back.
 */
#include "repository/impl/orders_repository_impl.h"

#include "DB/invoices_database.h"
#include "DB/upload_holds.h"
#include "core/network/http_service.h"
#include "core/utils/clock.h"
#include "core/utils/date_time_text.h"
#include "repository/upload_destination.h"

#include <QDebug>

#include <exception>
#include <utility>

namespace tallyra {

// The HTTP service and the invoice store are kept as references and must outlive this object. The
// upload parts also carry references, to the outcomes database and the destination, so the same
// holds for those.
OrdersRepositoryImpl::OrdersRepositoryImpl(HttpService &http, InvoicesDatabase &invoices,
                                           std::function<QString()> locale, DocumentUploadParts uploads)
    : m_http(http)
    , m_invoices(invoices)
    , m_locale(std::move(locale))
    , m_upload(http, std::move(uploads), DocumentUploadKind::invoices()) {}

CreateOrderResponse OrdersRepositoryImpl::localSaveAnswer() {
    // The same fixed answer the server once gave; its "userId" and "currencyPrice" are not the keys the record
    // reads, so those stay empty. No caller reads the created order.
    const Json answer{{"timestamp", toStdString(formatStoredDateTime(Clock::current().now()))},
                      {"status", true},
                      {"message", "success"},
                      {"data", {{"id", 1}, {"userId", 1}, {"price", 1.0}, {"currencyPrice", 1.0}, {"rate", 1.0}}}};
    // Parsing the JSON here fills the result by the same reading a response body would get.
    return CreateOrderResponse::fromJson(answer);
}

// The second and fourth arguments are ignored: the page depends on isSynced and offset alone.
QCoro::Task<ApiResult<OrdersPaginateResponse>> OrdersRepositoryImpl::getOrders(std::optional<std::int64_t> isSynced,
                                                                               std::int64_t, std::int64_t offset,
                                                                               std::optional<std::int64_t>) {
    try {
        auto read = m_invoices.getAllInvoicesPaginated(isSynced, offset);
        std::vector<Invoice> invoices = co_await std::move(read);
        co_return Success{OrdersPaginateResponse{std::move(invoices)}};
    } catch (...) {
        co_return loggedFailure("Orders", "reading a page", std::current_exception());
    }
}

// Pages by id, with the offset fixed at 0. An offset points at other rows once some are added or
// removed between two reads, while an id bound stays put.
QCoro::Task<ApiResult<OrdersPaginateResponse>>
OrdersRepositoryImpl::getOrdersBefore(std::optional<std::int64_t> isSynced, std::int64_t beforeId) {
    try {
        auto read = m_invoices.getAllInvoicesPaginated(isSynced, 0, beforeId);
        std::vector<Invoice> invoices = co_await std::move(read);
        co_return Success{OrdersPaginateResponse{std::move(invoices)}};
    } catch (...) {
        co_return loggedFailure("Orders", "reading a page", std::current_exception());
    }
}

// Bounded by the oldest id, with no offset. Its failures are logged with a text of their own,
// which tells them from those of the page reads.
QCoro::Task<ApiResult<OrdersPaginateResponse>>
OrdersRepositoryImpl::getOrdersDownTo(std::optional<std::int64_t> isSynced, std::int64_t oldestId) {
    try {
        auto read = m_invoices.getInvoicesDownTo(isSynced, oldestId);
        std::vector<Invoice> invoices = co_await std::move(read);
        co_return Success{OrdersPaginateResponse{std::move(invoices)}};
    } catch (...) {
        co_return loggedFailure("Orders", "reading the rows listed", std::current_exception());
    }
}

QCoro::Task<ApiResult<OrdersPaginateResponse>> OrdersRepositoryImpl::searchOrders(QString text) {
    try {
        auto read = m_invoices.searchAllInvoices(std::move(text));
        std::vector<Invoice> invoices = co_await std::move(read);
        co_return Success{OrdersPaginateResponse{std::move(invoices)}};
    } catch (...) {
        co_return loggedFailure("Orders", "search", std::current_exception());
    }
}

// The id picks the path: an invoice without one is created, one with an id updates the stored
// invoice. Either way the store applies the stock effect and returns the levels passed on in the
// result.
QCoro::Task<ApiResult<SavedOrder>> OrdersRepositoryImpl::createOrder(Invoice invoice, StockEffect stock) {
    InvoicesDatabase &store = m_invoices;
    try {
        StockLevels levels;
        if (!invoice.id) {
            // Copied before the invoice is moved into the store call, because the read-back below
            // still needs the number.
            const std::optional<QString> number = invoice.invoiceId;
            auto create = store.createAllInvoice(std::move(invoice), stock);
            levels = co_await std::move(create);
            // The create counts as saved only if the row can be found again by its number. An
            // invoice without a number cannot be looked up, so the return of the create alone is
            // its proof.
            if (number) {
                auto readBack = store.readInvoiceByInvoiceId(*number);
                const std::optional<Invoice> stored = co_await std::move(readBack);
                if (!stored)
                    co_return Failure{
                        NetworkExceptions::defaultError(QStringLiteral("Invoice was not saved to the database"))};
            }
        } else {
            auto update = store.updateInvoiceWithDetails(std::move(invoice), stock);
            levels = co_await std::move(update);
        }
        co_return Success{SavedOrder{localSaveAnswer(), std::move(levels)}};
    } catch (const DocumentSentException &e) {
        // The stored invoice is the server's now: the edit must not be saved over it.
        qWarning().noquote() << "Orders:" << e.what();
        // Reported as a conflict, so the caller can tell it from a save that merely failed. This
        // handler and the next two must stay ahead of the catch-all, which would otherwise hide
        // their specific answers.
        co_return Failure{NetworkExceptions::conflict()};
    } catch (const DuplicateInvoiceIdException &e) {
        qWarning().noquote() << "Orders:" << e.what();
        // The exception's own text becomes the error message, so the caller receives the store's
        // reason.
        co_return Failure{NetworkExceptions::defaultError(QString::fromUtf8(e.what()))};
    } catch (const InvoiceSaveException &e) {
        qWarning().noquote() << "Orders: saving failed:" << e.what();
        co_return Failure{NetworkExceptions::defaultError(QString::fromUtf8(e.what()))};
    } catch (...) {
        co_return loggedFailure("Orders", "saving", std::current_exception());
    }
}

QCoro::Task<ApiResult<int>> OrdersRepositoryImpl::deleteOrder(std::int64_t id) {
    try {
        auto remove = m_invoices.deleteUnsyncedInvoice(id);
        const int deleted = co_await std::move(remove);
        // A count of 0 is still a Success, so a caller that must know whether a row went away has
        // to look at the number.
        co_return Success{deleted};
    } catch (...) {
        co_return loggedFailure("Orders", "delete", std::current_exception());
    }
}

QCoro::Task<ApiResult<SingleOrderResponse>> OrdersRepositoryImpl::getOrderDetails(std::int64_t orderId) {
    try {
        const HttpService &http = m_http;
        // Calling an empty std::function throws, hence the test first. Both a missing function and
        // an empty locale end up as "en" in the query.
        const QString locale = m_locale ? m_locale() : QString();
        const QueryParameters query{{QStringLiteral("lang"), locale.isEmpty() ? QStringLiteral("en") : locale}};
        auto request = http.client(true).get(QStringLiteral("/api/v1/dashboard/seller/orders/%1").arg(orderId), query);
        const HttpResponse response = co_await std::move(request);
        co_return Success{SingleOrderResponse::fromJson(response.body)};
    } catch (...) {
        co_return loggedFailure("Orders", "reading order details", std::current_exception());
    }
}

// The read is passed as a task and awaited inside the upload's own try block, so a failed read
// comes back as a Failure. The two member pointers tell the shared template which filter of the
// destination to apply and which field holds the document number. Invoices already marked synced
// are dropped there before the filter runs.
QCoro::Task<ApiResult<std::vector<QString>>> OrdersRepositoryImpl::sendOrders() {
    return m_upload.sendPending(m_invoices.getAllSyncInvoices(), &UploadDestination::filterInvoices,
                                &Invoice::invoiceId);
}

} // namespace tallyra
