#include "DB/tables_database.h"

#include "DB/config_db.h"
#include "DB/row_writer.h"
#include "DB/sqlite/sqlite_connection.h"
#include "DB/sqlite/sqlite_transaction.h"

namespace tallyra {

namespace {

void writeAll(SqliteConnection &db, const std::vector<Table> &tables) {
    if (tables.empty())
        return;
    RowWriter writer = RowWriter::forRow(db, "tables", tables.front().toJson());
    for (const Table &table : tables)
        writer.write(table.toJson());
}

} // namespace

TablesDatabase &TablesDatabase::instance() {
    static TablesDatabase database;
    return database;
}

QCoro::Task<void> TablesDatabase::replaceAll(std::vector<Table> tables) {
    return ConfigDB::run([tables = std::move(tables)](SqliteConnection &db) {
        SqliteTransaction transaction(db, SqliteTransaction::Mode::Immediate);
        db.execute("DELETE FROM tables");
        writeAll(db, tables);
        transaction.commit();
    });
}

QCoro::Task<void> TablesDatabase::createAll(std::vector<Table> tables) {
    return ConfigDB::run([tables = std::move(tables)](SqliteConnection &db) { writeAll(db, tables); });
}

QCoro::Task<void> TablesDatabase::deleteAll() {
    return ConfigDB::run([](SqliteConnection &db) { db.execute("DELETE FROM tables"); });
}

QCoro::Task<std::vector<Table>> TablesDatabase::readAll() {
    return ConfigDB::run([](SqliteConnection &db) {
        std::vector<Table> tables;
        for (const Json &row : db.query("SELECT * FROM tables"))
            tables.push_back(Table::fromJson(row));
        return tables;
    });
}

} // namespace tallyra
