#pragma once

#include "core/utils/json.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tallyra {

// The signed-in user with the document counters that seed numbering.
struct UserData {
    std::optional<std::int64_t> id;
    std::optional<QString> firstname;
    std::optional<QString> lastname;
    std::optional<QString> username;
    std::optional<QString> image;
    std::optional<QString> language; // "0" Arabic, "1" English
    std::int64_t invoicesCount = 0;
    std::int64_t refundCount = 0;
    std::int64_t sellPayment = 0;
    std::optional<std::int64_t> productLang;
    std::optional<std::int64_t> useDefaultPrice;

    struct Changes {
        std::optional<std::int64_t> id{};
        std::optional<std::int64_t> invoicesCount{};
        std::optional<QString> language{};
    };

    // The counters are read as whole numbers from integers, reals (truncated) or texts; none gives 0.
    static UserData fromJson(const Json &map);
    // Both the `users` row and the cached JSON.
    Json toJson() const;
    // The "user" object of the sign-in answer.
    static UserData fromApiJson(const Json &map);
    UserData copyWith(Changes changes) const;

    bool operator==(const UserData &) const = default;
};

struct UserFields {
    static constexpr std::array<std::string_view, 11> values{
        "_id",           "firstname",   "lastname",    "username",    "image",          "language",
        "invoicesCount", "refundCount", "sellPayment", "productLang", "useDefaultPrice"};
};

} // namespace tallyra
