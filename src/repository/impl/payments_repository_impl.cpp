/*
 * Reads the payment methods from the local store and hands them to the caller unchanged.
 */
#include "repository/impl/payments_repository_impl.h"

#include "DB/payment_methods_database.h"

#include <utility>

namespace tallyra {

QCoro::Task<std::vector<PaymentMethod>> PaymentsRepositoryImpl::getPayments() {
    auto read = m_store.readAllPayMethods();
    co_return co_await std::move(read);
}

} // namespace tallyra
