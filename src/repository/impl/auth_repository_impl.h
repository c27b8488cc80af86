#pragma once

#include "repository/auth_repository.h"

#include <functional>

namespace tallyra {

// The stored device id, sent with the sign-in.
using DeviceIdSource = std::function<QString()>;

class AuthRepositoryImpl : public AuthRepository {
public:
    explicit AuthRepositoryImpl(DeviceIdSource deviceId);

    // The only call made without the bearer token, and the only POST whose values travel in the query.
    QCoro::Task<ApiResult<LoginResponse>> login(QString password, QString username) override;

    // Whether the server accepted the sign-in; a body without a "status" counts as accepted.
    static bool isLoginSuccess(const Json &body);

private:
    DeviceIdSource m_deviceId;
};

} // namespace tallyra
