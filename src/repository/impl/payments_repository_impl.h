/*
 * Declares a payment-method reader that keeps only a reference to the store it is given, so the
 * store must outlive it.
 */
#pragma once

#include "repository/payments_repository.h"

namespace tallyra {

class paymentMethodsDatabase;

class PaymentsRepositoryImpl : public PaymentsRepository {
public:
    explicit PaymentsRepositoryImpl(paymentMethodsDatabase &store)
        : m_store(store) {}

    QCoro::Task<std::vector<PaymentMethod>> getPayments() override;

private:
    paymentMethodsDatabase &m_store;
};

} // namespace tallyra
