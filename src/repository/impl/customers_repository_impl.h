/*
 * Declares the customers repository that works on the server and the local table together.
 */
#pragma once

#include "repository/customers_repository.h"

namespace tallyra {

class AppConnectivity;
class CustomersDatabase;
class HttpService;

class CustomersRepositoryImpl : public CustomersRepository {
public:
    CustomersRepositoryImpl(const HttpService &http, const AppConnectivity &connectivity, CustomersDatabase &customers);

    QCoro::Task<std::optional<std::vector<Customer>>> getCustomers() override;
    QCoro::Task<std::optional<std::vector<Customer>>> getCustomersLocal() override;
    QCoro::Task<ApiResult<Customer>> createCustomer(Json body) override;

private:
    // Borrowed, not owned: all three must outlive this object and its unfinished tasks, which use
    // them again after each wait.
    const HttpService &m_http;
    const AppConnectivity &m_connectivity;
    CustomersDatabase &m_customers;
};

} // namespace tallyra
