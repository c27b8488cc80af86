/*
 * Swaps the whole content of the visaType table on a pull and gives rows back as VisaType objects
 * or as raw JSON. lookupMap works on a connection it is given, so it can join a job already
 * running; the other queries open their own ConfigDB job.
 */
#include "DB/visa_type_database.h"

#include "DB/config_db.h"
#include "DB/row_not_found_error.h"
#include "DB/row_writer.h"
#include "DB/sqlite/sqlite_connection.h"
#include "DB/sqlite/sqlite_transaction.h"

namespace tallyra {

VisaTypeDatabase &VisaTypeDatabase::instance() {
    static VisaTypeDatabase database;
    return database;
}

QCoro::Task<void> VisaTypeDatabase::replaceAll(std::vector<VisaType> types) {
    return ConfigDB::run([types = std::move(types)](SqliteConnection &db) {
        // Immediate mode takes SQLite's write lock before the delete. Leaving the scope without
        // the commit undoes the delete as well, which is how a failing row keeps the old list.
        SqliteTransaction transaction(db, SqliteTransaction::Mode::Immediate);
        db.execute("DELETE FROM visaType");
        // The columns come from the field list and not from a first row, so an empty `types` needs
        // no special case: the table just ends up empty.
        RowWriter writer(db, "visaType", columnNames(VisaTypeFields::values));
        for (const VisaType &type : types)
            writer.write(type.toJson());
        transaction.commit();
    });
}

QCoro::Task<std::vector<VisaType>> VisaTypeDatabase::readAllVisaTypes() {
    return ConfigDB::run([](SqliteConnection &db) {
        std::vector<VisaType> types;
        for (const Json &row : db.query("SELECT * FROM visaType"))
            types.push_back(VisaType::fromJson(row));
        return types;
    });
}

QCoro::Task<VisaType> VisaTypeDatabase::readVisaType(std::int64_t id) {
    return ConfigDB::run([id](SqliteConnection &db) {
        const auto rows =
            db.query("SELECT " + columnList(VisaTypeFields::values) + " FROM visaType WHERE _id = ?", {id});
        if (rows.empty())
            throw RowNotFoundError(id);
        return VisaType::fromJson(rows.front());
    });
}

std::optional<Json> VisaTypeDatabase::lookupMap(SqliteConnection &db, std::optional<std::int64_t> id) {
    if (!id)
        return std::nullopt;
    auto rows = db.query("SELECT * FROM visaType WHERE _id = ? LIMIT 1", {*id});
    if (rows.empty())
        return std::nullopt;
    return std::move(rows.front());
}

} // namespace tallyra
