#include "DB/document_rows.h"
#include "DB/sqlite/sqlite_connection.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tallyra;

namespace {

class DocumentRowsTest : public test::TempDirTest {};

// Counting and MAX queries read any stored value; a real that no 64-bit integer holds reads as 0, never as
// whatever the conversion happens to give.
TEST_F(DocumentRowsTest, firstValueReadsEveryStoredKindAndZeroForTheUnreadable) {
    SqliteConnection db(tempFsPath(QStringLiteral("rows.db")));
    db.exec("CREATE TABLE t (v)");
    const struct {
        const char *stored;
        std::int64_t expected;
    } cases[] = {
        {"42", 42},
        {"-7", -7},
        {"3.9", 3},
        {"-3.9", -3},
        {"' 12 '", 12},
        {"'12.5'", 0},
        {"'abc'", 0},
        {"NULL", 0},
        {"1e300", 0},
        {"-1e300", 0},
        {"9e999", 0},  // infinity
        {"-9e999", 0}, // minus infinity
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"9223372036854775808.0", 0},
    };
    for (const auto &c : cases) {
        db.exec("DELETE FROM t");
        db.exec(std::string("INSERT INTO t VALUES (") + c.stored + ")");
        EXPECT_EQ(firstValue(db, "SELECT v AS x FROM t", "x"), c.expected) << c.stored;
    }
    db.exec("DELETE FROM t");
    EXPECT_EQ(firstValue(db, "SELECT v AS x FROM t", "x"), 0) << "no row";
}

} // namespace
