#pragma once

#include "core/network/api_result.h"
#include "models/response/users_paginate_response.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace tallyra {

// The stored customers for the cart and the order view. Never throws.
class UsersRepository {
public:
    virtual ~UsersRepository() = default;

    // Every enabled customer; the text does not narrow the list.
    virtual QCoro::Task<ApiResult<UsersPaginateResponse>> searchUsers(std::optional<QString> text) = 0;
};

} // namespace tallyra
