/*
 * Runs the SQLite connection, statement and transaction wrappers against real database files below
 * a temporary folder. Each test opens its own connection, sets up a small table t or a file, and
 * reads the outcome back as JSON rows or as a caught SqliteError. Many tests create t in the same
 * file name without IF NOT EXISTS, so they need an empty folder to start from. The later tests
 * turn to the file itself: its name, its version number, and paths or contents that must be
 * refused.
 */
#include "DB/sqlite/sqlite_connection.h"
#include "DB/sqlite/sqlite_error.h"
#include "DB/sqlite/sqlite_transaction.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QFile>

#include <fstream>

using namespace tallyra;

namespace {

class SqliteConnectionTest : public test::TempDirTest {};

TEST_F(SqliteConnectionTest, createsMissingFoldersAndKeepsValueTypes) {
    // Nothing here creates a or a/b, so opening the database has to make both folders.
    SqliteConnection db(tempFsPath(QStringLiteral("a/b/test.db")));
    db.exec("CREATE TABLE t (i INTEGER, r REAL, s TEXT, b BLOB, n TEXT)");
    db.execute("INSERT INTO t VALUES (?, ?, ?, ?, ?)",
               {SqlValue(std::int64_t(5)), SqlValue(5.0), SqlValue(std::string("نص")), SqlValue(SqlBlob{1, 2}),
                SqlValue(nullptr)});
    EXPECT_EQ(db.lastInsertRowId(), 1);
    EXPECT_EQ(db.changes(), 1);

    const auto rows = db.query("SELECT * FROM t");
    ASSERT_EQ(rows.size(), 1u);
    const Json &row = rows[0];
    EXPECT_TRUE(row["i"].is_number_integer());
    EXPECT_TRUE(row["r"].is_number_float());
    // A whole real must keep its fraction when dumped: as "5" it would be read back as an integer.
    EXPECT_EQ(dumpJson(row["r"]), "5.0");
    EXPECT_EQ(row["s"], "نص");
    EXPECT_TRUE(row["b"].is_binary());
    EXPECT_TRUE(row["n"].is_null());
    EXPECT_EQ(row.begin().key(), "i"); // columns keep their order
}

TEST_F(SqliteConnectionTest, aReusedRowMapEqualsAFreshOneOnEveryRow) {
    SqliteConnection db(tempFsPath(QStringLiteral("test.db")));
    // The columns declare no type, so each row may hold another one: i is an integer, then text,
    // then NULL. Every step therefore has to replace both the value and the type left in the
    // reused map.
    db.exec("CREATE TABLE t (i, r, s, b);"
            "INSERT INTO t VALUES (1, 1.5, 'a rather long text that is not kept inline', x'0102');"
            "INSERT INTO t VALUES ('text now', NULL, 'short', 7);"
            "INSERT INTO t VALUES (NULL, 2, '', NULL);");
    SqliteStatement scan = db.prepare("SELECT * FROM t ORDER BY rowid");
    SqliteStatement other = db.prepare("SELECT s AS x FROM t");
    Json reused = Json::array(); // not yet a row: rebuilt on first use
    while (scan.step()) {
        scan.readRowInto(reused);
        EXPECT_EQ(reused, scan.rowJson());
    }
    ASSERT_TRUE(other.step());
    other.readRowInto(reused); // other columns: rebuilt, not mixed
    EXPECT_EQ(reused, other.rowJson());
}

TEST_F(SqliteConnectionTest, bindsJsonValuesByType) {
    SqliteConnection db(tempFsPath(QStringLiteral("test.db")));
    // Without a declared type the column has no affinity that converts values, so typeof(v) below
    // shows the type that was really bound.
    db.exec("CREATE TABLE t (v)");
    auto insert = db.prepare("INSERT INTO t VALUES (?)");
    for (const Json &value : {Json(nullptr), Json(true), Json(42), Json(2.5), Json("x"), Json::array({1, 2})}) {
        insert.bind(1, value);
        insert.execute();
        // SQLite refuses a bind on a statement that was stepped and not reset, so each turn ends
        // with a reset before the next value is bound.
        insert.reset();
    }
    const auto rows = db.query("SELECT typeof(v) AS t, v FROM t ORDER BY rowid");
    const std::vector<std::string> types = {"null", "integer", "integer", "real", "text", "text"};
    ASSERT_EQ(rows.size(), types.size());
    for (std::size_t i = 0; i < types.size(); ++i)
        EXPECT_EQ(rows[i]["t"], types[i]);
    // SQLite has no boolean type: true is stored as the integer 1, and the array as its compact
    // JSON text.
    EXPECT_EQ(rows[1]["v"], 1);
    EXPECT_EQ(rows[5]["v"], "[1,2]");
}

TEST_F(SqliteConnectionTest, errorsCarryMessageAndStatement) {
    SqliteConnection db(tempFsPath(QStringLiteral("test.db")));
    db.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT NOT NULL)");
    try {
        // The id is left out and SQLite assigns it, so the NULL name is the only thing that can
        // break a constraint.
        db.execute("INSERT INTO t (name) VALUES (?)", {SqlValue(nullptr)});
        FAIL() << "no error";
    } catch (const SqliteError &e) {
        EXPECT_TRUE(e.isConstraintViolation());
        EXPECT_NE(std::string(e.what()).find("NOT NULL"), std::string::npos);
        EXPECT_EQ(e.sql(), "INSERT INTO t (name) VALUES (?)");
    }
    // A syntax error shows while the statement is compiled, so no step is needed to get the
    // exception.
    EXPECT_THROW(db.prepare("SELEC nothing"), SqliteError);
}

TEST_F(SqliteConnectionTest, transactionRollsBackOnException) {
    SqliteConnection db(tempFsPath(QStringLiteral("test.db")));
    db.exec("CREATE TABLE t (v INTEGER)");
    try {
        // The throw below leaves this scope before any commit. Unwinding destroys the transaction
        // before the handler runs, so the rollback must come from its destructor.
        SqliteTransaction transaction(db, SqliteTransaction::Mode::Exclusive);
        db.execute("INSERT INTO t VALUES (1)");
        throw std::runtime_error("interrupted");
    } catch (const std::runtime_error &) {
    }
    EXPECT_FALSE(db.inTransaction());
    EXPECT_EQ(db.query("SELECT count(*) AS c FROM t")[0]["c"], 0);

    {
        SqliteTransaction transaction(db);
        db.execute("INSERT INTO t VALUES (2)");
        transaction.commit();
    }
    EXPECT_EQ(db.query("SELECT count(*) AS c FROM t")[0]["c"], 1);
}

TEST_F(SqliteConnectionTest, refusesStatementsItWouldSilentlyDropAndMiscountedBinds) {
    SqliteConnection db(tempFsPath(QStringLiteral("test.db")));
    db.exec("CREATE TABLE t (v INTEGER)");
    // SQLite compiles one statement at a time and hands back the rest as a tail, so the DELETE
    // would be lost without a word if the tail were ignored.
    EXPECT_THROW(db.execute("INSERT INTO t VALUES (1); DELETE FROM t"), SqliteError);
    // SQLite reads an unbound placeholder as NULL, so a missing value would otherwise insert a
    // NULL row.
    EXPECT_THROW(db.execute("INSERT INTO t VALUES (?)", {}), SqliteError);
    EXPECT_NO_THROW(db.execute("INSERT INTO t VALUES (1);  "));
    // The single row is the one from the call above: the INSERT ahead of the refused DELETE did
    // not run either.
    EXPECT_EQ(db.query("SELECT count(*) AS c FROM t")[0]["c"], 1);
}

TEST_F(SqliteConnectionTest, opensPathsWithNonAsciiNames) {
    const QString name = QStringLiteral("مستخدم/Tallyra.db");
    { SqliteConnection db(tempFsPath(name)); }
    EXPECT_TRUE(QFile::exists(tempPath(name)));
}

TEST_F(SqliteConnectionTest, userVersionRoundTrips) {
    SqliteConnection db(tempFsPath(QStringLiteral("test.db")));
    EXPECT_EQ(db.userVersion(), 0);
    db.setUserVersion(54);
    EXPECT_EQ(db.userVersion(), 54);
}

TEST_F(SqliteConnectionTest, refusesAPathBelowARegularFile) {
    { std::ofstream(tempFsPath(QStringLiteral("plain"))) << "not a folder"; }
    // In the first path the regular file is the direct parent, in the second it is one level
    // higher, where a folder would have to be created first.
    for (const char *below : {"plain/test.db", "plain/sub/test.db"}) {
        SCOPED_TRACE(below);
        try {
            SqliteConnection db(tempFsPath(QString::fromLatin1(below)));
            FAIL() << "opened";
        } catch (const SqliteError &e) {
            EXPECT_FALSE(std::string(e.what()).empty());
        }
    }
}

TEST_F(SqliteConnectionTest, refusesAFileThatIsNotADatabase) {
    const auto path = tempFsPath(QStringLiteral("junk.db"));
    const std::string junk(4096, 'x');
    { std::ofstream(path) << junk; }
    // SQLite reads the file header lazily, so a bare open can succeed on junk. The constructor is
    // expected to notice it and throw.
    try {
        SqliteConnection db(path);
        FAIL() << "opened";
    } catch (const SqliteError &e) {
        EXPECT_NE(std::string(e.what()).find("not a database"), std::string::npos);
    }
    std::ifstream in(path);
    const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(after, junk); // left as it was
}

} // namespace
