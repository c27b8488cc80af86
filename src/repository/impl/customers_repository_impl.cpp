/*
 * Pulls customers from the server into the local table, reads them back from there, and sends
 * customers made at the register. The lists handed out come from the table even right after a
 * pull, so online and offline callers get the same form. A new customer needs a connection and is
 * stored only once the server has answered with an id.
 */
#include "repository/impl/customers_repository_impl.h"

#include "DB/customers_database.h"
#include "core/network/app_connectivity.h"
#include "core/network/http_service.h"
#include "models/json_readers.h"
#include "repository/impl/nameless_records.h"
#include "repository/impl/server_answers.h"

#include <utility>

namespace tallyra {

using namespace server_answers;

CustomersRepositoryImpl::CustomersRepositoryImpl(const HttpService &http, const AppConnectivity &connectivity,
                                                 CustomersDatabase &customers)
    : m_http(http)
    , m_connectivity(connectivity)
    , m_customers(customers) {}

QCoro::Task<std::optional<std::vector<Customer>>> CustomersRepositoryImpl::getCustomers() {
    try {
        auto checking = m_connectivity.connectivity();
        // Offline, the whole pull is skipped and the stored customers are read. Online, a request
        // that throws goes to the catch, so it does not fall back to the stored list.
        if (co_await std::move(checking)) {
            // The query is part of the path, as the server expects it.
            auto request = m_http.client(true).get(QStringLiteral("/api/contactapi?type=customer&per_page=-1"));
            const HttpResponse response = co_await std::move(request);
            const Json &data = withoutDataWrapper(response.body);
            // An answer that is not an object, or whose data is null, writes nothing; the stored
            // customers are still returned.
            if (response.body.is_object() && !data.is_null()) {
                // A customer without either name is stored with an empty one (the table keeps names NOT NULL).
                NamelessRecords nameless(QStringLiteral("customer"), QStringLiteral("/api/contactapi"));
                auto writing = m_customers.createAll(nameless.named(
                    recordsOf(requireList(data, "the customers' \"data\""), Customer::fromJsonAPI, "customers")));
                co_await std::move(writing);
                // Comes after the write, so if storing the customers throws, nothing is logged
                // about nameless ones.
                auto logging = nameless.log();
                co_await std::move(logging);
            }
        }
        auto reading = m_customers.readAllCustomer();
        co_return co_await std::move(reading);
    } catch (...) {
        logFailure(QStringLiteral("Customers: getCustomers"), std::current_exception());
    }
    // Reached only after an exception. An empty vector therefore means that no customer was found,
    // and nullopt that something failed.
    co_return std::nullopt;
}

QCoro::Task<std::optional<std::vector<Customer>>> CustomersRepositoryImpl::getCustomersLocal() {
    try {
        auto reading = m_customers.readAllCustomer();
        co_return co_await std::move(reading);
    } catch (...) {
        logFailure(QStringLiteral("Customers: getCustomersLocal"), std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<ApiResult<Customer>> CustomersRepositoryImpl::createCustomer(Json body) {
    try {
        auto checking = m_connectivity.connectivity();
        if (!co_await std::move(checking))
            co_return Failure{NetworkExceptions::noInternetConnection()};
        auto request = m_http.client(true).post(QStringLiteral("/api/contactapi"), {}, std::move(body));
        const HttpResponse response = co_await std::move(request);
        const Json &answer = response.body;
        if (answer.is_object() && answer.contains("data") && answer.at("data").is_object()) {
            Customer customer = Customer::fromJsonAPI(answer.at("data"));
            // Checked before the write, so a customer without a server id never reaches the table.
            if (!customer.id)
                co_return Failure{
                    NetworkExceptions::defaultError(QStringLiteral("Server did not return a customer id"))};
            auto writing = m_customers.upsertServerCustomer(customer);
            co_await std::move(writing);
            // Moved only now, because the write above works from the same object.
            co_return Success{std::move(customer)};
        }
        // Used when the answer holds no customer object: the server's own "message" or "msg"
        // replaces this text if there is one.
        QString message = QStringLiteral("Unexpected response");
        if (answer.is_object())
            message = JsonFields(answer, "answer").firstTextForm({"message", "msg"}).value_or(message);
        co_return Failure{NetworkExceptions::defaultError(message)};
    } catch (...) {
        co_return loggedFailure("Customers", "createCustomer", std::current_exception());
    }
}

} // namespace tallyra
