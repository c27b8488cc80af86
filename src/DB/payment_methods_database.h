#pragma once

#include "models/data/payment_method.h"

#include <QCoroTask>

#include <vector>

namespace tallyra {

// The seeded `paymentMethods` table (1 cash, 2 card, 3 credit); nothing writes it.
class paymentMethodsDatabase {
public:
    static paymentMethodsDatabase &instance();

    // Every method, active or not, in table order.
    QCoro::Task<std::vector<PaymentMethod>> readAllPayMethods();

private:
    paymentMethodsDatabase() = default;
};

} // namespace tallyra
