/*
 * Signs the cashier in with one POST to "/api/login" and sorts the answer into a success or a
 * failure. The body's status is checked first, then the presence of a non-empty token, so an
 * accepted answer without a token still fails. Whatever is thrown by the request or while reading
 * the answer is caught inside the coroutine and returned as a Failure.
 */
#include "repository/impl/auth_repository_impl.h"

#include "core/network/http_service.h"
#include "models/json_readers.h"

#include <utility>

namespace tallyra {

namespace {

const QString loginFailed = QStringLiteral("login_failed");

} // namespace

AuthRepositoryImpl::AuthRepositoryImpl(HttpService &http, std::function<QString()> deviceId)
    : m_http(http)
    , m_deviceId(std::move(deviceId)) {}

QCoro::Task<ApiResult<LoginResponse>> AuthRepositoryImpl::login(QString password, QString username) {
    const HttpService &http = m_http;
    try {
        // Calling an empty std::function throws, so without a device id source an empty text is
        // sent instead.
        const QueryParameters query{{QStringLiteral("username"), username},
                                    {QStringLiteral("password"), password},
                                    {QStringLiteral("device_id"), m_deviceId ? m_deviceId() : QString()}};
        auto request = http.client(false).post(QStringLiteral("/api/login"), query);
        const HttpResponse response = co_await std::move(request);
        const Json &body = response.body;
        const QString message = NetworkExceptions::extractServerMessage(body).value_or(QString());

        if (!isLoginSuccess(body))
            co_return Failure{NetworkExceptions::defaultError(message.isEmpty() ? loginFailed : message)};
        // A body that is not an object reads as an answer without data, so it fails like one.
        LoginResponse answer = LoginResponse::fromJson(body);
        if (answer.data && answer.data->token && !answer.data->token->isEmpty())
            co_return Success{std::move(answer)};
        const QString ownMessage = answer.message.value_or(QString()).trimmed();
        // The parsed answer's message comes first, then the text taken from the body, then
        // loginFailed; a message of two spaces trims to empty and falls through.
        co_return Failure{NetworkExceptions::defaultError(
            !ownMessage.isEmpty() ? ownMessage : (!message.isEmpty() ? message : loginFailed))};
    } catch (...) {
        co_return Failure{NetworkExceptions::getClientException(std::current_exception())};
    }
}

bool AuthRepositoryImpl::isLoginSuccess(const Json &body) {
    if (!body.is_object())
        return true;
    const auto status = body.find("status");
    if (status == body.end())
        return true;
    // A status that cannot be read counts as a refusal, unlike a missing one.
    return apiStatusOn(*status).value_or(false);
}

} // namespace tallyra
