// The sales report's gathering over 50,000 stored invoices of 5 lines and 5,000 refunds, all inside the range,
// against the floor of a raw SQLite read of the same invoice, line and product rows into plain structs on a
// connection of its own; and the longest stall of the GUI thread while the gathering runs.
#include "bench_support.h"
#include "bench_tasks.h"

#include "DB/config_db.h"
#include "DB/desktop_database_factory.h"
#include "DB/sqlite/sqlite_connection.h"
#include "core/services/sales_report_gathering.h"
#include "core/utils/async.h"
#include "support/task_runner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <exception>
#include <string>
#include <unordered_map>

using namespace tallyra;
using tallyra::bench::await;

namespace {

// Fills a temporary database through the worker's connection, then times two readers of the same
// rows. rawRead steps through plain SELECT statements on a second connection and sets the floor,
// while gathering awaits SalesReportGathering::gather and watches the GUI thread during the wait.
// Both report an error when the document counts differ from the constants below, so the two times
// stand for the same documents. main has to store the rows and set databaseFile before it runs the
// benchmarks, and it reads the stall figures back from the file-level maxima.
constexpr int invoiceCount = 50000;
constexpr int refundCount = 5000;
constexpr int linesPerDocument = 5;
constexpr int productCount = 200;

// Set by main once initDB has finished, and read by rawRead to open its own connection.
QString databaseFile;
// Milliseconds, the largest over the iterations of gathering, so a quick later iteration cannot
// hide a slow earlier one.
double longestStall = 0;
double longestBusy = 0;

// Accepts the three codes of a healthy call: OK from a prepare or exec, DONE from a finished
// insert, ROW from a step that has data. Any other code prints the connection's message and
// aborts, so a half-filled database is not measured.
void check(int rc, sqlite3 *db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::abort();
    }
}

// 10 main categories of 4 sub-categories, 200 products, and the documents of one day, written with raw SQL.
void fillDatabase(SqliteConnection &connection) {
    sqlite3 *db = connection.handle();
    // One transaction holds all the inserts. Without it each of the 330,000 document and line rows
    // would be committed by itself, and the filling would take far longer.
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    connection.exec("INSERT INTO units (_id, name) VALUES (1, 'Piece'), (2, 'Box');"
                    "INSERT INTO currencies (_id, name) VALUES (1, 'Riyal');"
                    "INSERT INTO users (_id, firstname, username) VALUES (1, 'Sara', 'sara');");
    // Ids 1 to 10 get a null parent. From 11 on, four in a row share one: 11 to 14 give parent 1,
    // 15 gives (15 - 11) / 4 + 1 = 2, and 50 gives 10. The parents are stored before their
    // children.
    for (int c = 1; c <= 50; ++c)
        connection.execute("INSERT INTO categories (_id, name, parentId) VALUES (?, ?, ?)",
                           {std::int64_t(c), "Category " + std::to_string(c),
                            c > 10 ? SqlValue(std::int64_t((c - 11) / 4 + 1)) : SqlValue(nullptr)});
    // p % 40 + 11 stays within 11 to 50, so a product belongs to a sub-category and never to a
    // main one: product 39 goes to 50 and product 40 to 11.
    for (int p = 1; p <= productCount; ++p)
        connection.execute(
            "INSERT INTO products (_id, name, nameEn, categoryId) VALUES (?, ?, ?, ?)",
            {std::int64_t(p), "منتج " + std::to_string(p), "Product " + std::to_string(p), std::int64_t(p % 40 + 11)});
    for (int c = 2; c <= 300; ++c)
        connection.execute("INSERT INTO customers (_id, name) VALUES (?, ?)",
                           {std::int64_t(c), "Customer " + std::to_string(c)});

    // Serves both pairs of tables, whose columns play the same parts under different names. The
    // names are pasted into the SQL because SQLite cannot bind identifiers. extraColumn has to
    // begin with a comma, since it follows isCall directly in the column list.
    const auto documents = [&](const char *table, const char *number, const char *dateColumn, const char *lines,
                               const char *owner, const char *extraColumn, int count) {
        sqlite3_stmt *header = nullptr;
        // Each extra column (the daily number, a refund's source sale) holds 1.
        std::string extraValues;
        // Counting commas gives one value per extra column: the invoices' single name adds one,
        // the refunds' two names add two. With a different number of values than columns the
        // prepare would fail.
        for (const char *c = extraColumn; *c; ++c)
            if (*c == ',')
                extraValues += ", 1";
        // status is stored as 1 because rawRead selects on status = 1; with another value the
        // floor would find no documents and fail its count check.
        const std::string headerSql =
            std::string("INSERT INTO ") + table + " (_id, " + number + ", customerId, paymentMethodId, userId, " +
            "currencyId, " + dateColumn + ", taxAmount, taxPercent, taxIncluded, PriceNoTax, total, cashAmount, " +
            "spanAmount, isSynced, status, isCall" + extraColumn +
            ") VALUES (?, ?, ?, ?, 1, 1, ?, 1.5, 15, 1, 8.5, ?, ?, ?, 0, 1, 0" + extraValues + ")";
        check(sqlite3_prepare_v2(db, headerSql.c_str(), -1, &header, nullptr), db);
        sqlite3_stmt *line = nullptr;
        const std::string lineSql = std::string("INSERT INTO ") + lines + " (" + owner +
                                    ", productId, variationId, unitId, unitSize, price, quantity, costPrice) "
                                    "VALUES (?, ?, ?, ?, 1, ?, ?, 1)";
        check(sqlite3_prepare_v2(db, lineSql.c_str(), -1, &line, nullptr), db);
        for (int i = 1; i <= count; ++i) {
            char text[32];
            std::snprintf(text, sizeof text, "%s-%07d", table[0] == 'i' ? "INV" : "REF", i);
            char when[32];
            // Spreads the documents over one day: i = 119 gives hour 23, minute 59, second 1. The
            // date is fixed, so changing it means changing the range in gathering too.
            std::snprintf(when, sizeof when, "2025-03-10 %02d:%02d:%02d", i % 24, i % 60, i % 59);
            const double total = 10.0 + i % 90;
            // Payment takes three shapes in turn: all cash for 1, a quarter cash and the rest in
            // spanAmount for 2, both amounts 0 for 3. For i = 1 the total is 11 and the method 2,
            // so 2.75 and 8.25 are stored.
            const int method = 1 + i % 3;
            sqlite3_bind_int64(header, 1, i);
            sqlite3_bind_text(header, 2, text, -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(header, 3, i % 300 + 1);
            sqlite3_bind_int64(header, 4, method);
            sqlite3_bind_text(header, 5, when, -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(header, 6, total);
            sqlite3_bind_double(header, 7, method == 1 ? total : method == 2 ? total / 4 : 0);
            sqlite3_bind_double(header, 8, method == 2 ? total * 3 / 4 : 0);
            check(sqlite3_step(header), db);
            // A finished statement has to be reset before it is bound and stepped again. The old
            // bindings survive the reset, which is harmless as the next round binds each parameter
            // anew.
            sqlite3_reset(header);
            for (int l = 0; l < linesPerDocument; ++l) {
                // Steps of 13 stay below 200 over five lines, so no product occurs twice in a
                // document. Document 1 gets products 8, 21, 34, 47 and 60; its first line has
                // variation 80, unit 1, price 13 and quantity 2.
                const int product = (i * 7 + l * 13) % productCount + 1;
                sqlite3_bind_int64(line, 1, i);
                sqlite3_bind_int64(line, 2, product);
                sqlite3_bind_int64(line, 3, product * 10);
                sqlite3_bind_int64(line, 4, product % 2 + 1);
                sqlite3_bind_double(line, 5, 5 + product % 17);
                sqlite3_bind_double(line, 6, 1 + (i + l) % 3);
                check(sqlite3_step(line), db);
                sqlite3_reset(line);
            }
        }
        sqlite3_finalize(header);
        sqlite3_finalize(line);
    };
    documents("invoices", "invoiceId", "invoiceDateTime", "invoice_details", "invoiceId", ", dailyInvoiceId",
              invoiceCount);
    documents("refunds", "refundId", "refundDateTime", "refund_details", "refundId", ", InvoiceRefId, dailyRefundId",
              refundCount);
    // Until this commit the rows are invisible to other connections, such as the one rawRead
    // opens.
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
}

// What the floor reads into: plain records of the same rows, with the columns the report reads.
struct RawLine {
    std::int64_t productId = 0;
    std::int64_t unitId = 0;
    double price = 0;
    double quantity = 0;
    double discount = 0;
};
struct RawDocument {
    std::int64_t id = 0;
    std::string number;
    std::string date;
    std::int64_t paymentMethodId = 0;
    std::int64_t priceGroupId = 0;
    std::int64_t serviceType = 0;
    std::int64_t synced = 0;
    double total = 0;
    double discount = 0;
    double cash = 0;
    double card = 0;
    double remain = 0;
    std::vector<RawLine> lines;
};
struct RawProduct {
    std::string name;
    std::string nameEn;
    std::int64_t categoryId = 0;
};

// Copies the text at once, because SQLite's pointer is valid only until the next step, reset or
// finalize. A NULL column becomes an empty string.
std::string textAt(sqlite3_stmt *statement, int column) {
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    return text ? std::string(text) : std::string();
}

// Reads the headers first and then hands each line to its document, which avoids a query per
// document. The column numbers are fixed, so both SELECT lists must keep their order: twelve
// header columns, then the owner's id followed by the five fields of RawLine.
std::vector<RawDocument> readRaw(sqlite3 *db, const char *headers, const char *lines) {
    std::vector<RawDocument> documents;
    std::unordered_map<std::int64_t, std::size_t> byId;
    sqlite3_stmt *statement = nullptr;
    check(sqlite3_prepare_v2(db, headers, -1, &statement, nullptr), db);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        RawDocument document;
        document.id = sqlite3_column_int64(statement, 0);
        document.number = textAt(statement, 1);
        document.date = textAt(statement, 2);
        document.paymentMethodId = sqlite3_column_int64(statement, 3);
        document.priceGroupId = sqlite3_column_int64(statement, 4);
        document.serviceType = sqlite3_column_int64(statement, 5);
        document.synced = sqlite3_column_int64(statement, 6);
        document.total = sqlite3_column_double(statement, 7);
        document.discount = sqlite3_column_double(statement, 8);
        document.cash = sqlite3_column_double(statement, 9);
        document.card = sqlite3_column_double(statement, 10);
        document.remain = sqlite3_column_double(statement, 11);
        // Taken before the push_back, so the size is the index this document is about to get. An
        // index stays right when the vector grows and moves its elements; a pointer would not.
        byId.emplace(document.id, documents.size());
        documents.push_back(std::move(document));
    }
    sqlite3_finalize(statement);
    check(sqlite3_prepare_v2(db, lines, -1, &statement, nullptr), db);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const auto owner = byId.find(sqlite3_column_int64(statement, 0));
        // The line query has no status filter, so a line whose header was not selected is dropped
        // here.
        if (owner == byId.end())
            continue;
        documents[owner->second].lines.push_back(
            {sqlite3_column_int64(statement, 1), sqlite3_column_int64(statement, 2),
             sqlite3_column_double(statement, 3), sqlite3_column_double(statement, 4),
             sqlite3_column_double(statement, 5)});
    }
    sqlite3_finalize(statement);
    return documents;
}

void rawRead(benchmark::State &state) {
    sqlite3 *db = nullptr;
    check(sqlite3_open_v2(databaseFile.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr), db);
    // Opening the connection stays outside the timing. Preparing the statements, reading the rows
    // and freeing the structs at the end of each round are inside it.
    for (auto _ : state) {
        std::vector<RawDocument> invoices = readRaw(
            db,
            "SELECT _id, invoiceId, invoiceDateTime, paymentMethodId, priceGroupId, typeOfServiceId, isSynced, total, "
            "invoiceDiscount, cashAmount, spanAmount, remainAmount FROM invoices WHERE status = 1 ORDER BY _id DESC",
            "SELECT invoiceId, productId, unitId, price, quantity, discount FROM invoice_details ORDER BY _id");
        std::vector<RawDocument> refunds = readRaw(
            db,
            "SELECT _id, refundId, refundDateTime, paymentMethodId, priceGroupId, typeOfServiceId, isSynced, total, "
            "refundDiscount, cashAmount, spanAmount, remainAmount FROM refunds WHERE status = 1 ORDER BY _id DESC",
            "SELECT refundId, productId, unitId, price, quantity, discount FROM refund_details ORDER BY _id");
        std::unordered_map<std::int64_t, RawProduct> products;
        sqlite3_stmt *statement = nullptr;
        check(sqlite3_prepare_v2(db, "SELECT _id, name, nameEn, categoryId FROM products", -1, &statement, nullptr),
              db);
        while (sqlite3_step(statement) == SQLITE_ROW)
            products.emplace(sqlite3_column_int64(statement, 0), RawProduct{textAt(statement, 1), textAt(statement, 2),
                                                                            sqlite3_column_int64(statement, 3)});
        sqlite3_finalize(statement);
        if (invoices.size() != std::size_t(invoiceCount) || refunds.size() != std::size_t(refundCount))
            state.SkipWithError("the floor read other rows");
        benchmark::DoNotOptimize(products);
    }
    sqlite3_close(db);
}

void gathering(benchmark::State &state) {
    tallyra::bench::GuiStallWatch stalls;
    const QDateTime start(QDate(2025, 3, 10), QTime(0, 0));
    // Documents such as number 119, stored at 23:59:01, lie after 23:59:00, so the count check
    // below passes only if the gathering takes in the whole last minute.
    const QDateTime end(QDate(2025, 3, 10), QTime(23, 59));
    for (auto _ : state) {
        stalls.start();
        SalesReportDocuments documents = await(SalesReportGathering::gather(start, end));
        // The watch stops before the checks and the release of the documents, so the stall covers
        // the gathering alone.
        longestStall = std::max(longestStall, stalls.stop());
        longestBusy = std::max(longestBusy, stalls.longestBusy());
        if (documents.invoices.size() != std::size_t(invoiceCount) ||
            documents.refunds.size() != std::size_t(refundCount))
            state.SkipWithError("the gathering chose other documents");
        // The report frees them away from the screens too.
        test::runTask(runOffThread([gone = std::move(documents)] { return gone.invoices.size(); }));
    }
}

} // namespace

// Interleaved so both see the same machine.
BENCHMARK(rawRead)
    ->Name("raw_read_50k_invoices_5k_refunds")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
// Google Benchmark appends "/iterations:3/real_time" to the name because of the two settings
// below. main looks the result up by that full name, so a change here must be repeated there.
BENCHMARK(gathering)
    ->Name("report_gathering_50k_invoices_5k_refunds")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir;
    // Both folders are set before initDB, so the database is created inside the temporary
    // directory, which is deleted when main returns.
    ConfigDB::setApplicationSupportFolder(dir.path());
    ConfigDB::setLegacyFolder(dir.filePath(QStringLiteral("no-legacy")));
    await(initDesktopDatabaseFactory());
    DatabaseWorker *database = await(ConfigDB::initDB());
    databaseFile = dir.filePath(QStringLiteral("databases/Tallyra.db"));

    QElapsedTimer timer;
    timer.start();
    // Blocks until the filling is done, so the elapsed time covers the whole of it and the
    // benchmarks start on complete data.
    database->runBlocking([](SqliteConnection &connection) { fillDatabase(connection); });
    std::printf("stored %d invoices and %d refunds of %d lines in %.1f s\n", invoiceCount, refundCount,
                linesPerDocument, double(timer.elapsed()) / 1000.0);

    tallyra::bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("report_gathering_50k_invoices_5k_refunds/iterations:3/real_time",
                        "raw_read_50k_invoices_5k_refunds/iterations:3/real_time", 3.0);
    std::printf("longest GUI stall during the gathering: %.1f ms (goal: 16 ms) %s\n", longestStall,
                longestStall <= 16 ? "MET" : "MISSED");
    std::printf("most GUI-thread processor time between two ticks: %.1f ms\n", longestBusy);
    benchmark::Shutdown();
    return 0;
}
