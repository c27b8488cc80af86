/*
 * Works out the next document number and keeps SQLite's own autoincrement counters from falling
 * behind the numbers already known. The functions that take a connection do the work, and
 * raiseCounter is the one place that writes, never lowering a counter. The coroutines wrap them in
 * a single ConfigDB job each, so the reads and the write of one call share a connection.
 */
#include "core/services/document_id_sequence_service.h"

#include "DB/config_db.h"
#include "DB/document_rows.h"
#include "DB/sqlite/sqlite_connection.h"

#include <QDebug>

#include <algorithm>
#include <array>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

namespace tallyra {

namespace {

// SQLite adds a table's row here at its first autoincrement insert. No row is kept apart from a 0,
// since raiseCounter has to choose between inserting and updating.
std::optional<std::int64_t> storedCounter(SqliteConnection &db, DocumentKind kind) {
    const auto rows = db.query("SELECT seq FROM sqlite_sequence WHERE name = ?",
                               {std::string(DocumentIdSequenceService::tableName(kind))});
    if (rows.empty())
        return std::nullopt;
    return integerOrZero(rows.front()["seq"]);
}

} // namespace

// The views point at string literals, so they stay valid for the whole run.
std::string_view DocumentIdSequenceService::tableName(DocumentKind kind) {
    switch (kind) {
    case DocumentKind::invoices:
        return "invoices";
    case DocumentKind::refunds:
        return "refunds";
    case DocumentKind::receipts:
        return "receipts";
    }
    throw std::invalid_argument("unknown document kind");
}

// The match is exact, case included. The error carries at most 60 characters of the rejected text.
DocumentKind DocumentIdSequenceService::kindOfTable(const QString &table) {
    for (const DocumentKind kind : {DocumentKind::invoices, DocumentKind::refunds, DocumentKind::receipts}) {
        if (table == QLatin1String(tableName(kind).data(), qsizetype(tableName(kind).size())))
            return kind;
    }
    throw std::invalid_argument("not a numbered document table: " + table.left(60).toStdString());
}

std::int64_t DocumentIdSequenceService::readCounter(SqliteConnection &db, DocumentKind kind) {
    return storedCounter(db, kind).value_or(0);
}

// A floor at or below the counter changes nothing, so repeating a call does no harm: 12 stays 12
// for a floor of 10. The row must be looked up first, as sqlite_sequence does not enforce unique
// names and a blind insert could leave two.
void DocumentIdSequenceService::raiseCounter(SqliteConnection &db, DocumentKind kind, std::int64_t floor) {
    const std::string table(tableName(kind));
    const auto current = storedCounter(db, kind);
    if (!current)
        db.execute("INSERT INTO sqlite_sequence(name, seq) VALUES(?, ?)", {table, floor});
    else if (*current < floor)
        db.execute("UPDATE sqlite_sequence SET seq = ? WHERE name = ?", {floor, table});
}

// SQLite cannot bind a table name as a parameter, so it is joined into the text.
std::int64_t DocumentIdSequenceService::highestLocalId(SqliteConnection &db, DocumentKind kind) {
    // The table name comes from the fixed list above, never from a caller's text.
    return firstValue(db, "SELECT MAX(_id) AS m FROM " + std::string(tableName(kind)), "m");
}

// With local 5, server 9 and counter 7 the highest is 9: the counter is raised to 9 and 10 is
// returned. The number is not reserved; the same call gives 10 again until a document or a higher
// count moves one of the three.
std::int64_t DocumentIdSequenceService::nextSequence(SqliteConnection &db, DocumentKind kind, std::int64_t localMaxId,
                                                     std::int64_t serverCount) {
    const std::int64_t counter = readCounter(db, kind);
    const std::int64_t highest = std::max({localMaxId, serverCount, counter});
    if (localMaxId < highest)
        raiseCounter(db, kind, highest);
    return highest + 1;
}

// Seeds an empty table only. Once it holds a row, or when the server's count is not above 0, the
// counter is left as it is.
void DocumentIdSequenceService::ensureBaseline(SqliteConnection &db, DocumentKind kind, std::int64_t serverCount) {
    if (serverCount <= 0)
        return;
    if (firstValue(db, "SELECT COUNT(*) AS c FROM " + std::string(tableName(kind)), "c") >= 1)
        return;
    const std::int64_t value = std::max(serverCount, readCounter(db, kind));
    if (value > 0)
        raiseCounter(db, kind, value);
}

QCoro::Task<std::int64_t> DocumentIdSequenceService::nextSequence(std::int64_t localMaxId, std::int64_t serverCount,
                                                                  QString table) {
    // Resolved before the job starts, so an unknown table name throws without touching the
    // database.
    const DocumentKind kind = kindOfTable(table);
    auto task = ConfigDB::run([kind, localMaxId, serverCount](SqliteConnection &db) {
        return nextSequence(db, kind, localMaxId, serverCount);
    });
    co_return co_await std::move(task);
}

// The highest local id is read in the same job as the counter, not passed in by the caller.
QCoro::Task<std::int64_t> DocumentIdSequenceService::nextSequence(DocumentKind kind, std::int64_t serverCount) {
    auto task = ConfigDB::run([kind, serverCount](SqliteConnection &db) {
        return nextSequence(db, kind, highestLocalId(db, kind), serverCount);
    });
    co_return co_await std::move(task);
}

QCoro::Task<void> DocumentIdSequenceService::ensureBaselinesFromUser(std::optional<UserData> user) {
    if (!user)
        co_return;
    // Copied out of the user and captured by value, so the job holds its own counts.
    const std::array<std::pair<DocumentKind, std::int64_t>, 3> counts{{{DocumentKind::invoices, user->invoicesCount},
                                                                       {DocumentKind::refunds, user->refundCount},
                                                                       {DocumentKind::receipts, user->sellPayment}}};
    try {
        // One job: the first failing table ends it, and the tables after it are left as they are.
        auto task = ConfigDB::run([counts](SqliteConnection &db) {
            for (const auto &[kind, count] : counts)
                ensureBaseline(db, kind, count);
        });
        // A failure of the job surfaces at this await and ends in a warning; the caller is not
        // told that seeding failed.
        co_await std::move(task);
    } catch (const std::exception &e) {
        qWarning().noquote() << "The document counters could not be seeded from the user's counts:" << e.what();
    } catch (...) {
        qWarning().noquote() << "The document counters could not be seeded from the user's counts.";
    }
}

// Raises the invoices counter alone, and unlike ensureBaseline also when the table has rows. A
// failure reaches the caller.
QCoro::Task<void> DocumentIdSequenceService::ensureSequenceFloor(std::int64_t sequence) {
    if (sequence <= 0)
        co_return;
    auto task = ConfigDB::run([sequence](SqliteConnection &db) { raiseCounter(db, DocumentKind::invoices, sequence); });
    co_await std::move(task);
}

} // namespace tallyra
