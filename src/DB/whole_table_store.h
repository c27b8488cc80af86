#pragma once

#include "DB/config_db.h"
#include "DB/row_writer.h"
#include "DB/sqlite/sqlite_connection.h"
#include "DB/sqlite/sqlite_transaction.h"

#include <QCoroTask>

#include <string>
#include <utility>
#include <vector>

namespace tallyra {

// A store of a table that each pull replaces as a whole. `Row` is its record, written by its map form (toJson)
// under its own id and read back with fromJson.
template <typename Row>
class WholeTableStore {
public:
    // In one transaction: deletes every row, then writes the given ones under their ids. A failing row keeps the
    // previous rows. The pull calls this rather than deleteAll and createAll.
    QCoro::Task<void> replaceAll(std::vector<Row> rows) {
        return ConfigDB::run([table = m_table, rows = std::move(rows)](SqliteConnection &db) {
            SqliteTransaction transaction(db, SqliteTransaction::Mode::Immediate);
            db.execute("DELETE FROM " + table);
            writeAll(db, table, rows);
            transaction.commit();
        });
    }
    // Inserts or replaces each row in list order (a later row with the same id wins); a failing row ends the
    // operation with the rows before it written.
    QCoro::Task<void> createAll(std::vector<Row> rows) {
        return ConfigDB::run(
            [table = m_table, rows = std::move(rows)](SqliteConnection &db) { writeAll(db, table, rows); });
    }
    QCoro::Task<void> deleteAll() {
        return ConfigDB::run([table = m_table](SqliteConnection &db) { db.execute("DELETE FROM " + table); });
    }
    // Every row in table order.
    QCoro::Task<std::vector<Row>> readAll() {
        return ConfigDB::run([table = m_table](SqliteConnection &db) {
            std::vector<Row> rows;
            for (const Json &row : db.query("SELECT * FROM " + table))
                rows.push_back(Row::fromJson(row));
            return rows;
        });
    }

protected:
    explicit WholeTableStore(std::string table)
        : m_table(std::move(table)) {}

private:
    static void writeAll(SqliteConnection &db, const std::string &table, const std::vector<Row> &rows) {
        if (rows.empty())
            return;
        RowWriter writer = RowWriter::forRow(db, table, rows.front().toJson());
        for (const Row &row : rows)
            writer.write(row.toJson());
    }

    std::string m_table;
};

} // namespace tallyra
