// Document uploads. Applying the server's answer for 1,000 invoices (marks, sync errors and sync-log rows in one
// transaction, with the console lines) against the same UPDATEs and INSERTs run with raw statements in one
// transaction, whose stored texts (the 2-space JSON of each payload and result) are made with one dump each, and
// for comparison given ready; then the upload of 1,000 pending invoices to the local server, against the same
// envelope posted by a bare HTTP client.
#include "bench_support.h"

#include "DB/config_db.h"
#include "DB/desktop_database_factory.h"
#include "DB/invoices_database.h"
#include "DB/sqlite/sqlite_connection.h"
#include "DB/sqlite/sqlite_statement.h"
#include "DB/sqlite/sqlite_transaction.h"
#include "DB/upload_outcomes_database.h"
#include "core/network/http_service.h"
#include "core/utils/sync_logger.h"
#include "local_server/local_server.h"
#include "repository/impl/document_upload.h"
#include "repository/impl/orders_repository_impl.h"

#include "support/sample_documents.h"
#include "support/task_runner.h"

#include <httplib.h>

#include <QTemporaryDir>

#include <cstdio>

using namespace tallyra;

namespace {

// Sets the invoices stored, the batch sent and the count expected back. The 900 checked in
// applyAnswer follows from it and must change with it.
constexpr int documentCount = 1000;

QTemporaryDir &workDir() {
    static QTemporaryDir dir;
    return dir;
}

// Opens the database on the first call and fills it with invoices B-1 to B-1000 of three lines
// each; later calls return the same worker. A failure ends the program, since each benchmark
// depends on these rows.
DatabaseWorker *database() {
    static DatabaseWorker *worker = [] {
        // The folder comes before the factory and the factory before initDB, as each step uses the
        // one before it.
        ConfigDB::setApplicationSupportFolder(workDir().path());
        test::runTask(initDesktopDatabaseFactory());
        auto opened = test::runTask(ConfigDB::initDB());
        if (!opened.ok()) {
            std::fprintf(stderr, "cannot open the database: %s\n", opened.error.value_or("timed out").c_str());
            std::exit(1);
        }
        for (int i = 1; i <= documentCount; ++i) {
            std::vector<InvoiceDetails> lines{test::productLine(100), test::productLine(101, 7.5),
                                              test::productLine(102, 12)};
            auto saved = test::runTask(
                InvoicesDatabase::instance().createAllInvoice(test::sale(QStringLiteral("B-%1").arg(i), lines)));
            if (!saved.ok()) {
                std::fprintf(stderr, "cannot store invoices: %s\n", saved.error.value_or("timed out").c_str());
                std::exit(1);
            }
        }
        return *opened.value;
    }();
    return worker;
}

// Makes the invoices pending again and empties the log, so each round writes the same rows into a
// log of the same size. It blocks until done, so no part of it runs on into the timed section.
void resetDocuments() {
    database()->runBlocking([](SqliteConnection &db) {
        db.exec("UPDATE invoices SET isSynced = 0, syncError = NULL; DELETE FROM sync_logs");
    });
}

// The pending invoices as the upload sends them.
const std::vector<UploadDocument> &batch() {
    static const std::vector<UploadDocument> documents = [] {
        // Called for its effect: the invoices must be stored before they are read.
        database();
        std::vector<UploadDocument> sent;
        // Read once and kept. The benchmarks change the sync marks and not the documents, so the
        // payloads stay right for later rounds.
        auto pending = test::runTask(InvoicesDatabase::instance().getAllSyncInvoices());
        if (!pending.ok()) {
            std::fprintf(stderr, "cannot read the invoices: %s\n", pending.error.value_or("timed out").c_str());
            std::exit(1);
        }
        for (const Invoice &invoice : *pending.value)
            sent.push_back({invoice.invoiceId, invoice.toJsonAPI(), invoice.editCount});
        return sent;
    }();
    return documents;
}

// A mixed answer: most documents saved, every tenth already held, every tenth (offset by five) rejected.
const Json &answer() {
    // For 1,000 documents this gives 100 duplicates (i = 0, 10, 20 and so on), 100 rejections (i =
    // 5, 15, 25 and so on) and 800 saved. The results stand in batch order, which rawRows relies
    // on.
    static const Json value = [] {
        Json results = Json::array();
        for (std::size_t i = 0; i < batch().size(); ++i) {
            const std::string ref = batch()[i].refNo->toStdString();
            if (i % 10 == 0)
                results.push_back({{"success", false}, {"ref_no", ref}, {"msg", "The ref no has already been taken."}});
            else if (i % 10 == 5)
                results.push_back(
                    {{"success", false}, {"ref_no", ref}, {"msg", "The total does not match the lines."}});
            else
                results.push_back({{"success", true}, {"ref_no", ref}, {"invoice_index", i}, {"msg", "Saved"}});
        }
        return Json{{"success", true}, {"msg", "تم ارسال الفواتير بنجاح"}, {"results", results}};
    }();
    return value;
}

// One document's share of the answer's writes, as plain values; its stored texts are made from `payload` and
// `item` by the raw path itself, or given ready in `texts`.
struct RawRow {
    std::string ref;
    std::string status;
    std::string message;
    // Picks the statement. A duplicate is not rejected: the server holds it already, so it is
    // marked as synced like a saved one.
    bool rejected = false;
    // Both pointers lead into the static batch() and answer(), which stay unchanged until the
    // program ends.
    const Json *payload = nullptr;
    const Json *item = nullptr;
};

const std::vector<RawRow> &rawRows() {
    // Pairs document i with result i by position. The i % 10 cases repeat those of answer() and
    // must be changed together with them.
    static const std::vector<RawRow> rows = [] {
        std::vector<RawRow> made;
        const Json &results = answer().at("results");
        for (std::size_t i = 0; i < batch().size(); ++i) {
            const Json &item = results[i];
            made.push_back({batch()[i].refNo->toStdString(),
                            i % 10 == 0   ? "duplicate"
                            : i % 10 == 5 ? "failed"
                                          : "success",
                            item.at("msg").get<std::string>(), i % 10 == 5, &batch()[i].payload, &item});
        }
        return made;
    }();
    return rows;
}

// The stored texts (2-space JSON) made ahead, for the figure that pays for nothing but SQLite.
const std::vector<std::pair<std::string, std::string>> &readyTexts() {
    // In the order of rawRows, so one index serves both lists.
    static const std::vector<std::pair<std::string, std::string>> texts = [] {
        std::vector<std::pair<std::string, std::string>> made;
        for (const RawRow &row : rawRows())
            made.emplace_back(row.payload->dump(2), row.item->dump(2));
        return made;
    }();
    return texts;
}

// The UPDATEs and INSERTs of the answer with raw statements in one transaction; with `textsReady` the stored
// texts come made, otherwise each is made with one dump as a hand-written writer would.
void rawWrites(benchmark::State &state, bool textsReady) {
    // Fetched before the loop, so building the static lists falls outside the timed part, also
    // when the ready texts are not used.
    const std::vector<RawRow> &rows = rawRows();
    const auto &texts = readyTexts();
    for (auto _ : state) {
        state.PauseTiming();
        resetDocuments();
        state.ResumeTiming();
        // Waits for the worker to finish, so the references captured here hold and the whole
        // transaction lies within the time. Preparing the three statements is part of the cost
        // too.
        database()->runBlocking([&rows, &texts, textsReady](SqliteConnection &db) {
            // Immediate takes SQLite's write lock at the start and not at the first UPDATE.
            SqliteTransaction transaction(db, SqliteTransaction::Mode::Immediate);
            SqliteStatement mark = db.prepare("UPDATE invoices SET isSynced = 1, syncError = NULL WHERE invoiceId = ?");
            SqliteStatement error = db.prepare("UPDATE invoices SET syncError = ? WHERE invoiceId = ?");
            SqliteStatement log = db.prepare("INSERT INTO sync_logs (refNo, syncType, endpoint, status, message, "
                                             "requestData, responseData, createdAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
            for (std::size_t i = 0; i < rows.size(); ++i) {
                const RawRow &row = rows[i];
                // With ready texts this costs a string copy where the other figure pays for a
                // dump.
                const std::string request = textsReady ? texts[i].first : row.payload->dump(2);
                const std::string response = textsReady ? texts[i].second : row.item->dump(2);
                SqliteStatement &document = row.rejected ? error : mark;
                // The two statements take different parameters: the error text and the number for
                // a rejected document, the number alone for the others.
                if (row.rejected)
                    document.bind(1, response).bind(2, row.ref);
                else
                    document.bind(1, row.ref);
                document.execute();
                // Reset so that the next document can bind its own values; the same goes for the
                // log statement below.
                document.reset();
                log.bind(1, row.ref).bind(2, "invoice").bind(3, "/api/sell").bind(4, row.status);
                log.bind(5, row.message).bind(6, request).bind(7, response).bind(8, "2025-03-04T10:00:00.000");
                log.execute();
                log.reset();
            }
            transaction.commit();
        });
    }
}

void rawStatements(benchmark::State &state) {
    rawWrites(state, false);
}

void rawStatementsTextsReady(benchmark::State &state) {
    rawWrites(state, true);
}

// Times DocumentUpload::applyAnswer on an answer held in memory, with no request sent. Its writes
// are set against those of rawStatements, which makes each stored text with one dump.
void applyAnswer(benchmark::State &state) {
    HttpService http{DeploymentSettings{}, {}};
    UnfilteredUploadDestination destination;
    DocumentUpload upload(http, DocumentUploadParts{UploadOutcomesDatabase::instance(), destination, {}},
                          DocumentUploadKind::invoices());
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {}); // no console lines
    for (auto _ : state) {
        state.PauseTiming();
        resetDocuments();
        // The call takes over both arguments, so it gets copies made outside the time. batch() and
        // answer() must stay whole for the next round and for the pointers in rawRows.
        std::vector<UploadDocument> documents = batch();
        Json copy = answer();
        state.ResumeTiming();
        auto outcome =
            test::runTask(upload.applyAnswer(std::move(copy), std::move(documents)), std::chrono::minutes(1));
        // Of 1,000 documents the 100 rejected ones are left out: 800 saved and 100 already held
        // make 900.
        if (!outcome.ok() || outcome.value->size() != 900)
            state.SkipWithError("the answer was not applied");
    }
    // Puts Qt's default handler back, so later messages show again.
    qInstallMessageHandler(nullptr);
}

// Started on the first call, with its data in the temporary directory, a small sample shop and no
// token asked for, which lets the bare client post without one.
localserver::LocalServer &server() {
    static localserver::LocalServer instance([] {
        localserver::LocalServerOptions options;
        options.dataFolder = (workDir().path() + QStringLiteral("/server")).toStdString();
        options.sample.products = 10;
        options.sample.customers = 1;
        options.sample.tables = 1;
        options.sample.pictureEvery = 0;
        options.requireToken = false;
        return options;
    }());
    return instance;
}

// Empties the server's list of received sales, so each round meets a server that has none of these
// documents. Both upload benchmarks call it outside the time.
void forgetUploads() {
    server().updateStore([](localserver::Json &store) { store["uploads"] = {{"sell", localserver::Json::array()}}; });
}

HttpService &serverHttp() {
    static HttpService http(
        [] {
            DeploymentSettings settings;
            // Asking for the address starts the server if it is not running yet.
            settings.setServerBaseUrl(QString::fromStdString(server().baseUrl()));
            return settings;
        }(),
        {});
    return http;
}

// The body of the last upload, handed from uploadPending to bareClient. It stays empty until
// uploadPending has run, so that benchmark must be registered first.
std::string lastEnvelope;

// Times sendOrders as a whole, from the pending invoices in the database to the result handed
// back.
void uploadPending(benchmark::State &state) {
    UnfilteredUploadDestination destination;
    OrdersRepositoryImpl orders(
        serverHttp(), InvoicesDatabase::instance(), {},
        DocumentUploadParts{UploadOutcomesDatabase::instance(), destination, [] { return QStringLiteral("bench"); }});
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    for (auto _ : state) {
        state.PauseTiming();
        resetDocuments();
        forgetUploads();
        // Keeps the server's record of requests down to one round; the last of them supplies the
        // envelope after the loop.
        server().clearRequests();
        state.ResumeTiming();
        auto outcome = test::runTask(orders.sendOrders(), std::chrono::minutes(2));
        // The task must end, its result must be a success, and it must account for all 1,000
        // documents.
        if (!outcome.ok() || !outcome.value->isSuccess() || outcome.value->data()->size() != documentCount)
            state.SkipWithError("the upload failed");
    }
    qInstallMessageHandler(nullptr);
    lastEnvelope = server().requests().back().body;
    // kIsRate divides by the elapsed time, so the counter takes the total of all rounds: 1,000
    // documents over 10 iterations make 10,000.
    state.counters["documents_per_second"] =
        benchmark::Counter(double(documentCount) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void bareClient(benchmark::State &state) {
    // The last character of the base URL is cut off, because the path given to Post brings its own
    // slash.
    httplib::Client client(server().baseUrl().substr(0, server().baseUrl().size() - 1));
    // Two minutes, the same limit as uploadPending gives its task.
    client.set_read_timeout(120, 0);
    for (auto _ : state) {
        state.PauseTiming();
        forgetUploads();
        state.ResumeTiming();
        const auto result = client.Post("/api/sell", lastEnvelope, "application/json");
        if (!result || result->status != 200)
            state.SkipWithError("the bare post failed");
        // The reply is parsed so that the bare side also pays for reading the answer;
        // DoNotOptimize keeps the compiler from dropping that work.
        benchmark::DoNotOptimize(localserver::Json::parse(result->body).size());
    }
    state.counters["documents_per_second"] =
        benchmark::Counter(double(documentCount) * double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(rawStatementsTextsReady)
    ->Name("raw_answer_writes_texts_ready")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK(rawStatements)->Name("raw_answer_writes")->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(applyAnswer)->Name("apply_answer")->Unit(benchmark::kMillisecond)->Iterations(20);
// The request waits on the server, so documents a second are counted against the wall clock.
BENCHMARK(uploadPending)->Name("upload_1000_invoices")->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
// UseRealTime adds "/real_time" to the reported name, which the lookups in main spell out.
BENCHMARK(bareClient)->Name("bare_post_same_envelope")->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    tallyra::bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Set against the raw writes that make their own texts; the figure with ready texts is printed
    // below for comparison and carries no limit.
    reporter.printRatio("apply_answer/iterations:20", "raw_answer_writes/iterations:20", 2.0);
    const double ready = reporter.seconds("raw_answer_writes_texts_ready/iterations:20");
    if (ready > 0)
        std::printf("for comparison: %.2fx the raw writes with the stored texts made beforehand\n",
                    reporter.seconds("apply_answer/iterations:20") / ready);
    const double upload = reporter.seconds("upload_1000_invoices/iterations:10/real_time");
    const double bare = reporter.seconds("bare_post_same_envelope/iterations:10/real_time");
    // Both times are seconds per round of 1,000 documents, so 0.5 s would print as 2,000 documents
    // a second.
    if (upload > 0 && bare > 0)
        std::printf("upload: %.0f documents a second against %.0f for the bare post of the same envelope (%.2fx its "
                    "time)\n",
                    documentCount / upload, documentCount / bare, upload / bare);
    benchmark::Shutdown();
    // The server is stopped and the database state reset while the temporary directory that holds
    // their files still exists.
    server().stop();
    ConfigDB::resetForTests();
    return 0;
}
