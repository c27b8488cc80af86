/*
 * Replaces the set of active templates with a given list and reads the active ones back. Templates
 * missing from the list are switched off through status, not deleted.
 */
#include "DB/pos_templates_database.h"

#include "DB/config_db.h"
#include "DB/row_writer.h"
#include "DB/sqlite/sqlite_connection.h"
#include "DB/sqlite/sqlite_transaction.h"

namespace tallyra {

PosTemplatesDatabase &PosTemplatesDatabase::instance() {
    static PosTemplatesDatabase database;
    return database;
}

QCoro::Task<void> PosTemplatesDatabase::syncAll(std::vector<PosTemplate> templates) {
    return ConfigDB::run([templates = std::move(templates)](SqliteConnection &db) {
        SqliteTransaction transaction(db, SqliteTransaction::Mode::Immediate);
        // Switches everything off first: if 1 and 2 are active and only 2 arrives, 1 ends with
        // status 0. An empty list leaves none active.
        db.execute("UPDATE pos_templates SET status = 0");
        RowWriter writer(
            db, "pos_templates",
            {"_id", "name", "nameEn", "priceGroupId", "customerId", "paymentMethodId", "invoiceTypeId", "status"});
        for (const PosTemplate &preset : templates) {
            // A template without an id has no row key to be stored under.
            if (!preset.id)
                continue;
            Json row = preset.toJson();
            // Set after toJson, so it overrides any status the template carried.
            row["status"] = 1;
            writer.write(row);
        }
        transaction.commit();
    });
}

QCoro::Task<std::vector<PosTemplate>> PosTemplatesDatabase::readAllActive() {
    return ConfigDB::run([](SqliteConnection &db) {
        std::vector<PosTemplate> templates;
        for (const Json &row : db.query("SELECT * FROM pos_templates WHERE status = ?", {std::int64_t(1)}))
            templates.push_back(PosTemplate::fromJson(row));
        return templates;
    });
}

} // namespace tallyra
