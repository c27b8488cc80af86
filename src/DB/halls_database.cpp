#include "DB/halls_database.h"

#include "DB/config_db.h"
#include "DB/row_writer.h"
#include "DB/sqlite/sqlite_connection.h"
#include "DB/sqlite/sqlite_transaction.h"

namespace tallyra {

namespace {

void writeAll(SqliteConnection &db, const std::vector<Hall> &halls) {
    if (halls.empty())
        return;
    RowWriter writer = RowWriter::forRow(db, "halls", halls.front().toJson());
    for (const Hall &hall : halls)
        writer.write(hall.toJson());
}

} // namespace

HallsDatabase &HallsDatabase::instance() {
    static HallsDatabase database;
    return database;
}

QCoro::Task<void> HallsDatabase::replaceAll(std::vector<Hall> halls) {
    return ConfigDB::run([halls = std::move(halls)](SqliteConnection &db) {
        SqliteTransaction transaction(db, SqliteTransaction::Mode::Immediate);
        db.execute("DELETE FROM halls");
        writeAll(db, halls);
        transaction.commit();
    });
}

QCoro::Task<void> HallsDatabase::createAll(std::vector<Hall> halls) {
    return ConfigDB::run([halls = std::move(halls)](SqliteConnection &db) { writeAll(db, halls); });
}

QCoro::Task<void> HallsDatabase::deleteAll() {
    return ConfigDB::run([](SqliteConnection &db) { db.execute("DELETE FROM halls"); });
}

QCoro::Task<std::vector<Hall>> HallsDatabase::readAll() {
    return ConfigDB::run([](SqliteConnection &db) {
        std::vector<Hall> halls;
        for (const Json &row : db.query("SELECT * FROM halls"))
            halls.push_back(Hall::fromJson(row));
        return halls;
    });
}

} // namespace tallyra
