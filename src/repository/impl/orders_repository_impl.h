#pragma once

#include "repository/orders_repository.h"

#include "repository/impl/document_upload.h"

#include <functional>

namespace tallyra {

class HttpService;
class InvoicesDatabase;

// Stateless: the local operations work on the invoices store; getOrderDetails and sendOrders reach the server.
class OrdersRepositoryImpl : public OrdersRepository {
public:
    // `locale` gives the language the server should answer in; it is read at each request.
    OrdersRepositoryImpl(HttpService &http, InvoicesDatabase &invoices, std::function<QString()> locale,
                         DocumentUploadParts uploads);

    QCoro::Task<ApiResult<OrdersPaginateResponse>> getOrders(std::optional<std::int64_t> isSynced,
                                                             std::int64_t pageSize, std::int64_t offset,
                                                             std::optional<std::int64_t> orderStatus) override;
    QCoro::Task<ApiResult<OrdersPaginateResponse>> getOrdersBefore(std::optional<std::int64_t> isSynced,
                                                                   std::int64_t beforeId) override;
    QCoro::Task<ApiResult<OrdersPaginateResponse>> getOrdersDownTo(std::optional<std::int64_t> isSynced,
                                                                   std::int64_t oldestId) override;
    QCoro::Task<ApiResult<OrdersPaginateResponse>> searchOrders(QString text) override;
    QCoro::Task<ApiResult<SavedOrder>> createOrder(Invoice invoice, StockEffect stock = StockEffect::none) override;
    QCoro::Task<ApiResult<int>> deleteOrder(std::int64_t id) override;
    QCoro::Task<ApiResult<SingleOrderResponse>> getOrderDetails(std::int64_t orderId) override;
    QCoro::Task<ApiResult<std::vector<QString>>> sendOrders() override;

    // The answer of a local save: nothing goes to the server here, so its values are fixed.
    static CreateOrderResponse localSaveAnswer();

private:
    HttpService &m_http;
    InvoicesDatabase &m_invoices;
    std::function<QString()> m_locale;
    DocumentUpload m_upload;
};

} // namespace tallyra
