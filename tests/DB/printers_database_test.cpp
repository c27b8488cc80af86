/*
 * Saves, edits and deletes printers through the store and checks the table after each step. A save
 * first looks for a stored printer with the same name or address and updates that row, otherwise
 * it inserts a new one. At most one printer is the default: saving or editing one as default
 * clears the flag on the others, and this has to succeed or fail together with the write itself.
 * Most checks read the rows with plain SQL, so an error in the store's own reads cannot hide an
 * error in its writes.
 */
#include "DB/printers_database.h"

#include "DB/config_db.h"
#include "DB/row_not_found_error.h"
#include "DB/sqlite/sqlite_connection.h"

#include "DB/store_test_support.h"
#include "support/database_test.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;

namespace {

Printer printer(std::optional<QString> name, std::optional<QString> address, std::int64_t isDefault = 0) {
    Printer p;
    p.deviceName = std::move(name);
    p.address = std::move(address);
    p.printerType = QStringLiteral("network");
    p.status = 1;
    p.isDefault = isDefault;
    return p;
}

class PrintersDatabaseTest : public DatabaseTest {
protected:
    PrintersDatabase &store = PrintersDatabase::instance();

    Printer save(const Printer &p) { return valueOf(store.createOrUpdate(p)); }

    // The stored rows in id order, read past the store.
    static std::vector<Printer> stored() {
        std::vector<Printer> printers;
        for (const Json &row : queryRows("SELECT * FROM printers ORDER BY _id"))
            printers.push_back(Printer::fromJson(row));
        return printers;
    }

    // Returns a list and not a single id, so that two defaults at once, or none, show up in the
    // comparison.
    std::vector<std::int64_t> defaultIds() {
        std::vector<std::int64_t> ids;
        for (const Printer &p : stored()) {
            if (p.isDefault == 1)
                ids.push_back(*p.id);
        }
        return ids;
    }
};

TEST_F(PrintersDatabaseTest, savesAndReadsBackANewPrinter) {
    Printer kitchen = printer(QStringLiteral("Kitchen"), QStringLiteral("192.168.1.50:9100"));
    kitchen.vendorId = QStringLiteral("1208");
    kitchen.productId = QStringLiteral("514");
    const Printer saved = save(kitchen);
    ASSERT_TRUE(saved.id.has_value());
    // The saved record equals the input plus the new id, so the store must hand back the other
    // fields unchanged.
    EXPECT_EQ(saved, kitchen.copyWith(*saved.id));

    auto one = runTask(store.readPrinter(*saved.id));
    ASSERT_TRUE(one.ok()) << one.error.value_or("");
    EXPECT_EQ(*one.value, saved);

    const Printer second = save(printer(QStringLiteral("Bar"), QStringLiteral("192.168.1.51")));
    auto all = runTask(store.readAllPrinter());
    ASSERT_TRUE(all.ok()) << all.error.value_or("");
    ASSERT_EQ(all.value->size(), 2u);
    // The search makes no assumption about the order in which readAllPrinter returns the rows.
    EXPECT_NE(std::find(all.value->begin(), all.value->end(), second), all.value->end());
}

TEST_F(PrintersDatabaseTest, readingAMissingPrinterFailsWithItsId) {
    auto outcome = runTask(store.readPrinter(42));
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(*outcome.error, "ID 42 not found");
    // The exception type matters as well as the text: it lets a caller tell a missing row from a
    // database failure.
    EXPECT_THROW(std::rethrow_exception(outcome.exception), RowNotFoundError);
}

TEST_F(PrintersDatabaseTest, aPrinterFoundAgainUpdatesItsRow) {
    const Printer first = save(printer(QStringLiteral("Kitchen"), QStringLiteral("10.0.0.5")));
    struct Case {
        const char *name;
        std::optional<QString> deviceName;
        std::optional<QString> address;
    };
    const Case cases[] = {
        {"same name, new address", QStringLiteral("Kitchen"), QStringLiteral("10.0.0.9")},
        {"new name, same address", QStringLiteral("Kitchen 2"), QStringLiteral("10.0.0.9")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Printer again = save(printer(c.deviceName, c.address));
        EXPECT_EQ(again.id, first.id);
        const auto rows = stored();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].deviceName, c.deviceName);
        EXPECT_EQ(rows[0].address, c.address);
    }
    // Absent names and addresses match nothing: each such printer gets a row of its own.
    save(printer(std::nullopt, std::nullopt));
    save(printer(std::nullopt, std::nullopt));
    // Three rows: the renamed kitchen printer and the two without name and address. Treating two
    // absent values as equal would have merged the last two.
    EXPECT_EQ(stored().size(), 3u);
}

TEST_F(PrintersDatabaseTest, onlyTheLastSavedDefaultStaysDefault) {
    const Printer a = save(printer(QStringLiteral("A"), QStringLiteral("10.0.0.1"), 1));
    const Printer b = save(printer(QStringLiteral("B"), QStringLiteral("10.0.0.2"), 1));
    // A was saved as default first and lost the flag when B was saved.
    EXPECT_EQ(defaultIds(), std::vector<std::int64_t>{*b.id});
    // Saving a printer that is not the default leaves the default alone.
    save(printer(QStringLiteral("C"), QStringLiteral("10.0.0.3"), 0));
    // This save matches A's existing row and carries 0. Clearing the other defaults on every save,
    // whatever the flag, would take it from B here.
    save(printer(QStringLiteral("A"), QStringLiteral("10.0.0.1"), 0));
    EXPECT_EQ(defaultIds(), std::vector<std::int64_t>{*b.id});
    // The earlier default saved as default again takes it back on its own row.
    const Printer aAgain = save(printer(QStringLiteral("A"), QStringLiteral("10.0.0.1"), 1));
    EXPECT_EQ(aAgain.id, a.id);
    EXPECT_EQ(defaultIds(), std::vector<std::int64_t>{*a.id});
}

TEST_F(PrintersDatabaseTest, aFailedSaveKeepsTheDefaultPrinter) {
    const Printer a = save(printer(QStringLiteral("A"), QStringLiteral("10.0.0.1"), 1));
    // The trigger blocks inserts but not updates, so clearing A's flag can still succeed before
    // B's insert fails. Without one transaction around both steps the table would end up with no
    // default.
    execSql("CREATE TRIGGER refuse BEFORE INSERT ON printers BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    auto outcome = runTask(store.createOrUpdate(printer(QStringLiteral("B"), QStringLiteral("10.0.0.2"), 1)));
    ASSERT_FALSE(outcome.ok());
    EXPECT_NE(outcome.error->find("disk full"), std::string::npos);
    EXPECT_EQ(stored().size(), 1u);
    EXPECT_EQ(defaultIds(), std::vector<std::int64_t>{*a.id});
}

TEST_F(PrintersDatabaseTest, editingTheDefaultClearsEveryOtherButStatusTouchesOneRow) {
    const Printer a = save(printer(QStringLiteral("A"), QStringLiteral("10.0.0.1"), 1));
    const Printer b = save(printer(QStringLiteral("B"), QStringLiteral("10.0.0.2")));
    const Printer c = save(printer(QStringLiteral("C"), QStringLiteral("10.0.0.3")));

    auto made = runTask(store.editColumn(QStringLiteral("isDefault"), *b.id, 1));
    ASSERT_TRUE(made.ok()) << made.error.value_or("");
    // A successful edit returns the id of the edited printer.
    EXPECT_EQ(*made.value, *b.id);
    EXPECT_EQ(defaultIds(), std::vector<std::int64_t>{*b.id});

    // Unlike isDefault, a status is not exclusive: C is switched off while A and B keep 1, and the
    // default stays with B.
    auto off = runTask(store.editColumn(QStringLiteral("status"), *c.id, 0));
    ASSERT_TRUE(off.ok()) << off.error.value_or("");
    const auto rows = stored();
    EXPECT_EQ(rows[0].status, 1);
    EXPECT_EQ(rows[1].status, 1);
    EXPECT_EQ(rows[2].status, 0);
    EXPECT_EQ(defaultIds(), std::vector<std::int64_t>{*b.id});

    // Taking the default away leaves the register without one.
    auto cleared = runTask(store.editColumn(QStringLiteral("isDefault"), *b.id, 0));
    ASSERT_TRUE(cleared.ok()) << cleared.error.value_or("");
    EXPECT_TRUE(defaultIds().empty());
    // A, the earlier default, is not promoted in B's place.
    EXPECT_EQ(stored()[0].id, a.id);
}

TEST_F(PrintersDatabaseTest, editingRefusesColumnsOtherThanDefaultAndStatus) {
    const Printer a = save(printer(QStringLiteral("A"), QStringLiteral("10.0.0.1"), 1));
    const auto before = stored();
    // A column name cannot be bound as an SQL parameter, so the store has to compare it with the
    // names it accepts before building a statement. The match is exact: "IsDefault" is refused
    // although SQLite ignores case in column names. The longer strings would change the meaning of
    // the statement if they were pasted into it.
    for (const char *column : {"deviceName", "_id", "IsDefault", "", "status = 0, isDefault",
                               "isDefault = 0 WHERE 1; DROP TABLE printers; --"}) {
        SCOPED_TRACE(column);
        auto outcome = runTask(store.editColumn(QString::fromLatin1(column), *a.id, 0));
        ASSERT_FALSE(outcome.ok());
        EXPECT_THROW(std::rethrow_exception(outcome.exception), UnknownPrinterColumnError);
    }
    // Comparing whole rows also catches a change to a column the test did not name, and the query
    // itself would fail if the table were gone.
    EXPECT_EQ(stored(), before);
}

TEST_F(PrintersDatabaseTest, aPrinterThatACategoryUsesIsNotDeleted) {
    const Printer linked = save(printer(QStringLiteral("Kitchen"), QStringLiteral("10.0.0.1")));
    const Printer free = save(printer(QStringLiteral("Bar"), QStringLiteral("10.0.0.2")));
    // The category row's printerId is what makes the first printer count as in use.
    execSql("INSERT INTO categories (name, printerId) VALUES ('Grill', " + std::to_string(*linked.id) + ")");

    struct Case {
        const char *name;
        std::int64_t id;
        int deleted;
    };
    // A refused deletion is a normal result of 0, not an error. A missing id gives 0 as well, so
    // the result alone does not tell the two apart.
    const Case cases[] = {{"linked", *linked.id, 0}, {"unlinked", *free.id, 1}, {"missing", 999, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome = runTask(store.deletePrinter(c.id));
        ASSERT_TRUE(outcome.ok()) << outcome.error.value_or("");
        EXPECT_EQ(*outcome.value, c.deleted);
    }
    EXPECT_EQ(stored(), std::vector<Printer>{linked});
}

} // namespace
