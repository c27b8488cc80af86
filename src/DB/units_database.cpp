/*
 * Stores units of measure by id and reads them back one at a time.
 */
#include "DB/units_database.h"

#include "DB/config_db.h"
#include "DB/row_not_found_error.h"
#include "DB/row_writer.h"
#include "DB/sqlite/sqlite_connection.h"
#include "DB/sqlite/sqlite_statement.h"

namespace tallyra {

UnitsDatabase &UnitsDatabase::instance() {
    static UnitsDatabase database;
    return database;
}

QCoro::Task<void> UnitsDatabase::createAll(std::vector<Unit> units) {
    return ConfigDB::run([units = std::move(units)](SqliteConnection &db) {
        SqliteStatement insert = db.prepare("INSERT OR REPLACE INTO units (_id, name, nameEn) VALUES (?, ?, ?)");
        // No transaction is opened here, so each execute stands by itself. The reset after it lets
        // the statement be bound for the next unit.
        for (const Unit &unit : units) {
            insert.bind(1, unit.id).bind(2, unit.name).bind(3, unit.nameEn);
            insert.execute();
            insert.reset();
        }
    });
}

QCoro::Task<Unit> UnitsDatabase::readUnit(std::int64_t id) {
    return ConfigDB::run([id](SqliteConnection &db) {
        const auto rows =
            db.query("SELECT " + columnList(UnitFields::values) + " FROM units WHERE _id = ?", {SqlValue(id)});
        // An id without a row ends in an exception, so a returned Unit was really read from the
        // table.
        if (rows.empty())
            throw RowNotFoundError(id);
        return Unit::fromJson(rows.front());
    });
}

} // namespace tallyra
