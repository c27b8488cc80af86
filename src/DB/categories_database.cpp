/*
 * Stores the category tree in one table, where parentId 0 marks a main category and isDisable
 * takes a row out of both reads. Each method passes a closure to ConfigDB::run, which supplies the
 * connection. The printer link has its own writer, updatePrinter, and is resolved only when main
 * categories are read, by matching printerId against the printers table in memory.
 */
#include "DB/categories_database.h"

#include "DB/config_db.h"
#include "DB/sqlite/sqlite_connection.h"
#include "DB/sqlite/sqlite_statement.h"
#include "DB/sqlite/sqlite_transaction.h"
#include "models/json_readers.h"

#include <unordered_map>
#include <utility>

namespace tallyra {

CategoriesDatabase &CategoriesDatabase::instance() {
    static CategoriesDatabase database;
    return database;
}

QCoro::Task<void> CategoriesDatabase::createOrUpdateAll(std::vector<Category> categories) {
    return ConfigDB::run([categories = std::move(categories)](SqliteConnection &db) {
        // Hiding and writing commit together: a failed pull leaves the previous categories visible.
        SqliteTransaction transaction(db);
        // With 1, 2 and 3 stored and 1 and 3 delivered, 2 stays hidden while the others take their
        // delivered flag. Its row is kept, so it returns with its printer link if a later pull
        // brings it back.
        db.exec("update categories set isDisable = 1;");
        // INSERT OR REPLACE deletes the old row, and printerId, absent from its column list, would
        // go with it. This lookup therefore sends known ids to the UPDATE. An id delivered twice
        // is found the second time, so its last entry wins.
        SqliteStatement find = db.prepare("SELECT _id FROM categories WHERE _id = ?");
        SqliteStatement insert = db.prepare(
            "INSERT OR REPLACE INTO categories (_id, name, nameEn, parentId, isDisable) VALUES (?, ?, ?, ?, ?)");
        // The printer link is the register's own choice and survives every pull.
        SqliteStatement update =
            db.prepare("UPDATE categories SET name = ?, nameEn = ?, parentId = ?, isDisable = ? WHERE _id = ?");
        for (const Category &category : categories) {
            bool exists = false;
            // Without an id there is nothing to look up, and the category goes to the insert; the
            // update below can thus rely on the id being present.
            if (category.id) {
                find.bind(1, *category.id);
                exists = find.step();
                // Ends the read before the row is written, and lets the next round bind again.
                find.reset();
            }
            if (exists) {
                update.bind(1, category.name)
                    .bind(2, category.nameEn)
                    .bind(3, category.parentId)
                    .bind(4, category.isDisable)
                    .bind(5, *category.id);
                update.execute();
                update.reset();
            } else {
                insert.bind(1, category.id)
                    .bind(2, category.name)
                    .bind(3, category.nameEn)
                    .bind(4, category.parentId)
                    .bind(5, category.isDisable);
                insert.execute();
                insert.reset();
            }
        }
        // An exception before this point leaves the hiding uncommitted as well.
        transaction.commit();
    });
}

QCoro::Task<std::vector<Category>> CategoriesDatabase::readAllParentCategory() {
    return ConfigDB::run([](SqliteConnection &db) {
        // Loaded once and keyed by id, so the loop below needs no query per category.
        std::unordered_map<std::int64_t, Json> printers;
        for (Json &row : db.query("SELECT * FROM printers"))
            if (const auto id = jsonInteger(row["_id"]))
                printers.emplace(*id, std::move(row));
        std::vector<Category> categories;
        for (Json &row : db.query("SELECT * FROM categories WHERE parentId = 0 and isDisable = 0")) {
            Json printer = nullptr;
            if (const auto printerId = jsonInteger(row["printerId"])) {
                // The printer is copied out of the map, not moved, because several categories may
                // share it.
                if (auto found = printers.find(*printerId); found != printers.end())
                    printer = found->second;
            }
            row["printer"] = std::move(printer);
            categories.push_back(Category::fromJson(row));
        }
        return categories;
    });
}

QCoro::Task<std::vector<Category>> CategoriesDatabase::readAllSubCategory() {
    return ConfigDB::run([](SqliteConnection &db) {
        std::vector<Category> categories;
        // Only the row's own flag counts: a sub-category under a hidden parent is still returned.
        for (const Json &row : db.query("SELECT * FROM categories WHERE parentId != 0 and isDisable = 0"))
            categories.push_back(Category::fromJson(row));
        return categories;
    });
}

QCoro::Task<std::int64_t> CategoriesDatabase::updatePrinter(std::int64_t categoryId,
                                                            std::optional<std::int64_t> printerId) {
    return ConfigDB::run([categoryId, printerId](SqliteConnection &db) {
        SqliteStatement update = db.prepare("UPDATE categories SET printerId = ? WHERE _id = ?");
        // An empty printerId is bound as null, which clears the link.
        update.bind(1, printerId).bind(2, categoryId);
        update.execute();
        return categoryId;
    });
}

} // namespace tallyra
