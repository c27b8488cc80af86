/*
 * Lets a test watch or change single calls of an orders store while the rest behave as before. The
 * overrides are plain functions, not coroutines: they return the inner store's task itself, so
 * results and failures reach the caller unchanged.
 */
#pragma once

#include "repository/orders_repository.h"

namespace tallyra::test {

// An orders store that hands every call to another; a test or benchmark overrides the calls it watches.
class ForwardingOrders : public OrdersRepository {
public:
    // Only a reference is kept, so the inner store must outlive this object and the tasks it
    // handed out.
    explicit ForwardingOrders(OrdersRepository &inner)
        : m_inner(inner) {}

    QCoro::Task<ApiResult<OrdersPaginateResponse>> getOrders(std::optional<std::int64_t> isSynced,
                                                             std::int64_t pageSize, std::int64_t offset,
                                                             std::optional<std::int64_t> orderStatus) override {
        return m_inner.getOrders(isSynced, pageSize, offset, orderStatus);
    }
    QCoro::Task<ApiResult<OrdersPaginateResponse>> getOrdersBefore(std::optional<std::int64_t> isSynced,
                                                                   std::int64_t beforeId) override {
        return m_inner.getOrdersBefore(isSynced, beforeId);
    }
    QCoro::Task<ApiResult<OrdersPaginateResponse>> getOrdersDownTo(std::optional<std::int64_t> isSynced,
                                                                   std::int64_t oldestId) override {
        return m_inner.getOrdersDownTo(isSynced, oldestId);
    }
    QCoro::Task<ApiResult<OrdersPaginateResponse>> searchOrders(QString text) override {
        return m_inner.searchOrders(std::move(text));
    }
    // The invoice is moved along, so an override that wants to look at it must do so before
    // forwarding.
    QCoro::Task<ApiResult<SavedOrder>> createOrder(Invoice invoice, StockEffect stock) override {
        return m_inner.createOrder(std::move(invoice), stock);
    }
    QCoro::Task<ApiResult<int>> deleteOrder(std::int64_t id) override { return m_inner.deleteOrder(id); }
    QCoro::Task<ApiResult<SingleOrderResponse>> getOrderDetails(std::int64_t orderId) override {
        return m_inner.getOrderDetails(orderId);
    }
    // Calls the inner store makes on itself while sending do not come back through this object, so
    // overrides here do not see them.
    QCoro::Task<ApiResult<std::vector<QString>>> sendOrders() override { return m_inner.sendOrders(); }

protected:
    // For overrides that do their own work and then pass the call on.
    OrdersRepository &inner() const { return m_inner; }

private:
    OrdersRepository &m_inner;
};

} // namespace tallyra::test
