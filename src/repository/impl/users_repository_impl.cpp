/*
 * Answers a customer search with the store's full customer read, whatever the text.
 */
#include "repository/impl/users_repository_impl.h"

#include "DB/customers_database.h"

#include <QDebug>

#include <exception>
#include <utility>

namespace tallyra {

QCoro::Task<ApiResult<UsersPaginateResponse>> UsersRepositoryImpl::searchUsers(std::optional<QString>) {
    try {
        auto read = m_store.readAllCustomer();
        std::vector<Customer> customers = co_await std::move(read);
        co_return Success{UsersPaginateResponse{std::move(customers)}};
    } catch (...) {
        // An exception thrown while reading or awaiting ends here as a returned failure, so
        // callers check the result.
        co_return loggedFailure("Customers", "reading", std::current_exception());
    }
}

} // namespace tallyra
