#pragma once

#include "repository/auth_repository.h"

#include <functional>

namespace tallyra {

class HttpService;

class AuthRepositoryImpl : public AuthRepository {
public:
    // `deviceId` gives the stored device id, sent with the sign-in; it is read at each sign-in.
    AuthRepositoryImpl(HttpService &http, std::function<QString()> deviceId);

    // The only call made without the bearer token, and the only POST whose values travel in the query.
    QCoro::Task<ApiResult<LoginResponse>> login(QString password, QString username) override;

    // Whether the server accepted the sign-in; a body without a "status" counts as accepted.
    static bool isLoginSuccess(const Json &body);

private:
    HttpService &m_http;
    std::function<QString()> m_deviceId;
};

} // namespace tallyra
