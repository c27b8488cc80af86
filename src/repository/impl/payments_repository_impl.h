#pragma once

#include "repository/payments_repository.h"

namespace tallyra {

class PaymentsRepositoryImpl : public PaymentsRepository {
public:
    QCoro::Task<std::vector<PaymentMethod>> getPayments() override;
};

} // namespace tallyra
