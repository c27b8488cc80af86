/*
 * Keeps the register's fiscal years in the `fiscalYearDbs` table and decides which one is current.
 * The public methods wrap short helpers in jobs for ConfigDB::run, and the helpers take the open
 * connection so that one job can chain several of them. A year is selectable when `isDisable` and
 * `transferInventory` are both 0, and the current year is read and chosen only among those. Data
 * from the server arrives through upsert for single years and through syncFromApiList for the full
 * list, which retires years but adds none.
 */
#include "DB/fiscal_year_db_database.h"

#include "DB/config_db.h"
#include "DB/document_rows.h"
#include "DB/row_writer.h"
#include "DB/sqlite/sqlite_connection.h"
#include "DB/sqlite/sqlite_transaction.h"
#include "core/utils/clock.h"
#include "models/json_readers.h"

#include <set>

namespace tallyra {

namespace {

// Always bound with 0 and 0.
constexpr const char *selectableWhere = "isDisable = ? AND transferInventory = ?";

// The values pair in order with the two placeholders of selectableWhere. A query with other
// placeholders before that condition must bind them first, as setCurrentIn does with the name.
const std::vector<SqlValue> &selectableBinds() {
    static const std::vector<SqlValue> binds{std::int64_t(0), std::int64_t(0)};
    return binds;
}

std::vector<FiscalYearDb> readYears(SqliteConnection &db, const std::string &sql, const std::vector<SqlValue> &binds) {
    std::vector<FiscalYearDb> years;
    for (const Json &row : db.query(sql, binds))
        years.push_back(FiscalYearDb::fromJson(row));
    return years;
}

// The whole result is read before its first row is taken, so the queries passed in carry LIMIT 1.
std::optional<FiscalYearDb> firstYear(SqliteConnection &db, const std::string &sql,
                                      const std::vector<SqlValue> &binds) {
    std::vector<FiscalYearDb> years = readYears(db, sql, binds);
    if (years.empty())
        return std::nullopt;
    return std::move(years.front());
}

// The mark alone is not enough: a row with isCurrentOnApp = 1 and isDisable = 1 gives none, as if
// no year had been chosen.
std::optional<FiscalYearDb> currentIn(SqliteConnection &db) {
    return firstYear(db,
                     "SELECT * FROM fiscalYearDbs WHERE isCurrentOnApp = ? AND isDisable = ? AND "
                     "transferInventory = ? LIMIT 1",
                     {std::int64_t(1), std::int64_t(0), std::int64_t(0)});
}

std::vector<FiscalYearDb> selectableIn(SqliteConnection &db) {
    return readYears(
        db, std::string("SELECT * FROM fiscalYearDbs WHERE ") + selectableWhere + " ORDER BY fiscalYearLabel ASC",
        selectableBinds());
}

// Only the name is compared, so disabled and closed years are found too.
std::optional<FiscalYearDb> byNameIn(SqliteConnection &db, const std::string &name) {
    return firstYear(db, "SELECT * FROM fiscalYearDbs WHERE databaseName = ? LIMIT 1", {name});
}

void setCurrentIn(SqliteConnection &db, const std::string &name) {
    // The write lock is taken before the check, so no other connection can close or disable the
    // year between the check and the updates.
    SqliteTransaction transaction(db, SqliteTransaction::Mode::Immediate);
    std::vector<SqlValue> binds{name};
    binds.insert(binds.end(), selectableBinds().begin(), selectableBinds().end());
    // The check comes before both updates, so the throw leaves every mark as it was.
    if (db.query(std::string("SELECT databaseName FROM fiscalYearDbs WHERE databaseName = ? AND ") + selectableWhere +
                     " LIMIT 1",
                 binds)
            .empty())
        throw FiscalYearStateError("Cannot select closed/missing fiscal year " + name);
    // Clearing comes first and covers all rows; in the reverse order it would wipe the mark just
    // set.
    db.execute("UPDATE fiscalYearDbs SET isCurrentOnApp = 0");
    db.execute("UPDATE fiscalYearDbs SET isCurrentOnApp = 1 WHERE databaseName = ?", {name});
    transaction.commit();
}

} // namespace

FiscalYearDbDatabase &FiscalYearDbDatabase::instance() {
    static FiscalYearDbDatabase database;
    return database;
}

QCoro::Task<std::optional<FiscalYearDb>> FiscalYearDbDatabase::getCurrent() {
    return ConfigDB::run([](SqliteConnection &db) { return currentIn(db); });
}

QCoro::Task<std::vector<FiscalYearDb>> FiscalYearDbDatabase::readVisible() {
    return ConfigDB::run([](SqliteConnection &db) {
        return readYears(db, "SELECT * FROM fiscalYearDbs WHERE isDisable = ? ORDER BY fiscalYearLabel ASC",
                         {std::int64_t(0)});
    });
}

QCoro::Task<std::vector<FiscalYearDb>> FiscalYearDbDatabase::readSelectable() {
    return ConfigDB::run([](SqliteConnection &db) { return selectableIn(db); });
}

// Disabled and closed years count as well, unlike in countSelectable.
QCoro::Task<std::int64_t> FiscalYearDbDatabase::countAll() {
    return ConfigDB::run(
        [](SqliteConnection &db) { return firstValue(db, "SELECT COUNT(*) AS c FROM fiscalYearDbs", "c"); });
}

QCoro::Task<std::int64_t> FiscalYearDbDatabase::countSelectable() {
    return ConfigDB::run([](SqliteConnection &db) {
        return firstValue(db, std::string("SELECT COUNT(*) AS c FROM fiscalYearDbs WHERE ") + selectableWhere, "c",
                          selectableBinds());
    });
}

QCoro::Task<std::optional<FiscalYearDb>> FiscalYearDbDatabase::readByDatabaseName(QString databaseName) {
    return ConfigDB::run([name = databaseName.toStdString()](SqliteConnection &db) { return byNameIn(db, name); });
}

QCoro::Task<void> FiscalYearDbDatabase::setCurrent(QString databaseName) {
    return ConfigDB::run([name = databaseName.toStdString()](SqliteConnection &db) { setCurrentIn(db, name); });
}

QCoro::Task<FiscalYearDb> FiscalYearDbDatabase::upsert(FiscalYearDb year) {
    return ConfigDB::run([year = std::move(year)](SqliteConnection &db) {
        // The stored mark is read and written back under one write lock, so a choice made by
        // another connection in between cannot be overwritten with the old one.
        SqliteTransaction transaction(db, SqliteTransaction::Mode::Immediate);
        const std::string name = year.databaseName.toStdString();
        const auto rows = db.query("SELECT isCurrentOnApp FROM fiscalYearDbs WHERE databaseName = ? LIMIT 1", {name});

        // Stays 0 for a year not stored yet, for one the server reports as closed, and for a
        // stored mark that does not read as an integer. A stored 1 with transferInventory 0 keeps
        // 1; with transferInventory 1 it becomes 0.
        std::int64_t keptCurrent = 0;
        if (!rows.empty() && year.transferInventory != 1)
            keptCurrent = decimalInteger(rows.front()["isCurrentOnApp"]).value_or(0);

        // The register's own two columns replace whatever the incoming year holds in them; the
        // other values come from the server.
        FiscalYearDb stored = year;
        stored.isCurrentOnApp = keptCurrent;
        stored.isDisable = 0;
        if (rows.empty()) {
            Json row = stored.toJson();
            // A new year never arrives as the current one; it becomes that only through
            // setCurrentIn.
            row["isCurrentOnApp"] = 0;
            RowWriter::forRow(db, "fiscalYearDbs", row).write(row);
        } else {
            Json values = stored.toJson();
            // The name is the key of the WHERE clause, so it is left out of the values to set.
            values.erase("databaseName");
            updateRow(db, "fiscalYearDbs", values, "databaseName = ?", {name});
        }
        transaction.commit();
        return stored;
    });
}

QCoro::Task<void> FiscalYearDbDatabase::syncFromApiList(std::vector<FiscalYearDb> years) {
    return ConfigDB::run([years = std::move(years)](SqliteConnection &db) {
        // Names are gathered as QString because the stored ones are compared in their text form
        // below. With an empty list, every stored year that has a name is disabled.
        std::set<QString> listed;
        for (const FiscalYearDb &year : years)
            listed.insert(year.databaseName);
        SqliteTransaction transaction(db, SqliteTransaction::Mode::Immediate);
        for (const Json &row : db.query("SELECT databaseName FROM fiscalYearDbs")) {
            const Json &name = row["databaseName"];
            if (name.is_null())
                continue;
            const QString text = textFormOf(name);
            // A row without a usable name cannot be matched against the list, so it keeps its
            // state, just like a listed one. Listed years are not enabled again here; upsert does
            // that.
            if (text.isEmpty() || listed.count(text))
                continue;
            // The stored value itself is bound, not the text made from it for the lookup, so the
            // condition compares the column with its own value.
            db.execute("UPDATE fiscalYearDbs SET isDisable = 1, isCurrentOnApp = 0 WHERE databaseName = ?",
                       {sqlValueOf(name)});
        }
        // Runs over all rows, so a year that is still listed but closed loses its mark too.
        db.execute("UPDATE fiscalYearDbs SET isCurrentOnApp = 0 WHERE transferInventory = ?", {std::int64_t(1)});
        transaction.commit();
    });
}

QCoro::Task<std::optional<FiscalYearDb>> FiscalYearDbDatabase::applyFirstTimeCurrentFromServer() {
    const QDate today = Clock::current().now().date();
    // One job: no other write can change the years between the look and the choice.
    return ConfigDB::run([today](SqliteConnection &db) -> std::optional<FiscalYearDb> {
        // An existing choice is returned without any write, so repeated calls do not change it.
        if (std::optional<FiscalYearDb> current = currentIn(db))
            return current;
        const std::vector<FiscalYearDb> selectable = selectableIn(db);
        const FiscalYearDb *chosen = nullptr;
        // A single selectable year is taken whatever its dates are; today counts only when there
        // are several. An empty list goes through the loop below and leaves nothing chosen.
        if (selectable.size() == 1) {
            chosen = &selectable.front();
        } else {
            // The list is in label order and the loop stops at the first hit, so of two years that
            // both hold today the one with the lower label wins.
            for (const FiscalYearDb &year : selectable) {
                if (year.holdsDay(today)) {
                    chosen = &year;
                    break;
                }
            }
        }
        if (!chosen)
            return std::nullopt;
        const std::string name = chosen->databaseName.toStdString();
        setCurrentIn(db, name);
        // The row is read again because `chosen` was loaded before the update and still lacks the
        // mark.
        return byNameIn(db, name);
    });
}

} // namespace tallyra
