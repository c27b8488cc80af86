#pragma once

#include "models/data/customer.h"

#include <QCoroTask>

#include <cstdint>
#include <vector>

namespace tallyra {

// The `customers` and `customerGroups` tables. A pull replaces customers by disable-then-upsert; the walk-in
// cash customer (id 1) is never overwritten or disabled by it.
class CustomersDatabase {
public:
    static constexpr std::int64_t walkInCustomerId = 1;

    static CustomersDatabase &instance();

    // In one transaction: disables every customer but the walk-in one, then writes each delivered customer (and
    // its group) under its server id; a customer without id gets a new row. A failure leaves the previous
    // customers as they were.
    QCoro::Task<void> createAll(std::vector<Customer> customers);
    // Writes one customer from the server and its group; throws std::invalid_argument when it has no id.
    QCoro::Task<void> upsertServerCustomer(Customer customer);
    // The enabled customers in table order, each with its group (none when the group row is missing).
    QCoro::Task<std::vector<Customer>> readAllCustomer();
    // The customer whatever its disabled flag, without group; throws RowNotFoundError when absent.
    QCoro::Task<Customer> readCustomer(std::int64_t id);

private:
    CustomersDatabase() = default;
};

} // namespace tallyra
