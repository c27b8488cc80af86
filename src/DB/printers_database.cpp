/*
 * Reads, saves, edits and deletes rows of the printers table, each call being one database job.
 * The two calls that can set a default printer first clear the flag on all rows, in the same
 * immediate transaction as their own write, so that a failure undoes both. createOrUpdate finds
 * its row by device name or address, while readPrinter, editColumn and deletePrinter go by id.
 */
#include "DB/printers_database.h"

#include "DB/config_db.h"
#include "DB/row_not_found_error.h"
#include "DB/row_writer.h"
#include "DB/sqlite/sqlite_connection.h"
#include "DB/sqlite/sqlite_transaction.h"

#include <optional>
#include <string>
#include <string_view>

namespace tallyra {

namespace {

// The only columns a caller may write by name; the SQL uses these literals, never the caller's text.
constexpr std::string_view editableColumns[] = {"isDefault", "status"};

// Takes the flag from every row, including the one about to be saved, so callers must run it
// before they write the new default and inside the same transaction.
void clearDefaults(SqliteConnection &db) {
    db.execute(R"(UPDATE printers SET "isDefault" = ?)", {std::int64_t(0)});
}

} // namespace

PrintersDatabase &PrintersDatabase::instance() {
    static PrintersDatabase database;
    return database;
}

QCoro::Task<std::vector<Printer>> PrintersDatabase::readAllPrinter() {
    auto task = ConfigDB::run([](SqliteConnection &db) {
        std::vector<Printer> printers;
        for (const Json &row : db.query("SELECT * FROM printers ORDER BY _id"))
            printers.push_back(Printer::fromJson(row));
        return printers;
    });
    co_return co_await std::move(task);
}

QCoro::Task<Printer> PrintersDatabase::readPrinter(std::int64_t id) {
    auto task = ConfigDB::run([id](SqliteConnection &db) {
        const auto rows =
            db.query("SELECT " + columnList(PrinterFields::values) + " FROM printers WHERE _id = ?", {id});
        if (rows.empty())
            throw RowNotFoundError(id);
        return Printer::fromJson(rows.front());
    });
    co_return co_await std::move(task);
}

QCoro::Task<Printer> PrintersDatabase::createOrUpdate(Printer printer) {
    auto task = ConfigDB::run([printer](SqliteConnection &db) {
        // One transaction, so a save that fails does not leave the register without its default printer.
        SqliteTransaction transaction(db, SqliteTransaction::Mode::Immediate);
        // Either match is enough: a stored device name that arrives with a new address updates the
        // existing row, and so does a stored address with a new name. If two different rows match,
        // only one of them is updated.
        auto find = db.prepare("SELECT _id FROM printers WHERE deviceName = ? OR address = ? LIMIT 1");
        find.bind(1, printer.deviceName).bind(2, printer.address);
        std::optional<std::int64_t> existing;
        if (find.step())
            existing = find.columnInt64(0);
        // Ends the lookup before the writes below, so no read stays open on the table being
        // changed.
        find.reset();
        if (printer.isDefault == 1)
            clearDefaults(db);
        std::int64_t id = 0;
        if (existing) {
            id = *existing;
            updateRow(db, "printers", printer.toJsonUpdate(), "_id = ?", {id});
        } else {
            const Json row = printer.toJson();
            id = RowWriter::forRow(db, "printers", row).write(row);
        }
        transaction.commit();
        return printer.copyWith(id);
    });
    co_return co_await std::move(task);
}

QCoro::Task<std::int64_t> PrintersDatabase::editColumn(QString column, std::int64_t printerId, std::int64_t value) {
    // Ends up pointing at the matching literal in editableColumns, which lives as long as the
    // program, so the job can capture the view without keeping the caller's string alive. It stays
    // empty when the column is not in the list.
    std::string_view known;
    for (const auto candidate : editableColumns) {
        if (column == QLatin1String(candidate.data(), qsizetype(candidate.size())))
            known = candidate;
    }
    if (known.empty())
        throw UnknownPrinterColumnError("Printer column \"" + column.toStdString() + "\" cannot be edited");
    auto task = ConfigDB::run([known, printerId, value](SqliteConnection &db) {
        SqliteTransaction transaction(db, SqliteTransaction::Mode::Immediate);
        if (known == "isDefault" && value == 1)
            clearDefaults(db);
        db.execute("UPDATE printers SET " + quotedName(known) + " = ? WHERE _id = ?", {value, printerId});
        transaction.commit();
        return printerId;
    });
    co_return co_await std::move(task);
}

QCoro::Task<int> PrintersDatabase::deletePrinter(std::int64_t id) {
    auto task = ConfigDB::run([id](SqliteConnection &db) {
        // One category that names this printer is enough to block the delete, so the lookup stops
        // at the first.
        if (!db.query("SELECT 1 FROM categories WHERE printerId = ? LIMIT 1", {id}).empty())
            return 0;
        return db.execute("DELETE FROM printers WHERE _id = ?", {id});
    });
    co_return co_await std::move(task);
}

} // namespace tallyra
