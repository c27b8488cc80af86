/*
 * Reads and writes user records as JSON rows, in jobs handed to ConfigDB::run. Each job holds its
 * arguments by value, so it does not point back into the frame of the method that made it.
 */
#include "DB/users_database.h"

#include "DB/config_db.h"
#include "DB/row_not_found_error.h"
#include "DB/row_writer.h"
#include "DB/sqlite/sqlite_connection.h"

namespace tallyra {

UsersDatabase &UsersDatabase::instance() {
    static UsersDatabase database;
    return database;
}

QCoro::Task<UserData> UsersDatabase::create(UserData user) {
    return ConfigDB::run([user = std::move(user)](SqliteConnection &db) {
        const Json row = user.toJson();
        const std::int64_t id = RowWriter::forRow(db, "users", row).write(row);
        return user.copyWith({.id = id});
    });
}

QCoro::Task<std::vector<UserData>> UsersDatabase::readAllUserData() {
    return ConfigDB::run([](SqliteConnection &db) {
        std::vector<UserData> users;
        for (const Json &row : db.query("SELECT * FROM users"))
            users.push_back(UserData::fromJson(row));
        return users;
    });
}

QCoro::Task<UserData> UsersDatabase::readUserData(std::int64_t id) {
    return ConfigDB::run([id](SqliteConnection &db) {
        const auto rows = db.query("SELECT " + columnList(UserFields::values) + " FROM users WHERE _id = ?", {id});
        // An unknown id is an error here, while readAllUserData answers an empty table with an
        // empty list.
        if (rows.empty())
            throw RowNotFoundError(id);
        return UserData::fromJson(rows.front());
    });
}

} // namespace tallyra
