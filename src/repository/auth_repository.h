#pragma once

#include "core/network/api_result.h"
#include "core/utils/json.h"
#include "models/response/login_response.h"

#include <QCoroTask>
#include <QString>

namespace tallyra {

class AuthRepository {
public:
    virtual ~AuthRepository() = default;

    // Signs the cashier in. A success always carries a non-empty bearer token in `data`. Never throws.
    virtual QCoro::Task<ApiResult<LoginResponse>> login(QString password, QString username) = 0;
};

} // namespace tallyra
