#pragma once

#include "models/data/payment_method.h"

#include <QCoroTask>

#include <vector>

namespace tallyra {

class PaymentsRepository {
public:
    virtual ~PaymentsRepository() = default;

    // Every stored payment method; a failed read reaches the caller as thrown.
    virtual QCoro::Task<std::vector<PaymentMethod>> getPayments() = 0;
};

} // namespace tallyra
