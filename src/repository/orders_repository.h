#pragma once

#include "DB/product_storing_database.h"
#include "core/network/api_result.h"
#include "models/data/invoice.h"
#include "models/response/create_order_response.h"
#include "models/response/orders_paginate_response.h"
#include "models/response/single_order_response.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace tallyra {

// A sale saved on this register: the fixed answer of a local save and the stock the save moved.
struct SavedOrder {
    CreateOrderResponse answer;
    StockLevels stock;

    bool operator==(const SavedOrder &) const = default;
};

// Stored sale documents, their upload, and one order as the server knows it. Never throws.
class OrdersRepository {
public:
    virtual ~OrdersRepository() = default;

    // One page of stored invoices, newest first; `isSynced` filters when given. The page size and the status
    // are accepted for the callers' sake; the page is always the store's own size.
    virtual QCoro::Task<ApiResult<OrdersPaginateResponse>> getOrders(std::optional<std::int64_t> isSynced,
                                                                     std::int64_t pageSize, std::int64_t offset,
                                                                     std::optional<std::int64_t> orderStatus) = 0;
    // The page that follows the invoice `beforeId`: the stored invoices older than it, newest first. A list reads
    // its next page after its last row, so rows that left the filter meanwhile (an upload) hide none.
    virtual QCoro::Task<ApiResult<OrdersPaginateResponse>> getOrdersBefore(std::optional<std::int64_t> isSynced,
                                                                           std::int64_t beforeId) = 0;
    // Every stored invoice from the newest down to `oldestId`, newest first: the rows a list that reached that
    // invoice shows, read again.
    virtual QCoro::Task<ApiResult<OrdersPaginateResponse>> getOrdersDownTo(std::optional<std::int64_t> isSynced,
                                                                           std::int64_t oldestId) = 0;
    virtual QCoro::Task<ApiResult<OrdersPaginateResponse>> searchOrders(QString text) = 0;
    // Saves a new invoice with its lines, or replaces a stored one (with a local id) and all its lines; with
    // StockEffect::byLines its lines leave the stock in the same transaction. A stored invoice that was uploaded, or
    // that an upload sent and no answer has settled, is not replaced: Failure Conflict.
    virtual QCoro::Task<ApiResult<SavedOrder>> createOrder(Invoice invoice, StockEffect stock = StockEffect::none) = 0;
    // Deletes the invoice and its lines while it still waits for upload and no refund names it; an uploaded or
    // refunded one is never deleted. The invoices deleted: 0 when it is synced, refunded or gone.
    virtual QCoro::Task<ApiResult<int>> deleteOrder(std::int64_t id) = 0;
    virtual QCoro::Task<ApiResult<SingleOrderResponse>> getOrderDetails(std::int64_t orderId) = 0;
    // Uploads the pending invoices of the upload destination (one per number) to "/api/sell" and applies the
    // answer to each: the numbers marked synced; Success of none when nothing is pending; Failure when the answer
    // cannot be read, when it marks nothing, or when the request failed.
    virtual QCoro::Task<ApiResult<std::vector<QString>>> sendOrders() = 0;
};

} // namespace tallyra
