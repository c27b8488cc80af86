// The invoices store on a file of 100,000 invoices with 2,000,000 lines: saving a 200-line invoice against raw
// prepared statements in one transaction, a hydrated page of 20 invoices of 20 lines, and a search of every
// invoice by number text.
#include "bench_support.h"
#include "bench_tasks.h"

#include "DB/config_db.h"
#include "DB/desktop_database_factory.h"
#include "DB/invoices_database.h"
#include "DB/sqlite/sqlite_connection.h"
#include "support/task_runner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <exception>
#include <string>
#include <type_traits>

using namespace tallyra;

namespace {

constexpr int storedInvoices = 100000;
// Also the line count hydratedPage expects of an invoice it reads back.
constexpr int linesPerStoredInvoice = 20;
constexpr int productCount = 2000;

// Set by main before the benchmarks run; saveRaw reaches the store's own connection through it.
DatabaseWorker *database = nullptr;
// Shared by both save benchmarks and never reset, so no BENCH- or RAW- number comes twice in a
// run, even when a benchmark function is entered again to find its iteration count.
int savedNumber = 0;

using tallyra::bench::await;

// Takes the three codes a successful exec, prepare or step can give. Anything else ends the
// program, so that a failed statement cannot pass for a fast one.
void check(int rc, sqlite3 *db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::abort();
    }
}

// The stored file, written once with raw SQL in one transaction. Saved invoices are marked uploaded so that the
// page of unsent invoices always shows the 20-line ones.
void fillDatabase(SqliteConnection &connection) {
    sqlite3 *db = connection.handle();
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    // The ids are fixed because the rows below name them directly: each invoice has user 1 and
    // currency 1, each line unit 1.
    connection.exec("INSERT INTO printers (_id, deviceName) VALUES (1, 'Kitchen'), (2, 'Bar');"
                    "INSERT INTO units (_id, name) VALUES (1, 'Piece'), (2, 'Box');"
                    "INSERT INTO currencies (_id, name) VALUES (1, 'Riyal');"
                    "INSERT INTO users (_id, firstname, username) VALUES (1, 'Sara', 'sara');");
    // Categories 1 to 10 are top-level and the others hang under one of them: 11 goes under 2, 20
    // under 1. A parent is therefore always written before its children. Printers alternate
    // between 1 and 2.
    for (int c = 1; c <= 50; ++c)
        connection.execute("INSERT INTO categories (_id, name, parentId, printerId) VALUES (?, ?, ?, ?)",
                           {std::int64_t(c), "Category " + std::to_string(c),
                            c > 10 ? SqlValue(std::int64_t(c % 10 + 1)) : SqlValue(nullptr), std::int64_t(c % 2 + 1)});
    // Products spread evenly over the 50 categories, 40 in each. Adding 1000000 keeps the barcodes
    // the same length: product 1 has 6281000001 and product 2000 has 6281002000.
    for (int p = 1; p <= productCount; ++p)
        connection.execute("INSERT INTO products (_id, name, categoryId, costPrice, barcode) VALUES (?, ?, ?, 1, ?)",
                           {std::int64_t(p), "Product " + std::to_string(p), std::int64_t(p % 50 + 1),
                            "628" + std::to_string(1000000 + p)});
    // Invoices below take customers 1 to 500 and this loop writes 2 to 500: the row of customer 1
    // does not come from here.
    for (int c = 2; c <= 500; ++c)
        connection.execute("INSERT INTO customers (_id, name) VALUES (?, ?)",
                           {std::int64_t(c), "Customer " + std::to_string(c)});

    // Both statements are prepared once and stepped for each row, so the SQL is not parsed again
    // for two million lines.
    sqlite3_stmt *header = nullptr;
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO invoices (_id, invoiceId, dailyInvoiceId, customerId, paymentMethodId, "
                             "userId, currencyId, invoiceDateTime, taxAmount, taxPercent, taxIncluded, PriceNoTax, "
                             "total, isSynced, status, isCall) VALUES (?, ?, ?, ?, 1, 1, 1, ?, 1.5, 15, 1, 8.5, ?, 0, "
                             "1, 0)",
                             -1, &header, nullptr),
          db);
    sqlite3_stmt *line = nullptr;
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO invoice_details (invoiceId, productId, variationId, unitId, unitSize, "
                             "price, quantity, costPrice, parentId, subGroupId) VALUES (?, ?, ?, 1, 1, 5, 1, 1, ?, ?)",
                             -1, &line, nullptr),
          db);
    // Counts the line rows in step with the inserts, so a modifier can name its product's row
    // without asking SQLite. This holds only while invoice_details starts empty and numbers its
    // rows from 1 in order.
    std::int64_t lineId = 0;
    for (int i = 1; i <= storedInvoices; ++i) {
        char number[32];
        // Padding to seven digits gives each number one fixed form: invoice 54321 is INV-0054321,
        // the one searchByNumber looks for.
        std::snprintf(number, sizeof number, "INV-%07d", i);
        char when[32];
        // The day stays within 1 to 28, so it exists in whichever month it meets. Invoice 100000
        // gets 2025-05-13 12:40:00.
        std::snprintf(when, sizeof when, "2025-%02d-%02d 12:%02d:00", i % 12 + 1, i % 28 + 1, i % 60);
        sqlite3_bind_int64(header, 1, i);
        // SQLITE_TRANSIENT has SQLite take its own copy of the text, so the statement does not
        // depend on this buffer, which lasts for one pass of the loop.
        sqlite3_bind_text(header, 2, number, -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(header, 3, i % 300 + 1);
        sqlite3_bind_int64(header, 4, i % 500 + 1);
        sqlite3_bind_text(header, 5, when, -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(header, 6, 10.0 + i % 1000);
        check(sqlite3_step(header), db);
        // A stepped statement must be reset before it can be bound and run again.
        sqlite3_reset(header);
        std::int64_t parent = 0;
        for (int l = 0; l < linesPerStoredInvoice; ++l) {
            ++lineId;
            // Every fourth line is a modifier, so an invoice has 15 products and 5 modifiers. In
            // invoice 1 the line at l = 3 is row 4 and its parent is row 3, the product just
            // before it.
            const bool modifier = l % 4 == 3;
            sqlite3_bind_int64(line, 1, i);
            // Gives the 20 lines of an invoice 20 different products, wrapping at 2000: invoice 1
            // starts at product 8, invoice 2 at 15.
            sqlite3_bind_int64(line, 2, (i * 7 + l) % productCount + 1);
            sqlite3_bind_int64(line, 3, l);
            if (modifier) {
                sqlite3_bind_int64(line, 4, parent);
                sqlite3_bind_int64(line, 5, 1);
            } else {
                parent = lineId;
                // A reset keeps the old bindings, so the nulls are bound explicitly; otherwise a
                // product after a modifier would inherit that modifier's parent.
                sqlite3_bind_null(line, 4);
                sqlite3_bind_null(line, 5);
            }
            check(sqlite3_step(line), db);
            sqlite3_reset(line);
        }
    }
    sqlite3_finalize(header);
    sqlite3_finalize(line);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
}

// Builds 100 products, each followed directly by one modifier: 200 lines, with the product ids and
// prices that saveRaw writes.
Invoice bigInvoice() {
    Invoice invoice;
    invoice.invoiceId = QStringLiteral("BENCH-%1").arg(++savedNumber);
    invoice.dailyInvoiceId = 1;
    invoice.invoiceDateTime = QStringLiteral("2025-06-01 10:00:00");
    invoice.total = 500;
    invoice.status = 1;
    invoice.isSynced = 1;
    std::vector<InvoiceDetails> lines;
    for (int p = 0; p < 100; ++p) {
        InvoiceDetails product;
        product.productId = p + 1;
        product.variationId = p + 1;
        product.unitId = 1;
        product.price = 4.5;
        product.quantity = 2;
        lines.push_back(product);
        InvoiceDetails modifier;
        modifier.productId = p + 1;
        modifier.unitId = 1;
        modifier.price = 0.5;
        // No line has a row id before the save, so the modifier cannot carry its product's; only
        // its place right after the product ties the two together here.
        modifier.parentId = -1;
        modifier.subGroupId = 3;
        lines.push_back(modifier);
    }
    invoice.invoiceDetails = std::move(lines);
    return invoice;
}

void saveThroughStore(benchmark::State &state) {
    for (auto _ : state) {
        // Building the 200 line objects is left out of the time, since the raw side has no such
        // objects to build.
        state.PauseTiming();
        Invoice invoice = bigInvoice();
        state.ResumeTiming();
        // The time runs until the store's task has finished, not just until it has been started.
        await(InvoicesDatabase::instance().createAllInvoice(std::move(invoice)));
    }
}

// The same rows with hand-written prepared statements in one transaction on the same connection.
void saveRaw(benchmark::State &state) {
    for (auto _ : state) {
        const std::string number = "RAW-" + std::to_string(++savedNumber);
        // The number is captured by reference, which relies on runBlocking returning only after
        // the lambda has run.
        database->runBlocking([&number](SqliteConnection &connection) {
            sqlite3 *db = connection.handle();
            // IMMEDIATE takes the write lock here rather than at the first insert.
            check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
            sqlite3_stmt *header = nullptr;
            // Preparing is inside the timed part: each save prepares two statements and steps them
            // 201 times, once for the header and 200 times for lines.
            check(sqlite3_prepare_v2(
                      db,
                      "INSERT INTO invoices (invoiceId, dailyInvoiceId, customerId, paymentMethodId, userId, "
                      "currencyId, invoiceDateTime, taxAmount, taxPercent, taxId, taxIncluded, PriceNoTax, total, "
                      "invoiceDiscount, invoiceDiscountType, productsDiscount, invoiceDiscountPercent, paidAmount, "
                      "remainAmount, cashAmount, spanAmount, printCount, editCount, invoiceNote, isSynced, "
                      "typeOfServiceId, tableId, priceGroupId, customerName, customerTax, customerPhone, status, "
                      "isCall, couponCode, couponCalcType, couponValue, couponNote, templateId, visa_id) VALUES (?, 1, "
                      "1, 1, 1, 1, '2025-06-01 10:00:00', 0, 0, NULL, 0, 0, 500, NULL, NULL, NULL, NULL, NULL, NULL, "
                      "NULL, NULL, NULL, NULL, NULL, 1, NULL, NULL, NULL, NULL, NULL, NULL, 1, 0, NULL, NULL, NULL, "
                      "NULL, NULL, NULL)",
                      -1, &header, nullptr),
                  db);
            sqlite3_bind_text(header, 1, number.c_str(), -1, SQLITE_TRANSIENT);
            check(sqlite3_step(header), db);
            sqlite3_finalize(header);
            // Has to be read before the first line goes in, because each insert on the connection
            // replaces this value.
            const std::int64_t invoiceRowId = sqlite3_last_insert_rowid(db);
            sqlite3_stmt *line = nullptr;
            check(sqlite3_prepare_v2(db,
                                     "INSERT OR REPLACE INTO invoice_details (invoiceId, productId, variationId, "
                                     "unitId, unitSize, price, quantity, costPrice, discount, discountType, "
                                     "discountPercent, taxId, note, parentId, subGroupId) VALUES (?, ?, ?, 1, 1, ?, "
                                     "?, 0, NULL, NULL, NULL, NULL, NULL, ?, ?)",
                                     -1, &line, nullptr),
                  db);
            // Products are written first and their row ids kept, so that the second loop can give
            // each modifier its real parent. The size must match the bounds of both loops.
            std::int64_t parents[100];
            for (int p = 0; p < 100; ++p) {
                sqlite3_bind_int64(line, 1, invoiceRowId);
                sqlite3_bind_int64(line, 2, p + 1);
                sqlite3_bind_int64(line, 3, p + 1);
                sqlite3_bind_double(line, 4, 4.5);
                sqlite3_bind_double(line, 5, 2);
                // Products have neither parent nor group. Parameters 6 and 7 stay null until the
                // modifier loop binds them.
                sqlite3_bind_null(line, 6);
                sqlite3_bind_null(line, 7);
                check(sqlite3_step(line), db);
                sqlite3_reset(line);
                parents[p] = sqlite3_last_insert_rowid(db);
            }
            // Binds all seven parameters again, since the statement still holds the values of the
            // last product.
            for (int p = 0; p < 100; ++p) {
                sqlite3_bind_int64(line, 1, invoiceRowId);
                sqlite3_bind_int64(line, 2, p + 1);
                sqlite3_bind_int64(line, 3, 0);
                sqlite3_bind_double(line, 4, 0.5);
                sqlite3_bind_double(line, 5, 1);
                sqlite3_bind_int64(line, 6, parents[p]);
                sqlite3_bind_int64(line, 7, 3);
                check(sqlite3_step(line), db);
                sqlite3_reset(line);
            }
            sqlite3_finalize(line);
            // The commit is part of the measured time, as it is for any save that has to reach the
            // file.
            check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
        });
    }
}

void hydratedPage(benchmark::State &state) {
    for (auto _ : state) {
        // Asks for invoices with isSynced 0, which leaves out those the save benchmarks added. The
        // benchmark's argument is the offset: 0 for the newest end of the list or 50000 for a page
        // deep inside it.
        auto page = await(InvoicesDatabase::instance().getAllInvoicesPaginated(std::int64_t(0), state.range(0)));
        // Guards against timing an empty or half-read page. The line count is checked on the first
        // invoice only.
        if (page.size() != 20 || page.front().invoiceDetails->size() != linesPerStoredInvoice)
            state.SkipWithError("unexpected page");
        benchmark::DoNotOptimize(page);
    }
}

void searchByNumber(benchmark::State &state) {
    for (auto _ : state) {
        // The text is lower case while the stored number is INV-0054321, so the search has to
        // ignore case to find its one invoice.
        auto found = await(InvoicesDatabase::instance().searchAllInvoices(QStringLiteral("inv-0054321")));
        if (found.size() != 1)
            state.SkipWithError("unexpected search result");
        benchmark::DoNotOptimize(found);
    }
}

} // namespace

// The saves are registered first and so run first: the page and search benchmarks work on a file
// that already holds the saved invoices. Real time is used because the work is done on the
// database's thread, which the calling thread's CPU time would miss.
BENCHMARK(saveRaw)->Name("save_200_lines_raw")->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(saveThroughStore)->Name("save_200_lines_store")->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(hydratedPage)->Name("hydrated_page_20x20")->Arg(0)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(searchByNumber)->Name("search_100k_by_number")->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir;
    // Both folders are set before the database is opened. The legacy folder is a path that nothing
    // creates inside the fresh temporary directory, so no earlier data is found there.
    ConfigDB::setApplicationSupportFolder(dir.path());
    ConfigDB::setLegacyFolder(dir.filePath(QStringLiteral("no-legacy")));
    await(initDesktopDatabaseFactory());
    database = await(ConfigDB::initDB());

    QElapsedTimer timer;
    timer.start();
    // Filled once, before any benchmark and outside their times; the benchmarks share this one
    // file.
    database->runBlocking([](SqliteConnection &connection) { fillDatabase(connection); });
    std::printf("built %d invoices with %d lines in %.1f s\n", storedInvoices, storedInvoices * linesPerStoredInvoice,
                double(timer.elapsed()) / 1000.0);

    tallyra::bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names must match what the library builds from the registration: changing MinTime,
    // Iterations or UseRealTime changes the suffix, and the lookup with it.
    reporter.printRatio("save_200_lines_store/min_time:2.000/real_time", "save_200_lines_raw/min_time:2.000/real_time",
                        3.0);
    // Only the page at offset 0 is held to the goal; the one at 50000 is just reported.
    const double page = reporter.seconds("hydrated_page_20x20/0/real_time") * 1000.0;
    if (page > 0)
        std::printf("hydrated page of 20x20: %.2f ms (goal: under 30 ms) %s\n", page, page < 30 ? "MET" : "MISSED");
    const double search = reporter.seconds("search_100k_by_number/iterations:5/real_time");
    if (search > 0)
        std::printf("search of 100k invoices: %.0f ms (goal: under 1 s) %s\n", search * 1000.0,
                    search < 1.0 ? "MET" : "MISSED");
    benchmark::Shutdown();
    return 0;
}
