/*
 * Looks variations up by id, one at a time or as a batch. Each call is one ConfigDB job; the
 * single read treats a missing row as an error, the batch read leaves it out of its map.
 */
#include "DB/variations_database.h"

#include "DB/config_db.h"
#include "DB/row_not_found_error.h"
#include "DB/row_writer.h"
#include "DB/sqlite/sqlite_connection.h"
#include "DB/sqlite/sqlite_statement.h"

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

QCoro::Task<std::unordered_map<std::int64_t, Variation>>
VariationsDatabase::readVariations(std::vector<std::int64_t> ids) {
    return ConfigDB::run([ids = std::move(ids)](SqliteConnection &db) {
        std::unordered_map<std::int64_t, Variation> variations;
        SqliteStatement statement =
            db.prepare("SELECT " + columnList(VariationFields::values) + " FROM variations WHERE _id = ?");
        for (const std::int64_t id : ids) {
            // A repeated id that was found is not read again: 7, 7, 9 with only 7 stored runs two
            // lookups and returns one entry.
            if (variations.contains(id))
                continue;
            // SQLite takes new bindings on a stepped statement only after a reset.
            statement.reset();
            statement.bind(1, id);
            if (statement.step())
                variations.emplace(id, Variation::fromJson(statement.rowJson()));
        }
        return variations;
    });
}

} // namespace tallyra
