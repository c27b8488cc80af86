/*
 * Serves customer searches from a customer database that it borrows and does not own.
 */
#pragma once

#include "repository/users_repository.h"

namespace tallyra {

class CustomersDatabase;

class UsersRepositoryImpl : public UsersRepository {
public:
    explicit UsersRepositoryImpl(CustomersDatabase &store)
        : m_store(store) {}

    QCoro::Task<ApiResult<UsersPaginateResponse>> searchUsers(std::optional<QString> text) override;

private:
    // Must outlive this object and any search still running.
    CustomersDatabase &m_store;
};

} // namespace tallyra
