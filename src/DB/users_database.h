#pragma once

#include "models/data/user_data.h"

#include <QCoroTask>

#include <cstdint>
#include <vector>

namespace tallyra {

// The `users` table, mirroring the signed-in user that local storage keeps.
class UsersDatabase {
public:
    static UsersDatabase &instance();

    // Inserts or replaces the user's row; returns a copy whose `_id` is the row id written (a user without id
    // gets a new one).
    QCoro::Task<UserData> create(UserData user);
    QCoro::Task<std::vector<UserData>> readAllUserData();
    // Throws RowNotFoundError when absent.
    QCoro::Task<UserData> readUserData(std::int64_t id);

private:
    UsersDatabase() = default;
};

} // namespace tallyra
