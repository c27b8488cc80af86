#pragma once

#include "repository/users_repository.h"

namespace tallyra {

class UsersRepositoryImpl : public UsersRepository {
public:
    QCoro::Task<ApiResult<UsersPaginateResponse>> searchUsers(std::optional<QString> text) override;
};

} // namespace tallyra
