#pragma once

#include "models/data/user_data.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>

namespace tallyra {

class SqliteConnection;

// The numbered document kinds, each named after the table that stores it.
enum class DocumentKind { invoices, refunds, receipts };

// Running sequence numbers of invoices, refunds and payment receipts. A sequence is above the user's server count
// and above anything stored locally, and the table's AUTOINCREMENT counter is kept at or above the last one
// handed out, so that the next row saved gets the sequence as its local id. Nothing is reserved: asking twice
// before the document is saved gives the same number.
class DocumentIdSequenceService {
public:
    static std::string_view tableName(DocumentKind kind);
    // Throws std::invalid_argument for a table that is not one of the three document tables.
    static DocumentKind kindOfTable(const QString &table);

    // Largest of the local maximum id, the server count and the counter, plus one; the counter is raised to that
    // largest value when the local maximum is below it.
    static QCoro::Task<std::int64_t> nextSequence(std::int64_t localMaxId, std::int64_t serverCount, QString table);
    // The same with the table's highest local id read in the same database job.
    static QCoro::Task<std::int64_t> nextSequence(DocumentKind kind, std::int64_t serverCount);
    // After sign-in: an empty table's counter is raised to the user's server count. Never throws; the first
    // error ends the run and goes to the console.
    static QCoro::Task<void> ensureBaselinesFromUser(std::optional<UserData> user);
    // Raises the invoices counter to `sequence` when it is above 0.
    static QCoro::Task<void> ensureSequenceFloor(std::int64_t sequence);

    // The steps above for jobs already running on the database thread.
    // The table's `sqlite_sequence` value: 0 without a row; a text is read as a whole number, 0 when it is none.
    static std::int64_t readCounter(SqliteConnection &db, DocumentKind kind);
    // Never lowers the counter.
    static void raiseCounter(SqliteConnection &db, DocumentKind kind, std::int64_t floor);
    // The highest `_id` of the table, 0 when it is empty.
    static std::int64_t highestLocalId(SqliteConnection &db, DocumentKind kind);
    static std::int64_t nextSequence(SqliteConnection &db, DocumentKind kind, std::int64_t localMaxId,
                                     std::int64_t serverCount);
    static void ensureBaseline(SqliteConnection &db, DocumentKind kind, std::int64_t serverCount);
};

} // namespace tallyra
