/*
 * Connects LocalStorage's table operations to the database singletons; each one calls instance()
 * when it runs, not when the table is built.
 */
#include "core/storage/local_storage_tables.h"

#include "DB/row_not_found_error.h"
#include "DB/settings_database.h"
#include "DB/users_database.h"

#include <utility>

namespace tallyra {

namespace {

QCoro::Task<std::optional<UserData>> readStoredUser(qint64 id) {
    // The co_await stays inside the try so an error raised while the read is running is caught
    // too. Only a missing row becomes nullopt; other exceptions reach the awaiting caller.
    try {
        auto reading = UsersDatabase::instance().readUserData(id);
        co_return co_await std::move(reading);
    } catch (const RowNotFoundError &) {
        co_return std::nullopt;
    }
}

QCoro::Task<void> writeStoredUser(UserData user) {
    auto writing = UsersDatabase::instance().create(std::move(user));
    co_await std::move(writing);
}

} // namespace

LocalStorage::Tables localStorageTables() {
    return {
        .readUser = readStoredUser,
        .writeUser = writeStoredUser,
        .readSetting = [] { return SettingsDatabase::instance().readSetting(); },
    };
}

} // namespace tallyra
