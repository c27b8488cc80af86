#pragma once

#include "core/handlers/api_result.h"
#include "core/utils/json.h"

#include <QCoroTask>
#include <QString>

namespace tallyra {

class AuthRepository {
public:
    virtual ~AuthRepository() = default;

    // Signs the cashier in. On success the payload is the server's answer object, holding the bearer token
    // ("data" -> "token") and the user ("data" -> "user"). Never throws.
    virtual QCoro::Task<ApiResult<Json>> login(QString password, QString username) = 0;
};

} // namespace tallyra
