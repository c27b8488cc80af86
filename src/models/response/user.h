#pragma once

#include "core/utils/json.h"
#include "models/data/user_data.h"

#include <QString>

#include <optional>

namespace tallyra {

// The "data" of the sign-in answer: the bearer token and the user.
struct User {
    std::optional<QString> token;
    std::optional<UserData> user;

    static User fromJson(const Json &map);
    // "user" is written only when there is one.
    Json toJson() const;

    bool operator==(const User &) const = default;
};

} // namespace tallyra
