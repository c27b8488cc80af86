#pragma once

#include "repository/orders_repository.h"

#include <functional>

namespace tallyra {

// The language the server should answer in.
using LocaleSource = std::function<QString()>;

// Stateless: every operation but getOrderDetails works on the invoices store only.
class OrdersRepositoryImpl : public OrdersRepository {
public:
    explicit OrdersRepositoryImpl(LocaleSource locale = storedLocale);

    QCoro::Task<ApiResult<OrdersPaginateResponse>> getOrders(std::optional<std::int64_t> isSynced,
                                                             std::int64_t pageSize, std::int64_t offset,
                                                             std::optional<std::int64_t> orderStatus) override;
    QCoro::Task<ApiResult<OrdersPaginateResponse>> searchOrders(QString text) override;
    QCoro::Task<ApiResult<CreateOrderResponse>> createOrder(Invoice invoice) override;
    QCoro::Task<ApiResult<std::monostate>> deleteOrder(std::int64_t id) override;
    QCoro::Task<ApiResult<SingleOrderResponse>> getOrderDetails(std::int64_t orderId) override;

    // The answer of a local save: nothing goes to the server here, so its values are fixed.
    static CreateOrderResponse localSaveAnswer();
    static QString storedLocale();

private:
    LocaleSource m_locale;
};

} // namespace tallyra
