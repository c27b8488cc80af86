#pragma once

#include "core/utils/json.h"
#include "models/response/user.h"

#include <QString>

#include <optional>

namespace tallyra {

// The sign-in answer. Reading never fails: a "data" that cannot be read is left out.
struct LoginResponse {
    std::optional<QString> timestamp;
    std::optional<bool> status;
    std::optional<QString> message;
    std::optional<User> data;

    static LoginResponse fromJson(const Json &value);
    Json toJson() const;

    static QString typeName() { return QStringLiteral("LoginResponse"); }
    // For logs and test output; the bearer token is never part of it.
    QString toString() const;

    bool operator==(const LoginResponse &) const = default;
};

} // namespace tallyra
