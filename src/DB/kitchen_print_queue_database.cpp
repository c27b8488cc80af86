/*
 * Keeps kitchen tickets in a table so that a failed send survives until it is printed. A ticket
 * enters through enqueue as pending, is read by pending, goes to printing just before it is sent,
 * and then is either deleted or put back to pending with a new attempt count. The status column is
 * the only state shared between these steps, and the updates by id don't check the status a row
 * had before.
 */
#include "DB/kitchen_print_queue_database.h"

#include "DB/config_db.h"
#include "DB/sqlite/sqlite_connection.h"
#include "DB/sqlite/sqlite_transaction.h"
#include "core/utils/clock.h"
#include "core/utils/date_time_text.h"

#include <QDebug>

#include <exception>

namespace tallyra {

namespace {

// Stored as lastError by enqueue; the text below replaces it once markPending records a failed
// retry.
const QString firstError = QStringLiteral("send failed");
const QString retryError = QStringLiteral("printer unavailable");

std::string utf8(const QString &text) {
    return text.toStdString();
}

} // namespace

KitchenPrintQueueDatabase &KitchenPrintQueueDatabase::instance() {
    static KitchenPrintQueueDatabase database;
    return database;
}

QCoro::Task<bool> KitchenPrintQueueDatabase::enqueue(std::optional<QString> address, QByteArray payload,
                                                     std::optional<QString> deviceName, QString printerType,
                                                     std::optional<QString> productId,
                                                     std::optional<QString> vendorId) {
    // An empty payload is refused before any database work, since pending would skip such a row
    // anyway.
    if (payload.isEmpty())
        co_return false;
    // Taken before the job is handed over, so createdAt is the time of the call even when the
    // database thread is busy.
    const QString createdAt = formatLocalIsoDateTime(Clock::current().now());
    try {
        // Captures by value: the job runs on another thread, and the catch block still needs its
        // own address for the log.
        auto task = ConfigDB::run([=](SqliteConnection &db) {
            auto insert = db.prepare(
                "INSERT INTO kitchen_print_queue (printerType, address, deviceName, vendorId, productId, payload, "
                "status, attempts, lastError, createdAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
            // Positions start at 1 and follow the column list, so payload is 6 and attempts is 8;
            // a column inserted in between shifts the later numbers. Attempts start at 0 because
            // the send that brought the ticket here is not counted.
            insert.bind(1, printerType)
                .bind(2, address)
                .bind(3, deviceName)
                .bind(4, vendorId)
                .bind(5, productId)
                .bind(6, SqlBlob(payload.begin(), payload.end()))
                .bind(7, statusPending)
                .bind(8, std::int64_t(0))
                .bind(9, firstError)
                .bind(10, createdAt);
            insert.execute();
        });
        // Awaited inside the try, so that an error from the job ends up as false rather than
        // reaching the caller.
        co_await std::move(task);
        co_return true;
    } catch (const std::exception &e) {
        qWarning().noquote() << "kitchen print queue: a ticket for" << address.value_or(QString())
                             << "could not be queued:" << e.what();
    }
    co_return false;
}

QCoro::Task<std::vector<KitchenPrintJob>> KitchenPrintQueueDatabase::pending() {
    auto task = ConfigDB::run([](SqliteConnection &db) {
        std::vector<KitchenPrintJob> jobs;
        for (const Json &row :
             db.query("SELECT * FROM kitchen_print_queue WHERE status = ? ORDER BY _id ASC", {utf8(statusPending)})) {
            KitchenPrintJob job = KitchenPrintJob::fromRow(row);
            // A row whose payload reads back empty is left out but stays in the table.
            if (!job.payload.isEmpty())
                jobs.push_back(std::move(job));
        }
        return jobs;
    });
    co_return co_await std::move(task);
}

QCoro::Task<void> KitchenPrintQueueDatabase::markPrinting(std::int64_t id) {
    auto task = ConfigDB::run([id](SqliteConnection &db) {
        db.execute("UPDATE kitchen_print_queue SET status = ? WHERE _id = ?", {utf8(statusPrinting), id});
    });
    co_await std::move(task);
}

QCoro::Task<void> KitchenPrintQueueDatabase::markPending(std::int64_t id, std::int64_t attempts) {
    auto task = ConfigDB::run([id, attempts](SqliteConnection &db) {
        // The count is overwritten, not incremented: after a third failed retry the caller passes
        // 3.
        db.execute("UPDATE kitchen_print_queue SET status = ?, attempts = ?, lastError = ? WHERE _id = ?",
                   {utf8(statusPending), attempts, utf8(retryError), id});
    });
    co_await std::move(task);
}

QCoro::Task<void> KitchenPrintQueueDatabase::deleteJob(std::int64_t id) {
    auto task = ConfigDB::run(
        [id](SqliteConnection &db) { db.execute("DELETE FROM kitchen_print_queue WHERE _id = ?", {id}); });
    co_await std::move(task);
}

QCoro::Task<void> KitchenPrintQueueDatabase::deleteJobAndMarkPrinting(std::int64_t printedId, std::int64_t nextId) {
    auto task = ConfigDB::run([printedId, nextId](SqliteConnection &db) {
        // With printed ticket 7 and next ticket 8, an exit before the commit leaves 7 printing and
        // 8 pending, never 7 gone with 8 unmarked.
        SqliteTransaction transaction(db);
        db.execute("DELETE FROM kitchen_print_queue WHERE _id = ?", {printedId});
        db.execute("UPDATE kitchen_print_queue SET status = ? WHERE _id = ?", {utf8(statusPrinting), nextId});
        transaction.commit();
    });
    co_await std::move(task);
}

QCoro::Task<void> KitchenPrintQueueDatabase::resetInterrupted() {
    auto task = ConfigDB::run([](SqliteConnection &db) {
        // Matches every printing row, so it must run before sending starts; later it would also
        // requeue a ticket on its way to a printer, which could then print twice.
        db.execute("UPDATE kitchen_print_queue SET status = ? WHERE status = ?",
                   {utf8(statusPending), utf8(statusPrinting)});
    });
    co_await std::move(task);
}

} // namespace tallyra
