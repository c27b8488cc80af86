#pragma once

#include "core/network/api_result.h"
#include "core/utils/json.h"
#include "models/data/customer.h"

#include <QCoroTask>

#include <optional>
#include <vector>

namespace tallyra {

// Customers: the pull, the stored list and new customers made at the register.
class CustomersRepository {
public:
    virtual ~CustomersRepository() = default;

    // Online, the customers are pulled first; then the stored enabled customers. None when the pull or the read
    // fails (offline the stored ones are returned).
    virtual QCoro::Task<std::optional<std::vector<Customer>>> getCustomers() = 0;
    // The stored enabled customers; none when the read fails.
    virtual QCoro::Task<std::optional<std::vector<Customer>>> getCustomersLocal() = 0;
    // Sends a new customer (the object of customer fields the customer dialog builds) and stores the server's
    // customer. Never throws.
    virtual QCoro::Task<ApiResult<Customer>> createCustomer(Json body) = 0;
};

} // namespace tallyra
