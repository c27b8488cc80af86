#include "DB/variations_database.h"

#include "DB/config_db.h"
#include "DB/row_not_found_error.h"
#include "DB/row_writer.h"
#include "DB/sqlite/sqlite_connection.h"

namespace tallyra {

VariationsDatabase &VariationsDatabase::instance() {
    static VariationsDatabase database;
    return database;
}

QCoro::Task<Variation> VariationsDatabase::readVariation(std::int64_t id) {
    return ConfigDB::run([id](SqliteConnection &db) {
        const auto rows = db.query("SELECT " + columnList(VariationFields::values) + " FROM variations WHERE _id = ?",
                                   {SqlValue(id)});
        if (rows.empty())
            throw RowNotFoundError(id);
        return Variation::fromJson(rows.front());
    });
}

} // namespace tallyra
