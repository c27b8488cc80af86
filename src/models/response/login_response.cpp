/*
 * Reads the sign-in answer tolerantly, writes it back as JSON and formats it for logs with the
 * token masked.
 */
#include "models/response/login_response.h"

#include "models/json_readers.h"

namespace tallyra {

namespace {

QString optionalText(const std::optional<QString> &value) {
    return value ? *value : QStringLiteral("null");
}

} // namespace

LoginResponse LoginResponse::fromJson(const Json &value) {
    LoginResponse answer;
    // A list, text or null answer returns here with all four fields empty, before a JsonFields is
    // built on something that is no map.
    if (!value.is_object())
        return answer;
    const JsonFields in(value, "LoginResponse");
    answer.timestamp = in.textForm("timestamp");
    if (const Json *status = in.find("status"))
        answer.status = apiStatusOn(*status);
    answer.message = in.textForm("message");
    if (const Json *data = in.find("data")) {
        // The assignment runs only after the whole user has been read, so a throw midway cannot
        // leave a half-filled user in the answer.
        try {
            answer.data = User::fromJson(*data);
        } catch (const std::exception &) {
            // Data that is no user leaves the answer without data.
        }
    }
    return answer;
}

Json LoginResponse::toJson() const {
    Json map = Json::object();
    map["timestamp"] = jsonOf(timestamp);
    map["status"] = status ? Json(*status) : Json(nullptr);
    map["message"] = jsonOf(message);
    if (data)
        map["data"] = data->toJson();
    return map;
}

QString LoginResponse::toString() const {
    QString dataText = QStringLiteral("null");
    if (data) {
        // Tells a missing, an empty and a present token apart without printing its characters.
        const QString token = !data->token             ? QStringLiteral("null")
                              : data->token->isEmpty() ? QStringLiteral("\"\"")
                                                       : QStringLiteral("<hidden>");
        const QString user = data->user ? toQString(dumpJson(data->user->toJson())) : QStringLiteral("null");
        // Both texts go into one arg call, because chained calls would take a "%2" inside the
        // first inserted text for a placeholder.
        dataText = QStringLiteral("User(token: %1, user: %2)").arg(token, user);
    }
    return QStringLiteral("LoginResponse(timestamp: %1, status: %2, message: %3, data: %4)")
        .arg(optionalText(timestamp),
             status ? (*status ? QStringLiteral("true") : QStringLiteral("false")) : QStringLiteral("null"),
             optionalText(message), dataText);
}

} // namespace tallyra
