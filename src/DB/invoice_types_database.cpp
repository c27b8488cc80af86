/*
 * Stores the invoice types and reads them back, each call being one job for ConfigDB::run. Writing
 * covers a fixed set of four columns, and reading turns whole rows into InvoiceType objects.
 */
#include "DB/invoice_types_database.h"

#include "DB/config_db.h"
#include "DB/row_writer.h"
#include "DB/sqlite/sqlite_connection.h"
#include "DB/sqlite/sqlite_transaction.h"

namespace tallyra {

InvoiceTypesDatabase &InvoiceTypesDatabase::instance() {
    static InvoiceTypesDatabase database;
    return database;
}

QCoro::Task<void> InvoiceTypesDatabase::createAll(std::vector<InvoiceType> types) {
    return ConfigDB::run([types = std::move(types)](SqliteConnection &db) {
        // One commit covers the whole list, so a failure midway does not leave half of it stored.
        // An empty list changes nothing.
        SqliteTransaction transaction(db, SqliteTransaction::Mode::Immediate);
        RowWriter writer(db, "invoiceTypes", {"_id", "name", "en_name", "active"});
        for (const InvoiceType &type : types)
            writer.write(type.toJson());
        transaction.commit();
    });
}

QCoro::Task<std::vector<InvoiceType>> InvoiceTypesDatabase::readAll() {
    return ConfigDB::run([](SqliteConnection &db) {
        std::vector<InvoiceType> types;
        // A row whose `active` is null is left out too, since in SQL null equals nothing.
        for (const Json &row : db.query("SELECT * FROM invoiceTypes WHERE active = ?", {std::int64_t(1)}))
            types.push_back(InvoiceType::fromJson(row));
        return types;
    });
}

QCoro::Task<std::optional<InvoiceType>> InvoiceTypesDatabase::readById(std::int64_t id) {
    return ConfigDB::run([id](SqliteConnection &db) -> std::optional<InvoiceType> {
        const auto rows = db.query("SELECT * FROM invoiceTypes WHERE _id = ?", {id});
        if (rows.empty())
            return std::nullopt;
        return InvoiceType::fromJson(rows.front());
    });
}

} // namespace tallyra
