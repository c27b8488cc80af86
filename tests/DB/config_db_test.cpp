/*
 * Exercises the whole life of the register's database file: creating it, adopting a file from the
 * legacy folder, upgrading old versions and recovering from failures. The fixture sets up a
 * temporary support folder, and runTask drives ConfigDB::initDB and ConfigDB::run, whose work
 * happens on a database thread. Tests reach into that work through hooks for opening, legacy
 * copying and upgrade steps, and through a process-wide SQLite trace. Since a hook runs on the
 * other thread and may outlive a test's locals, it captures by value or shares ownership. Most
 * failure tests take a picture of the file, make the opening fail, compare, then clear the hook
 * and expect version 56.
 */
#include "DB/config_db.h"

#include "DB/schema.h"
#include "DB/schema_fixture.h"
#include "DB/schema_upgrades.h"
#include "DB/sqlite/sqlite_connection.h"
#include "DB/sqlite/sqlite_error.h"

#include "support/database_test.h"
#include "support/log_capture.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>

#include <sqlite3.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

using namespace tallyra;
using namespace tallyra::test;

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened yields an empty string, so two missing files compare as equal.
std::string fileBytes(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path &path, const std::string &bytes) {
    fs::create_directories(path.parent_path());
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before the caller goes on.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Every statement SQLite runs on the register's database file, from the first one on: the trace is installed by
// SQLite itself as each connection opens, before the connection runs anything.
struct StatementLog {
    // Statements are added on the thread that runs them while the test reads from its own, so both
    // sides take this lock.
    std::mutex mutex;
    std::vector<std::string> statements;

    std::vector<std::string> snapshot() {
        std::lock_guard lock(mutex);
        return statements;
    }
    static int trace(unsigned, void *context, void *, void *sql) {
        auto *log = static_cast<StatementLog *>(context);
        std::lock_guard lock(log->mutex);
        // SQLite passes the statement text with its placeholders unexpanded, and the pointer is
        // good only during the call, so the text is copied.
        log->statements.emplace_back(static_cast<const char *>(sql));
        return 0;
    }

    static std::mutex activeMutex;
    // SQLite hands an auto extension no context of its own, so the log to write to has to be
    // reachable through a static. Null means that nothing is recorded.
    static StatementLog *active;

    // Called for each connection opened in the process while registered. The file name check keeps
    // other databases, such as work.db, out of the log. Any result but SQLITE_OK would make the
    // opening itself fail.
    static int onOpen(sqlite3 *db, const char **, const sqlite3_api_routines *) {
        std::lock_guard lock(activeMutex);
        const char *file = sqlite3_db_filename(db, "main");
        if (active && file && std::string_view(file).ends_with("/databases/Tallyra.db"))
            sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &StatementLog::trace, active);
        return SQLITE_OK;
    }
    using EntryPoint = void (*)();
    // SQLite registers entry points under a type without parameters but calls them with the three
    // that onOpen takes, hence the cast. Registering and cancelling must use the same pointer, or
    // the cancel finds nothing.
    static EntryPoint entryPoint() { return reinterpret_cast<EntryPoint>(&StatementLog::onOpen); }
};

std::mutex StatementLog::activeMutex;
StatementLog *StatementLog::active = nullptr;

class ConfigDBTest : public DatabaseTest {
protected:
    void restart() { restartDatabase(); }

    void TearDown() override {
        // Auto extensions belong to the process, not to a connection, so one left behind would
        // reach into the next test. Cancelling one that was never registered does no harm.
        stopRecording();
        DatabaseTest::TearDown();
    }

    // Records the statements of every connection opened on the database file from now on.
    std::shared_ptr<StatementLog> recordStatements() {
        m_log = std::make_shared<StatementLog>();
        {
            // The log is set before the extension is registered, so the first connection to open
            // already finds it.
            std::lock_guard lock(StatementLog::activeMutex);
            StatementLog::active = m_log.get();
        }
        sqlite3_auto_extension(StatementLog::entryPoint());
        return m_log;
    }
    // Stops only the tracing of connections opened later. One that already has its trace keeps
    // writing to the log, which is why m_log is not released here.
    void stopRecording() {
        sqlite3_cancel_auto_extension(StatementLog::entryPoint());
        std::lock_guard lock(StatementLog::activeMutex);
        StatementLog::active = nullptr;
    }

    std::shared_ptr<std::atomic<int>> countOpenings() {
        // The hook holds its own share of the counter and raises it on the database thread, so the
        // counter is both shared and atomic.
        auto count = std::make_shared<std::atomic<int>>(0);
        ConfigDB::setOpeningHook([count](SqliteConnection &) { ++*count; });
        return count;
    }

    int storedVersion() {
        // ConfigDB::run opens the database itself if that has not happened yet, so this also works
        // as a first call. A failure shows as -1, which matches no expected version.
        auto version = runTask(ConfigDB::run([](SqliteConnection &db) { return db.userVersion(); }));
        return version.value.value_or(-1);
    }

    // Writes a small database whose one table names where it came from.
    static void writeMarkedDatabase(const fs::path &path, const std::string &marker) {
        fs::create_directories(path.parent_path());
        SqliteConnection db(path);
        db.exec("CREATE TABLE marker (origin TEXT)");
        db.execute("INSERT INTO marker VALUES (?)", {SqlValue(marker)});
    }

    std::string openedMarker() {
        auto marker = runTask(ConfigDB::run([](SqliteConnection &db) {
            // Reads only the first row, so rows added later by commitToLegacy do not change the
            // answer.
            return db.query("SELECT origin FROM marker").at(0)["origin"].get<std::string>();
        }));
        EXPECT_TRUE(marker.ok()) << marker.error.value_or("");
        return marker.value.value_or("");
    }

private:
    // Kept until the worker, whose connection may still point at it, is gone.
    std::shared_ptr<StatementLog> m_log;
};

TEST_F(ConfigDBTest, aFirstStartCreatesTheDatabaseInOneExclusiveTransaction) {
    // Recording must start before the first opening, because the trace is installed as a
    // connection opens.
    auto log = recordStatements();
    auto opened = runTask(ConfigDB::initDB());
    ASSERT_TRUE(opened.ok()) << opened.error.value_or("");
    EXPECT_TRUE(fs::is_regular_file(databasePath()));
    EXPECT_EQ(storedVersion(), 56);

    const auto statements = log->snapshot();
    const auto countOf = [&](const std::string &prefix) {
        return std::count_if(statements.begin(), statements.end(),
                             [&](const std::string &sql) { return sql.rfind(prefix, 0) == 0; });
    };
    // The prefix BEGIN also matches BEGIN EXCLUSIVE, so a count of 1 for both means that the only
    // transaction is the exclusive one.
    EXPECT_EQ(countOf("BEGIN"), 1);
    EXPECT_EQ(countOf("BEGIN EXCLUSIVE"), 1);
    EXPECT_EQ(countOf("COMMIT"), 1);
    EXPECT_EQ(countOf("CREATE TABLE"), 35);
    EXPECT_EQ(countOf("INSERT INTO"), 4);
    // No connection setting is changed: the only pragma is the schema version.
    for (const auto &sql : statements) {
        if (sql.rfind("PRAGMA", 0) == 0) {
            EXPECT_TRUE(sql == "PRAGMA user_version" || sql == "PRAGMA user_version = 56") << sql;
        }
    }
}

// A file upgraded from before its refunds table was created by the upgrade has no refund_details, so one link
// index can never exist there; that is no reason to touch the file.
void writeUpgradedWithoutRefundDetails(const fs::path &path) {
    fs::create_directories(path.parent_path());
    buildOldDatabase(path, 24);
    SqliteConnection db(path);
    db.exec("CREATE TABLE refunds (_id INTEGER PRIMARY KEY AUTOINCREMENT, refundId TEXT NOT NULL, "
            "InvoiceRefId INTEGER NOT NULL)");
}

TEST_F(ConfigDBTest, aCurrentFileOpensReadingOnlyItsVersionAndItsIndexes) {
    for (const bool upgraded : {false, true}) {
        SCOPED_TRACE(upgraded ? "upgraded without refund_details" : "created");
        // The database is closed before its folder is deleted, and restart sets it up again
        // afterwards, so that the second round begins without the file of the first.
        closeDatabase();
        fs::remove_all(databasePath().parent_path());
        if (upgraded)
            writeUpgradedWithoutRefundDetails(databasePath());
        restart();
        // The first opening creates or upgrades the file; only the second one, after a restart, is
        // the opening of a current file that gets measured.
        ASSERT_TRUE(runTask(ConfigDB::initDB()).ok());
        restart();
        const auto before = fileBytes(databasePath());
        auto log = recordStatements();
        ASSERT_TRUE(runTask(ConfigDB::initDB()).ok());
        stopRecording();

        // The check that the file is a database reads the version too. Lines SQLite marks with "--" are the inner
        // reads of the statement before them.
        std::vector<std::string> statements;
        for (const auto &sql : log->snapshot())
            if (!sql.starts_with("--"))
                statements.push_back(sql);
        ASSERT_EQ(statements.size(), 3u) << ::testing::PrintToString(statements);
        EXPECT_EQ(statements[0], "PRAGMA user_version");
        EXPECT_EQ(statements[1], "PRAGMA user_version");
        // All wanted indexes are looked up in one query. The missing refund_details index must not
        // lead to a write, which the byte comparison below confirms.
        EXPECT_EQ(statements[2].rfind("WITH wanted(name, tableName, columnName) AS (VALUES", 0), 0u) << statements[2];
        EXPECT_EQ(fileBytes(databasePath()), before);
    }
}

TEST_F(ConfigDBTest, linkIndexesMissingFromACurrentFileAreAddedOnOpening) {
    // Nothing has been opened yet, so this call first creates the full database and then drops two
    // of its indexes.
    ASSERT_TRUE(runTask(ConfigDB::run([](SqliteConnection &db) {
                    db.exec("DROP INDEX idx_variations_productId; DROP INDEX idx_invoice_details_invoiceId");
                })).ok());
    restart();
    ASSERT_TRUE(runTask(ConfigDB::initDB()).ok());
    auto indexes = runTask(ConfigDB::run([](SqliteConnection &db) { return indexNames(db); }));
    ASSERT_TRUE(indexes.ok());
    // std::includes needs both ranges sorted. It asks for a superset, so other indexes may exist
    // as well.
    EXPECT_TRUE(
        std::includes(indexes.value->begin(), indexes.value->end(), linkIndexNames.begin(), linkIndexNames.end()));
    EXPECT_EQ(storedVersion(), 56);
}

QCoro::Task<std::vector<DatabaseWorker *>> openConcurrently(int callers) {
    std::vector<QCoro::Task<DatabaseWorker *>> pending;
    for (int i = 0; i < callers; ++i)
        pending.push_back(ConfigDB::initDB());
    std::vector<DatabaseWorker *> handles;
    for (auto &task : pending) {
        DatabaseWorker *handle = co_await std::move(task);
        handles.push_back(handle);
    }
    co_return handles;
}

TEST_F(ConfigDBTest, concurrentCallersShareOneOpen) {
    auto openings = countOpenings();
    auto handles = runTask(openConcurrently(10));
    ASSERT_TRUE(handles.ok()) << handles.error.value_or("");
    ASSERT_EQ(handles.value->size(), 10u);
    // Equal handles show that the callers got the same worker, and the single opening that none of
    // them opened a second connection on the way.
    for (DatabaseWorker *handle : *handles.value)
        EXPECT_EQ(handle, handles.value->front());
    EXPECT_EQ(openings->load(), 1);

    // Later calls get the open handle at once.
    auto again = runTask(ConfigDB::initDB());
    EXPECT_EQ(again.value, std::optional<DatabaseWorker *>(handles.value->front()));
    EXPECT_EQ(openings->load(), 1);
}

TEST_F(ConfigDBTest, aFailedOpenIsForgottenAndTheNextCallOpensAgain) {
    // The tables are there but the stored version says the file is new.
    {
        // createSchema leaves the version at 0, so the opening tries to create the tables once
        // more and fails on products.
        SqliteConnection db(databasePath());
        schema::createSchema(db);
    }
    const auto before = fileBytes(databasePath());
    auto openings = countOpenings();

    auto failed = runTask(openConcurrently(3));
    ASSERT_FALSE(failed.ok());
    EXPECT_NE(failed.error->find("table products already exists"), std::string::npos) << *failed.error;
    // The three callers share one failed opening as they would share a good one. The hook counts
    // it although it failed, so it runs before the schema work.
    EXPECT_EQ(openings->load(), 1);
    EXPECT_EQ(fileBytes(databasePath()), before);

    EXPECT_FALSE(runTask(ConfigDB::initDB()).ok());
    EXPECT_EQ(openings->load(), 2);

    {
        SqliteConnection db(databasePath());
        // With the version set to 56 the same tables are accepted, and the third opening succeeds
        // without any restart in between.
        db.setUserVersion(56);
    }
    auto opened = runTask(ConfigDB::initDB());
    EXPECT_TRUE(opened.ok()) << opened.error.value_or("");
    EXPECT_EQ(openings->load(), 3);
}

TEST_F(ConfigDBTest, aHandleFoundClosedIsOpenedAgain) {
    auto openings = countOpenings();
    auto first = runTask(ConfigDB::initDB());
    ASSERT_TRUE(first.ok());
    // The worker is closed through its own handle, without telling ConfigDB, so initDB has to look
    // at the handle's state and not just at whether it has one.
    ASSERT_TRUE(runTask((*first.value)->close()).ok());
    auto second = runTask(ConfigDB::initDB());
    ASSERT_TRUE(second.ok());
    EXPECT_TRUE((*second.value)->isOpen());
    EXPECT_EQ(openings->load(), 2);
}

TEST_F(ConfigDBTest, aFileOfALaterVersionKeepsItsTablesAndReportsTheCurrentVersion) {
    fs::create_directories(databasePath().parent_path());
    // The tables are those of version 53 while the number says 60. If a step after 53 ran, the
    // schema dump would differ, so equality shows that only the number was changed.
    buildOldDatabase(databasePath(), 53);
    std::vector<std::string> before;
    {
        SqliteConnection db(databasePath());
        db.exec("CREATE TABLE later_feature (x INTEGER)");
        db.setUserVersion(60);
        before = schemaDump(db);
    }
    ASSERT_TRUE(runTask(ConfigDB::initDB()).ok());
    EXPECT_EQ(storedVersion(), 56);
    auto after = runTask(ConfigDB::run([](SqliteConnection &db) { return schemaDump(db); }));
    EXPECT_EQ(after.value, std::optional(before));

    // The lowered number is in the file itself, so the next start takes it for a current one.
    restart();
    EXPECT_TRUE(runTask(ConfigDB::initDB()).ok());
    EXPECT_EQ(storedVersion(), 56);
}

struct LegacyCase {
    const char *name;
    std::optional<int> mainAge;  // seconds before now of Tallyra.db, absent when the file is missing
    std::optional<int> thirdAge; // the same for Tallyra3.db
    const char *expected;        // the file copied, or "" for none
};

void PrintTo(const LegacyCase &value, std::ostream *out) {
    *out << value.name;
}

// The names of the cases become part of the test names, so they must be unique and free of spaces.
class LegacyCopy : public ConfigDBTest, public ::testing::WithParamInterface<LegacyCase> {};

TEST_P(LegacyCopy, takesTheNewerCandidateAndLeavesItAlone) {
    // Taken once for both files, so that equal ages give exactly equal times in the sameTime case.
    const auto now = fs::file_time_type::clock::now();
    const auto place = [&](const char *name, std::optional<int> age) {
        if (!age)
            return;
        writeMarkedDatabase(legacyPath(name), name);
        // Set after the file is written and closed, since writing would move the time to the
        // present.
        fs::last_write_time(legacyPath(name), now - std::chrono::seconds(*age));
    };
    place("Tallyra.db", GetParam().mainAge);
    place("Tallyra3.db", GetParam().thirdAge);
    std::map<std::string, std::string> legacyBytes;
    for (const char *name : {"Tallyra.db", "Tallyra3.db"})
        if (fs::exists(legacyPath(name)))
            legacyBytes[name] = fileBytes(legacyPath(name));

    auto opened = runTask(ConfigDB::initDB());
    ASSERT_TRUE(opened.ok()) << opened.error.value_or("");
    // An empty name means that no candidate existed; then a new database is created, which has no
    // marker table to read.
    if (*GetParam().expected)
        EXPECT_EQ(openedMarker(), GetParam().expected);
    else
        EXPECT_EQ(storedVersion(), 56);
    for (const auto &[name, bytes] : legacyBytes)
        EXPECT_EQ(fileBytes(legacyPath(name.c_str())), bytes) << name;
}

// The smaller age is the newer file: with 100 and 50 seconds Tallyra3.db wins, with 50 and 100
// Tallyra.db does. On equal times Tallyra.db is taken.
INSTANTIATE_TEST_SUITE_P(Candidates, LegacyCopy,
                         ::testing::Values(LegacyCase{"none", std::nullopt, std::nullopt, ""},
                                           LegacyCase{"onlyMain", 100, std::nullopt, "Tallyra.db"},
                                           LegacyCase{"onlyThird", std::nullopt, 100, "Tallyra3.db"},
                                           LegacyCase{"thirdNewer", 100, 50, "Tallyra3.db"},
                                           LegacyCase{"mainNewer", 50, 100, "Tallyra.db"},
                                           LegacyCase{"sameTime", 100, 100, "Tallyra.db"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ConfigDBTest, aFolderWithANonAsciiNameHoldsTheFile) {
    // The folder name passes from a QString to the path that SQLite opens, and a conversion that
    // loses characters would put the file elsewhere. The check goes through Qt to look at the
    // intended place.
    const QString support = tempPath(QStringLiteral("مستخدم/support"));
    ConfigDB::setApplicationSupportFolder(support);
    ASSERT_TRUE(runTask(ConfigDB::initDB()).ok());
    EXPECT_TRUE(QFileInfo(support + QStringLiteral("/databases/Tallyra.db")).isFile());
}

TEST_F(ConfigDBTest, anExistingDatabaseIsOpenedWithoutLookingAtTheLegacyFolder) {
    writeMarkedDatabase(databasePath(), "current");
    // Written second and so no older than the current file, yet it must not be taken: the age
    // matters only among legacy files.
    writeMarkedDatabase(legacyPath("Tallyra.db"), "legacy");
    ASSERT_TRUE(runTask(ConfigDB::initDB()).ok());
    EXPECT_EQ(openedMarker(), "current");
}

TEST_F(ConfigDBTest, aLegacyFileOfAnOlderSchemaIsCopiedAndUpgraded) {
    // The name x is a dummy; only the folder that holds legacy files is needed here.
    fs::create_directories(legacyPath("x").parent_path());
    buildOldDatabase(legacyPath("Tallyra3.db"), 8);
    {
        SqliteConnection db(legacyPath("Tallyra3.db"));
        insertRow(db, "customers", Json{{"_id", 4}, {"name", "Old customer"}});
    }
    const auto legacy = fileBytes(legacyPath("Tallyra3.db"));
    ASSERT_TRUE(runTask(ConfigDB::initDB()).ok());
    EXPECT_EQ(storedVersion(), 56);
    auto name = runTask(ConfigDB::run(
        [](SqliteConnection &db) { return db.query("SELECT name FROM customers WHERE _id = 4").at(0)["name"]; }));
    EXPECT_EQ(name.value, std::optional<Json>("Old customer"));
    // The upgrade from version 8 works on the copy, so the legacy file must keep every byte.
    EXPECT_EQ(fileBytes(legacyPath("Tallyra3.db")), legacy);
}

// What a register stopped in the middle of a transaction leaves: a file that already holds some uncommitted pages
// (2000 sales whose note was being changed to 'uncommitted') and the journal that holds what they were.
void writeInterruptedDatabase(const fs::path &work, const fs::path &file, const fs::path &journal) {
    SqliteConnection db(work);
    // A cache of two pages cannot hold an update of 2000 rows, so SQLite has to write changed
    // pages to the file, and their old content to the journal, before any commit.
    db.exec("PRAGMA cache_size = 2");
    db.exec("CREATE TABLE sales (id INTEGER PRIMARY KEY, note TEXT)");
    db.exec("BEGIN");
    for (int i = 0; i < 2000; ++i)
        db.execute("INSERT INTO sales (note) VALUES (?)", {SqlValue(std::string(60, 'c'))});
    db.exec("COMMIT");
    db.exec("BEGIN");
    // The schema change puts the first page, which every file has, into the journal.
    db.exec("CREATE TABLE returns (id INTEGER PRIMARY KEY)");
    db.exec("UPDATE sales SET note = 'uncommitted'");
    const fs::path workJournal(work.string() + "-journal");
    // A failed assertion leaves only this helper, not the test that called it.
    ASSERT_TRUE(fs::exists(workJournal));
    // Both files are copied while the transaction is still open. The rollback below tidies up the
    // work file and does not touch the copies.
    writeFile(file, fileBytes(work));
    writeFile(journal, fileBytes(workJournal));
    db.exec("ROLLBACK");
}

TEST_F(ConfigDBTest, theHotJournalOfALegacyFileTravelsWithIt) {
    // SQLite finds a journal only by its name beside the database, so the pair has to be written,
    // and later copied, under matching names.
    writeInterruptedDatabase(tempFsPath(QStringLiteral("work.db")), legacyPath("Tallyra.db"),
                             legacyPath("Tallyra.db-journal"));
    // Without its journal the file would show the unfinished change.
    const fs::path alone = tempFsPath(QStringLiteral("alone.db"));
    fs::copy_file(legacyPath("Tallyra.db"), alone);
    {
        SqliteConnection copy(alone);
        EXPECT_GT(scalar(copy, "SELECT count(*) FROM sales WHERE note = 'uncommitted'"), 0);
    }

    // Opening the copy together with its journal makes SQLite roll the change back, so all 2000
    // notes start with c again and none says uncommitted.
    ASSERT_TRUE(runTask(ConfigDB::initDB()).ok());
    auto uncommitted = runTask(ConfigDB::run([](SqliteConnection &connection) {
        return scalar(connection, "SELECT count(*) FROM sales WHERE note = 'uncommitted'");
    }));
    auto sales = runTask(ConfigDB::run([](SqliteConnection &connection) {
        return scalar(connection, "SELECT count(*) FROM sales WHERE note LIKE 'ccc%'");
    }));
    EXPECT_EQ(uncommitted.value, std::optional<std::int64_t>(0));
    EXPECT_EQ(sales.value, std::optional<std::int64_t>(2000));
    EXPECT_EQ(storedVersion(), 56);
}

TEST_F(ConfigDBTest, theLegacyCopyRunsOnTheDatabaseThread) {
    writeMarkedDatabase(legacyPath("Tallyra.db"), "legacy");
    auto copyThread = std::make_shared<std::thread::id>();
    ConfigDB::setLegacyCopyHook([copyThread] { *copyThread = std::this_thread::get_id(); });
    ASSERT_TRUE(runTask(ConfigDB::initDB()).ok());
    // A default thread id belongs to no thread, so this shows that the hook ran at all; the next
    // line shows that it did not run on the test's thread.
    EXPECT_NE(*copyThread, std::thread::id());
    EXPECT_NE(*copyThread, std::this_thread::get_id());
    EXPECT_EQ(openedMarker(), "legacy");
}

// The old program, still running, commits a sale while the copy is taken.
void commitToLegacy(const fs::path &legacy, const std::string &origin) {
    SqliteConnection db(legacy);
    db.execute("INSERT INTO marker VALUES (?)", {SqlValue(origin)});
}

TEST_F(ConfigDBTest, aCommitDuringTheLegacyCopyIsPickedUpByASecondCopy) {
    writeMarkedDatabase(legacyPath("Tallyra.db"), "legacy");
    auto commits = std::make_shared<std::atomic<int>>(0);
    ConfigDB::setLegacyCopyHook([commits, legacy = legacyPath("Tallyra.db")] {
        // The hook runs once for each copy. Only the first copy is disturbed, so the second finds
        // the file at rest and is kept: two runs in total, with both rows in the result.
        if (++*commits == 1)
            commitToLegacy(legacy, "late sale");
    });
    ASSERT_TRUE(runTask(ConfigDB::initDB()).ok());
    EXPECT_EQ(commits->load(), 2);
    auto origins = runTask(ConfigDB::run([](SqliteConnection &db) { return db.query("SELECT origin FROM marker"); }));
    ASSERT_TRUE(origins.ok());
    EXPECT_EQ(Json(*origins.value).dump(), R"([{"origin":"legacy"},{"origin":"late sale"}])");
}

TEST_F(ConfigDBTest, aLegacyFileThatKeepsChangingIsNotCopiedHalfway) {
    writeMarkedDatabase(legacyPath("Tallyra.db"), "legacy");
    // Here each copy is disturbed, so trying again cannot help and the opening has to give up.
    ConfigDB::setLegacyCopyHook([legacy = legacyPath("Tallyra.db")] { commitToLegacy(legacy, "busy"); });
    auto failed = runTask(ConfigDB::initDB());
    ASSERT_FALSE(failed.ok());
    EXPECT_NE(failed.error->find("changed while it was copied; close the program that uses it and start again"),
              std::string::npos)
        << *failed.error;
    const fs::path folder = databasePath().parent_path();
    // Nothing half copied may stay behind, or the next start would take it for the current
    // database. The folder is read for the message only if the check fails, when it has an entry
    // to name.
    EXPECT_TRUE(fs::is_empty(folder)) << fs::directory_iterator(folder)->path();

    // Once the legacy file is at rest, the same process can take it over without a restart.
    ConfigDB::setLegacyCopyHook({});
    ASSERT_TRUE(runTask(ConfigDB::initDB()).ok());
    EXPECT_EQ(openedMarker(), "legacy");
}

TEST_F(ConfigDBTest, aStaleJournalWithoutItsDatabaseIsNotAppliedToTheCopy) {
    // A journal of some other file lies where the copy goes; rolled back into the copy it would overwrite it.
    writeInterruptedDatabase(tempFsPath(QStringLiteral("work.db")), tempFsPath(QStringLiteral("other.db")),
                             fs::path(databasePath().string() + "-journal"));
    writeMarkedDatabase(legacyPath("Tallyra.db"), "legacy");
    ASSERT_TRUE(runTask(ConfigDB::initDB()).ok());
    // The pages in the stale journal belong to a file with a sales table, so a marker that can
    // still be read shows that they were not written into the copy.
    EXPECT_EQ(openedMarker(), "legacy");
    EXPECT_EQ(storedVersion(), 56);
}

TEST_F(ConfigDBTest, aFileThatIsNotADatabaseIsRefusedAndLeftAsItIs) {
    // The text is longer than SQLite's 100-byte header, so the file is refused for what the header
    // says and not for being cut short.
    const std::string garbage = "these are the notes of a cashier, not a database" + std::string(2000, '.');
    writeFile(databasePath(), garbage);
    auto failed = runTask(ConfigDB::initDB());
    ASSERT_FALSE(failed.ok());
    EXPECT_NE(failed.error->find("file is not a database"), std::string::npos) << *failed.error;
    EXPECT_EQ(fileBytes(databasePath()), garbage);
    // Trying again must fail as well, rather than replace the file with a new database.
    EXPECT_FALSE(runTask(ConfigDB::initDB()).ok());
}

TEST_F(ConfigDBTest, aDatabaseFolderBlockedByAFileIsReported) {
    // A file takes the place of the folder that has to hold Tallyra.db, so the folder cannot be
    // created.
    const fs::path blocker = tempFsPath(QStringLiteral("support/databases"));
    writeFile(blocker, "not a folder");
    auto failed = runTask(ConfigDB::initDB());
    ASSERT_FALSE(failed.ok());
    EXPECT_NE(failed.error->find("cannot create the database folder"), std::string::npos) << *failed.error;
    EXPECT_EQ(fileBytes(blocker), "not a folder");
}

TEST_F(ConfigDBTest, anOpenBeforeTheSetUpFails) {
    // Undoes the set-up made by the fixture. The error has to name the call that must come first.
    closeDatabase();
    auto failed = runTask(ConfigDB::initDB());
    ASSERT_FALSE(failed.ok());
    EXPECT_NE(failed.error->find("initDesktopDatabaseFactory"), std::string::npos);
}

TEST_F(ConfigDBTest, renamingColumnsNeedsSqlite325) {
    // SQLite packs its version as major * 1000000 + minor * 1000 + patch, so 3025000 is 3.25.0 and
    // 3024000 unpacks to the 3.24.0 in the message.
    EXPECT_NO_THROW(ConfigDB::requireSqliteVersion(3025000));
    EXPECT_NO_THROW(ConfigDB::requireSqliteVersion(sqlite3_libversion_number()));
    try {
        ConfigDB::requireSqliteVersion(3024000);
        // FAIL records the failure and returns from the test without throwing, so the handler
        // below does not catch it.
        FAIL() << "an old SQLite was accepted";
    } catch (const std::exception &e) {
        EXPECT_EQ(std::string(e.what()),
                  "SQLite 3.24.0 cannot rename columns; the database needs SQLite 3.25 or newer");
    }
}

// A v24 file with enough sales that the upgrade has real work: repeated numbers and many lines.
void writeBusyVersion24(const fs::path &path) {
    fs::create_directories(path.parent_path());
    buildOldDatabase(path, 24);
    SqliteConnection db(path);
    // One transaction for all rows; otherwise each of the 18000 inserts would be a commit of its
    // own.
    db.exec("BEGIN");
    auto header = db.prepare("INSERT INTO invoices (_id, invoiceId, dailyInvoiceId, customerId, paymentMethodId, "
                             "userId, invoiceDateTime, taxAmount, taxPercent, taxIncluded, PriceNoTax, total) "
                             "VALUES (?, ?, 1, 1, 1, 1, '2023-01-01 10:00:00', 1.5, 15, 1, 10, 11.5)");
    auto line = db.prepare("INSERT INTO invoice_details (invoiceId, productId, variationId, unitId, unitSize, price, "
                           "quantity, costPrice, note) VALUES (?, 1, 1, 1, 1, 10, 1, 5, 'a line of a sale')");
    for (std::int64_t id = 1; id <= 3000; ++id) {
        // Every 10th sale repeats the number of the one before it.
        const std::int64_t number = id % 10 == 0 ? id - 1 : id;
        header.bind(1, id).bind(2, "INV-" + std::to_string(number)).execute();
        // A statement must be reset before it can take new values, and the same holds for the line
        // statement below.
        header.reset();
        for (int n = 0; n < 5; ++n) {
            line.bind(1, id).execute();
            line.reset();
        }
    }
    db.exec("COMMIT");
}

struct Snapshot {
    int version;
    std::vector<std::string> schema;
    std::int64_t invoices;
    std::int64_t lines;
    // A digest of every row of every table, in rowid order, so that a changed value shows.
    std::size_t contents;
    // Compares all members, so a test can check a whole file with a single expectation.
    bool operator==(const Snapshot &) const = default;
};

// Tables go in by name and rows by rowid, so equal contents give equal text. Each table needs a
// rowid for this. The hash is meant for comparing files within one run, not for storing.
std::size_t contentsDigest(SqliteConnection &db) {
    std::string rows;
    for (const Json &table : db.query("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                                      "'sqlite_%' ORDER BY name")) {
        const std::string name = table["name"].get<std::string>();
        rows += name + "\n";
        for (const Json &row : db.query("SELECT * FROM \"" + name + "\" ORDER BY rowid"))
            rows += row.dump() + "\n";
    }
    return std::hash<std::string>{}(rows);
}

Snapshot snapshotOf(const fs::path &path) {
    // This is an ordinary opening, so a journal left beside the file is rolled back here, before
    // anything is read.
    SqliteConnection db(path);
    return Snapshot{db.userVersion(), schemaDump(db), scalar(db, "SELECT count(*) FROM invoices"),
                    scalar(db, "SELECT count(*) FROM invoice_details"), contentsDigest(db)};
}

// A file of the given version meets an error in the given step. Step n leads from version n - 1 to
// n, so the step has to be above the version: 8 stops first at 9.
struct StopCase {
    int version;
    int step;
};

void PrintTo(const StopCase &value, std::ostream *out) {
    *out << "version " << value.version << ", step " << value.step;
}

class UpgradeStoppedByAnError : public ConfigDBTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(UpgradeStoppedByAnError, leavesTheOldFileAndTheNextOpeningUpgradesIt) {
    // The busy file is built aside, and only the cases of version 24 use a copy of it; the others
    // start from a plain old database.
    writeBusyVersion24(tempFsPath(QStringLiteral("seed.db")));
    fs::create_directories(databasePath().parent_path());
    if (GetParam().version == 24)
        fs::copy_file(tempFsPath(QStringLiteral("seed.db")), databasePath());
    else
        buildOldDatabase(databasePath(), GetParam().version);
    const Snapshot before = snapshotOf(databasePath());

    // The step fails halfway: it has already changed the file when it throws, as have the steps before it.
    const int stopAt = GetParam().step;
    schema::setUpgradeStepHook([stopAt](int step, SqliteConnection &db) {
        if (step != stopAt)
            return;
        db.exec("CREATE TABLE half_done (step INTEGER); INSERT INTO half_done VALUES (" + std::to_string(step) + ")");
        // The table and row above are written before this throw, so a half_done table left in the
        // file would show up in the comparison.
        throw std::runtime_error("power cut at step " + std::to_string(step));
    });
    auto failed = runTask(ConfigDB::initDB());
    ASSERT_FALSE(failed.ok());
    // The text thrown by the hook has to reach the caller unchanged, neither wrapped nor replaced
    // by an error from the rollback.
    EXPECT_EQ(*failed.error, "power cut at step " + std::to_string(stopAt));
    EXPECT_EQ(snapshotOf(databasePath()), before);

    schema::setUpgradeStepHook({});
    ASSERT_TRUE(runTask(ConfigDB::initDB()).ok());
    EXPECT_EQ(storedVersion(), 56);
}

// Version 24 occurs with several steps, so the test name needs both numbers to stay unique.
INSTANTIATE_TEST_SUITE_P(Steps, UpgradeStoppedByAnError,
                         ::testing::Values(StopCase{8, 9}, StopCase{24, 25}, StopCase{24, 40}, StopCase{24, 54},
                                           StopCase{53, 54}, StopCase{54, 55}, StopCase{55, 56}),
                         [](const auto &info) {
                             return "version" + std::to_string(info.param.version) + "step" +
                                    std::to_string(info.param.step);
                         });

// A thrown error still lets the program roll back; a killed process does not. The upgrade
// therefore runs in a helper process, which reports when it has reached step 40 and is killed
// there, leaving recovery to SQLite alone.
TEST_F(ConfigDBTest, anUpgradeKilledMidwayLeavesTheOldFileAndTheNextOpeningUpgradesIt) {
    writeBusyVersion24(databasePath());
    const Snapshot before = snapshotOf(databasePath());
    const std::string bytesBefore = fileBytes(databasePath());

    QProcess helper;
    helper.start(QStringLiteral(UPGRADE_CRASH_HELPER), {tempPath(QStringLiteral("support")), QStringLiteral("40")});
    ASSERT_TRUE(helper.waitForStarted(30000));
    QByteArray output;
    // Output may arrive in pieces, so it is gathered until a whole line is there. A wait that
    // times out ends the loop, and the comparison below then fails.
    while (!output.contains('\n') && helper.waitForReadyRead(60000))
        output += helper.readAllStandardOutput();
    ASSERT_EQ(output.trimmed(), "reached") << helper.readAllStandardError().toStdString();
    helper.kill();
    ASSERT_TRUE(helper.waitForFinished(30000));

    // The process died inside the transaction: changed pages already in the file, the journal beside it.
    EXPECT_TRUE(fs::exists(fs::path(databasePath().string() + "-journal")));
    EXPECT_NE(fileBytes(databasePath()), bytesBefore);

    // Opening the file for the snapshot already makes SQLite roll the journal back, so the old
    // contents are there before ConfigDB sees the file.
    EXPECT_EQ(snapshotOf(databasePath()), before);
    ASSERT_TRUE(runTask(ConfigDB::initDB()).ok());
    EXPECT_EQ(storedVersion(), 56);
    auto removed = runTask(ConfigDB::run(
        [](SqliteConnection &db) { return scalar(db, "SELECT count(*) FROM upgrade_removed_invoices"); }));
    // One for each repeated number written by writeBusyVersion24: 3000 sales with every 10th a
    // repeat make 300.
    EXPECT_EQ(removed.value, std::optional<std::int64_t>(300));
}

struct FullCase {
    int version;
    int step; // 0: the limit is set as the file opens
};

void PrintTo(const FullCase &value, std::ostream *out) {
    *out << "version " << value.version << ", step " << value.step;
}

class UpgradeOnAFullDisk : public ConfigDBTest, public ::testing::WithParamInterface<FullCase> {};

TEST_P(UpgradeOnAFullDisk, failsClearlyAndLeavesTheFileUnchanged) {
    if (GetParam().version == 24) {
        writeBusyVersion24(databasePath());
    } else {
        fs::create_directories(databasePath().parent_path());
        buildOldDatabase(databasePath(), GetParam().version);
    }
    const Snapshot before = snapshotOf(databasePath());

    // The file may not grow by a single page.
    const auto limit = [](SqliteConnection &db) {
        // The limit is set to the present size. It belongs to the connection and is not stored in
        // the file, so a later opening is free of it.
        db.exec("PRAGMA max_page_count = " + std::to_string(scalar(db, "PRAGMA page_count")));
    };
    // The opening hook sets the limit before any step has run; the step hook lets the earlier
    // steps grow the file first.
    if (GetParam().step == 0) {
        ConfigDB::setOpeningHook(limit);
    } else {
        const int at = GetParam().step;
        schema::setUpgradeStepHook([at, limit](int step, SqliteConnection &db) {
            if (step == at)
                limit(db);
        });
    }
    // Has to exist before the opening, so that the message logged during step 25 is captured.
    LogCapture log;
    auto failed = runTask(ConfigDB::initDB());
    ASSERT_FALSE(failed.ok());
    EXPECT_NE(failed.error->find("database or disk is full"), std::string::npos) << *failed.error;
    // Inside step 25 the error is swallowed as for any error there; the next step that needs a page fails.
    if (GetParam().step == 25) {
        EXPECT_TRUE(
            log.contains(QStringLiteral("duplicate invoice numbers were not resolved: database or disk is full")));
    }
    EXPECT_EQ(snapshotOf(databasePath()), before);

    ConfigDB::setOpeningHook({});
    schema::setUpgradeStepHook({});
    ASSERT_TRUE(runTask(ConfigDB::initDB()).ok());
    EXPECT_EQ(storedVersion(), 56);
}

// SQLite undoes the whole transaction itself on some errors (an interrupt, an I/O error, a full disk while no
// statement journal is kept); step 25, which otherwise goes on after an error, must then stop the upgrade, or the
// later steps would each commit on their own.
struct InterruptOnce {
    static inline std::atomic<bool> fired{false};
    // A result other than 0 interrupts the running statement. exchange gives back the previous
    // value, so the first call answers 1 and later ones 0, which lets the rollback and the next
    // opening run undisturbed.
    static int handler(void *) { return fired.exchange(true) ? 0 : 1; }
};

TEST_F(ConfigDBTest, anUpgradeThatSqliteRollsBackItselfStopsThere) {
    writeBusyVersion24(databasePath());
    const Snapshot before = snapshotOf(databasePath());
    // The flag is static and keeps its value when the test is repeated in the same process.
    InterruptOnce::fired = false;
    schema::setUpgradeStepHook([](int step, SqliteConnection &db) {
        if (step != 25)
            return;
        // Read the schemas first, so the interrupt lands in the step's first statement, not in its preparing.
        db.query("SELECT count(*) FROM sqlite_master");
        db.query("SELECT count(*) FROM sqlite_temp_master");
        // The handler is asked about every 100 steps of SQLite's virtual machine, which is soon
        // enough to hit the step's first longer statement.
        sqlite3_progress_handler(db.handle(), 100, &InterruptOnce::handler, nullptr);
    });
    auto failed = runTask(ConfigDB::initDB());
    ASSERT_FALSE(failed.ok());
    EXPECT_TRUE(InterruptOnce::fired);
    // Stopped at once, naming the cause.
    EXPECT_NE(failed.error->find("interrupted"), std::string::npos) << *failed.error;
    // If the upgrade had gone on after SQLite's own rollback, steps 26 to 56 would have changed
    // the file outside any transaction.
    EXPECT_EQ(snapshotOf(databasePath()), before);

    schema::setUpgradeStepHook({});
    ASSERT_TRUE(runTask(ConfigDB::initDB()).ok());
    EXPECT_EQ(storedVersion(), 56);
}

// Whatever step the transaction ends in, without an error reaching the upgrade, it stops after that step.
TEST_F(ConfigDBTest, anUpgradeWhoseTransactionEndsInAStepStopsAfterIt) {
    writeBusyVersion24(databasePath());
    const Snapshot before = snapshotOf(databasePath());
    schema::setUpgradeStepHook([](int step, SqliteConnection &db) {
        // This ROLLBACK succeeds, so no exception tells the upgrade that its transaction is gone;
        // it has to check for that itself after the step.
        if (step == 40)
            db.exec("ROLLBACK");
    });
    auto failed = runTask(ConfigDB::initDB());
    ASSERT_FALSE(failed.ok());
    // The message names the step in which the transaction ended, not a later one that would fail
    // because of it.
    EXPECT_NE(failed.error->find("ended during step 40"), std::string::npos) << *failed.error;
    EXPECT_EQ(snapshotOf(databasePath()), before);

    schema::setUpgradeStepHook({});
    ASSERT_TRUE(runTask(ConfigDB::initDB()).ok());
    EXPECT_EQ(storedVersion(), 56);
}

// Version 8 has no room from the start, while version 24 runs out only inside step 25. The test
// name holds just the version, so a version can be listed only once.
INSTANTIATE_TEST_SUITE_P(Limits, UpgradeOnAFullDisk, ::testing::Values(FullCase{8, 0}, FullCase{24, 25}),
                         [](const auto &info) { return "version" + std::to_string(info.param.version); });

} // namespace
