/*
 * Writes brands through one prepared statement, reused for each row on the connection that
 * ConfigDB::run supplies.
 */
#include "DB/brands_database.h"

#include "DB/config_db.h"
#include "DB/sqlite/sqlite_connection.h"
#include "DB/sqlite/sqlite_statement.h"

namespace tallyra {

BrandsDatabase &BrandsDatabase::instance() {
    static BrandsDatabase database;
    return database;
}

QCoro::Task<void> BrandsDatabase::createAll(std::vector<Brand> brands) {
    return ConfigDB::run([brands = std::move(brands)](SqliteConnection &db) {
        SqliteStatement insert = db.prepare("INSERT OR REPLACE INTO brands (_id, name, nameEn) VALUES (?, ?, ?)");
        for (const Brand &brand : brands) {
            insert.bind(1, brand.id).bind(2, brand.name).bind(3, brand.nameEn);
            insert.execute();
            // SQLite refuses new bindings on a statement that has run until it is reset.
            insert.reset();
        }
    });
}

} // namespace tallyra
