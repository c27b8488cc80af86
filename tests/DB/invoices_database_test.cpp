/*
 * Tests the invoice store against a database seeded with a small catalogue: saving, editing,
 * deleting, reading, searching and marking invoices for upload. Sales are built with sale,
 * productLine and modifierLine and saved through create; the tests then check the rows by direct
 * SQL or the records the store reads back. Store calls are tasks, which runTask turns into an
 * outcome with a value or an error. Failures are provoked with missing fields, triggers and a
 * renamed table, and dumps taken before and after show that a refused write changed nothing.
 */
#include "DB/invoices_database.h"
#include "DB/refunds_database.h"

#include "DB/config_db.h"
#include "DB/document_store_fixture.h"
#include "DB/row_not_found_error.h"
#include "DB/sqlite/sqlite_connection.h"
#include "DB/sqlite/sqlite_error.h"
#include "support/manual_clock.h"

#include "support/log_capture.h"
#include "support/task_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;
using ::testing::StartsWith;

namespace {

class InvoicesDatabaseTest : public DocumentStoreTest {
protected:
    InvoicesDatabase &store = InvoicesDatabase::instance();

    // Saves the invoice and returns its row id, looked up by number because the task's own value
    // holds stock levels and not the id. The invoice must have a number, as it is dereferenced
    // unchecked. Returns -1 when no row has that number.
    std::int64_t create(const Invoice &invoice) {
        auto outcome = runTask(store.createAllInvoice(invoice));
        // EXPECT and not ASSERT, since the fatal macros need a function that returns void.
        EXPECT_TRUE(outcome.ok()) << outcome.error.value_or("");
        const auto rows = query("SELECT _id FROM invoices WHERE invoiceId = ?", {toStdString(*invoice.invoiceId)});
        return rows.empty() ? -1 : rows.front().at("_id").get<std::int64_t>();
    }
    // Sorting by _id gives the lines in the order they were written, so tests can check the write
    // order by position.
    std::vector<Json> lines(std::int64_t invoiceRowId) {
        return query("SELECT _id, parentId, note FROM invoice_details WHERE invoiceId = ? ORDER BY _id",
                     {invoiceRowId});
    }
    // Keeps the order of the invoices, so comparing the result with a list also checks the sorting
    // of a read.
    std::vector<QString> numbers(const std::vector<Invoice> &invoices) {
        std::vector<QString> result;
        for (const Invoice &invoice : invoices)
            result.push_back(invoice.invoiceId.value_or(QString()));
        return result;
    }
};

// Takes the line by value and hands it back, so calls can sit inside an initializer list. The note
// is the label by which a test recognises the line in the table.
InvoiceDetails noted(InvoiceDetails line, const char *note) {
    line.note = QString::fromLatin1(note);
    return line;
}

TEST_F(InvoicesDatabaseTest, ProductLinesAreWrittenFirstAndModifiersPointToTheNearestProductBeforeThem) {
    const std::int64_t id =
        create(sale("INV-1", {noted(productLine(100), "A"), noted(modifierLine(), "a1"), noted(modifierLine(), "a2"),
                              noted(productLine(101), "B"), noted(modifierLine(), "b1")}));
    // The document order A, a1, a2, B, b1 becomes the row order A, B, a1, a2, b1. With A in row a,
    // B gets a + 1, so a1 and a2 point to a while b1 points to a + 1. Writing the products first
    // means a parent's row id exists before a modifier has to name it.
    const auto rows = lines(id);
    ASSERT_EQ(rows.size(), 5u);
    const std::int64_t a = rows[0]["_id"].get<std::int64_t>();
    EXPECT_EQ(rows[0]["note"], "A");
    EXPECT_EQ(rows[1]["note"], "B");
    EXPECT_EQ(rows[1]["_id"], a + 1);
    EXPECT_TRUE(rows[0]["parentId"].is_null());
    EXPECT_EQ(rows[2]["note"], "a1");
    EXPECT_EQ(rows[2]["parentId"], a);
    EXPECT_EQ(rows[3]["note"], "a2");
    EXPECT_EQ(rows[3]["parentId"], a);
    EXPECT_EQ(rows[4]["note"], "b1");
    EXPECT_EQ(rows[4]["parentId"], a + 1);

    // A mark before any product line has no parent to point to; a stored parent id is kept as it is.
    const std::int64_t other =
        create(sale("INV-2", {noted(modifierLine(), "lead"), noted(modifierLine(17), "fixed"), productLine(100)}));
    // The product line is last in the document but first in the table. The leading modifier does
    // not attach itself to a product that follows it: its parent stays -1.
    const auto leading = lines(other);
    ASSERT_EQ(leading.size(), 3u);
    EXPECT_TRUE(leading[0]["parentId"].is_null());
    EXPECT_EQ(leading[1]["note"], "lead");
    EXPECT_EQ(leading[1]["parentId"], -1);
    EXPECT_EQ(leading[2]["note"], "fixed");
    EXPECT_EQ(leading[2]["parentId"], 17);
}

TEST_F(InvoicesDatabaseTest, ADuplicateNumberIsRefusedAndChangesNothing) {
    create(sale("INV-7", {productLine(100)}));
    const auto invoicesBefore = dump("invoices");
    const auto linesBefore = dump("invoice_details");

    // Other lines and another total, so that anything written over or beside the first invoice
    // would show in the dumps.
    Invoice second = sale("INV-7", {productLine(101), modifierLine()});
    second.total = 99;
    auto outcome = runTask(store.createAllInvoice(second));
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error, "Invoice with ID INV-7 already exists");
    // The message alone does not prove the type of the error. Rethrowing lets the handlers tell
    // the dedicated exception, which also carries the number, from anything else.
    try {
        std::rethrow_exception(outcome.exception);
    } catch (const DuplicateInvoiceIdException &e) {
        EXPECT_EQ(e.invoiceId(), "INV-7");
    } catch (...) {
        ADD_FAILURE() << "not a DuplicateInvoiceIdException";
    }
    EXPECT_EQ(dump("invoices"), invoicesBefore);
    EXPECT_EQ(dump("invoice_details"), linesBefore);
}

// A sale whose number was drawn before the sales stored since takes its sequence as its row id where the counter
// stepped past it and the row is free; otherwise, and without a sequence, the next row id, as before.
TEST_F(InvoicesDatabaseTest, ASaleTakesTheRowOfItsSequenceOnlyWhereTheCounterSteppedPastAFreeRow) {
    create(sale("001-1", {productLine(100)}));
    create(sale("001-2", {productLine(100)}));
    // A number drawn and stepped past by the sales drawn after it: the counter is at 5, rows 3 and 4 are free.
    query("UPDATE sqlite_sequence SET seq = 5 WHERE name = 'invoices'");
    // SQLite gives an AUTOINCREMENT table the row after its counter, so this sale lands in row 6
    // and moves the counter there.
    create(sale("001-5", {productLine(100)}));
    const auto counter = [this] {
        return query("SELECT seq FROM sqlite_sequence WHERE name = 'invoices'").front().at("seq").get<std::int64_t>();
    };
    ASSERT_EQ(counter(), 6);
    struct Case {
        const char *number;
        std::optional<std::int64_t> sequence;
        std::int64_t row;
    };
    // The cases run in this order on one table and build on each other. The sales that get no free
    // row of their own take rows 7 to 11 in turn, while "held 4" and "held 3" fill gaps without
    // touching the counter, which therefore ends at 11. When "ahead 12" is saved the counter
    // stands at 8, so the sale takes row 9 and does not jump to 12.
    const std::vector<Case> cases = {
        {"held 4", 4, 4},    // stepped past and free
        {"taken 2", 2, 7},   // another invoice's row
        {"taken 4", 4, 8},   // the row taken by the first case
        {"ahead 12", 12, 9}, // not reached by the counter: the next row
        {"no sequence", std::nullopt, 10},
        {"zero", 0, 11},
        {"held 3", 3, 3},
    };
    for (const Case &c : cases) {
        Invoice invoice = sale(c.number, {productLine(100)});
        invoice.sequence = c.sequence;
        EXPECT_EQ(create(invoice), c.row) << c.number;
        // The line must hang from the row actually taken, also where that is not the counter's
        // next row.
        ASSERT_EQ(lines(c.row).size(), 1u) << c.number;
    }
    EXPECT_EQ(counter(), 11) << "a row taken behind the counter moved it";
}

TEST_F(InvoicesDatabaseTest, BadDocumentsAreRefusedWithAClearErrorAndNothingIsWritten) {
    // An empty list and an absent one are different states of the optional, and both must be
    // refused by the store itself. The missing number and date are caught by the NOT NULL columns
    // instead.
    Invoice noLines = sale("INV-1", {});
    Invoice absentLines = sale("INV-2", {});
    absentLines.invoiceDetails.reset();
    Invoice noNumber = sale("INV-3", {productLine(100)});
    noNumber.invoiceId.reset();
    Invoice noDate = sale("INV-4", {productLine(100), modifierLine()});
    noDate.invoiceDateTime.reset();

    struct Case {
        const char *name;
        Invoice invoice;
        const char *message;
    };
    for (const Case &c : {Case{"empty lines", noLines, "Invoice has no line items to save"},
                          Case{"absent lines", absentLines, "Invoice has no line items to save"},
                          Case{"null number", noNumber, "NOT NULL constraint failed: invoices.invoiceId"},
                          Case{"null date", noDate, "NOT NULL constraint failed: invoices.invoiceDateTime"}}) {
        auto outcome = runTask(store.createAllInvoice(c.invoice));
        ASSERT_FALSE(outcome.ok()) << c.name;
        // Only the beginning is compared, so anything that follows the constraint's name in the
        // database's message does not matter.
        EXPECT_THAT(outcome.error.value_or(""), StartsWith(c.message)) << c.name;
    }
    // The loop compares texts; this further run checks the exception type.
    auto noLinesOutcome = runTask(store.createAllInvoice(noLines));
    EXPECT_THROW(std::rethrow_exception(noLinesOutcome.exception), InvoiceSaveException);
    EXPECT_EQ(count("invoices"), 0);
    EXPECT_EQ(count("invoice_details"), 0);
}

TEST_F(InvoicesDatabaseTest, ALineRefusedByTheDatabaseRollsBackTheWholeInvoice) {
    exec("CREATE TRIGGER refuse_line BEFORE INSERT ON invoice_details WHEN NEW.note = 'refuse' "
         "BEGIN SELECT RAISE(ABORT, 'line refused'); END;");
    // RAISE(ABORT) undoes just the failing statement. The product line has been written by the
    // time the modifier is refused, so the empty tables show that the transaction around the whole
    // save was rolled back.
    auto outcome = runTask(store.createAllInvoice(sale("INV-1", {productLine(100), noted(modifierLine(), "refuse")})));
    ASSERT_FALSE(outcome.ok());
    EXPECT_THAT(outcome.error.value_or(""), StartsWith("line refused"));
    EXPECT_EQ(count("invoices"), 0);
    EXPECT_EQ(count("invoice_details"), 0);
}

// A sale saved with its stock takes its lines out in the same transaction: a refused sale moves nothing; a
// product whose stock write is refused keeps its stock whole (stock row and product row) while the sale and the
// other products are written; a refund puts its lines back the same way.
TEST_F(InvoicesDatabaseTest, ASaleMovesTheStockOfItsLinesInItsOwnTransaction) {
    exec("INSERT INTO product_storing (productId, cost, quantity) VALUES (100, 1, 10), (101, 1, 10)");
    // Reads a product's quantity from its stock row as "s" and from its product row as "p"; the
    // two must agree after a successful move. A product without a stock row makes at(0) throw.
    const auto stock = [this](std::int64_t product) {
        return query("SELECT s.quantity AS s, p.quantity AS p FROM product_storing s JOIN products p ON p._id = "
                     "s.productId WHERE s.productId = ?",
                     {product})
            .at(0);
    };
    InvoiceDetails two = productLine(100);
    two.quantity = 2;
    exec("CREATE TRIGGER refuse_line BEFORE INSERT ON invoice_details WHEN NEW.note = 'refuse' "
         "BEGIN SELECT RAISE(ABORT, 'line refused'); END;");
    EXPECT_FALSE(
        runTask(store.createAllInvoice(sale("INV-1", {two, noted(productLine(101), "refuse")}), StockEffect::byLines))
            .ok());
    EXPECT_EQ(stock(100)["s"], 10.0);

    // This refuses only the product row of 101. That its stock row also stays at 10 shows that the
    // two writes for one product stand or fall together, without stopping the sale.
    exec("CREATE TRIGGER refuse_stock BEFORE UPDATE ON products WHEN NEW._id = 101 "
         "BEGIN SELECT RAISE(ABORT, 'stock refused'); END;");
    const Invoice sold = sale("INV-2", {two, productLine(101)});
    auto saving = runTask(store.createAllInvoice(sold, StockEffect::byLines));
    ASSERT_TRUE(saving.ok()) << saving.error.value_or("");
    // Only products whose stock really moved are reported: 100 goes from 10 to 10 - 2 = 8, and 101
    // is absent.
    EXPECT_EQ(*saving.value, (StockLevels{{100, 8.0}}));
    EXPECT_EQ(stock(100), (Json{{"s", 8.0}, {"p", 8.0}}));
    EXPECT_EQ(stock(101)["s"], 10.0) << "its stock row is not written without its product row";
    EXPECT_EQ(count("invoices"), 1);

    exec("DROP TRIGGER refuse_stock");
    // The refund puts back what the lines say, not what the sale managed to take. Product 100
    // returns to 8 + 2 = 10, while 101, which was never reduced, rises to 10 + 1 = 11.
    auto refunding = runTask(
        RefundsDatabase::instance().createAllRefund(Refund::fromCheckoutInvoice(sold, 1), StockEffect::byLines));
    ASSERT_TRUE(refunding.ok()) << refunding.error.value_or("");
    EXPECT_EQ(*refunding.value, (StockLevels{{100, 10.0}, {101, 11.0}}));
    EXPECT_EQ(stock(101), (Json{{"s", 11.0}, {"p", 11.0}}));
}

TEST_F(InvoicesDatabaseTest, AnEditRewritesHeaderAndLinesInOneTransaction) {
    const std::int64_t id = create(sale("INV-1", {productLine(100), modifierLine()}));
    // The number stays the same while lines and total change; the id set below is what picks the
    // stored invoice to rewrite.
    Invoice edited = sale("INV-1", {noted(productLine(101), "new"), noted(modifierLine(), "new-mod")});
    edited.id = id;
    edited.total = 42;
    ASSERT_TRUE(runTask(store.updateInvoiceWithDetails(edited)).ok());
    auto read = runTask(store.readInvoice(id));
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value->total, 42.0);
    // Two lines again, so the old ones were replaced and not added to, and the new modifier points
    // to the new product row.
    const auto rewritten = lines(id);
    ASSERT_EQ(rewritten.size(), 2u);
    EXPECT_EQ(rewritten[1]["parentId"], rewritten[0]["_id"]);

    // A line the database refuses leaves the header and the old lines as they were.
    exec("CREATE TRIGGER refuse_line BEFORE INSERT ON invoice_details WHEN NEW.note = 'refuse' "
         "BEGIN SELECT RAISE(ABORT, 'line refused'); END;");
    const auto invoicesBefore = dump("invoices");
    const auto linesBefore = dump("invoice_details");
    // The total of 7 and the new product line would show in the dumps if any part of the refused
    // edit stayed. The dumps include the row ids, so lines deleted and written again under new ids
    // would show as well.
    Invoice refused = edited;
    refused.total = 7;
    refused.invoiceDetails = {productLine(100), noted(modifierLine(), "refuse")};
    EXPECT_THAT(runTask(store.updateInvoiceWithDetails(refused)).error.value_or(""), StartsWith("line refused"));
    EXPECT_EQ(dump("invoices"), invoicesBefore);
    EXPECT_EQ(dump("invoice_details"), linesBefore);
}

TEST_F(InvoicesDatabaseTest, AnEditIsRefusedWithoutIdWithoutLinesOrForAMissingInvoice) {
    const std::int64_t id = create(sale("INV-1", {productLine(100)}));
    const auto invoicesBefore = dump("invoices");
    const auto linesBefore = dump("invoice_details");

    // Each edit fails for one reason alone: noId has lines but no id, noLines has the id of a
    // stored invoice, and missing has lines but the id 999, which no row carries.
    Invoice noId = sale("INV-1", {productLine(100)});
    Invoice noLines = sale("INV-1", {});
    noLines.id = id;
    Invoice missing = sale("INV-1", {productLine(100)});
    missing.id = 999;
    EXPECT_EQ(runTask(store.updateInvoiceWithDetails(noId)).error, "Invoice id is required for update");
    auto refused = runTask(store.updateInvoiceWithDetails(noLines));
    EXPECT_EQ(refused.error, "Invoice has no line items to save");
    EXPECT_THROW(std::rethrow_exception(refused.exception), InvoiceSaveException);
    EXPECT_EQ(runTask(store.updateInvoiceWithDetails(missing)).error, "Invoice id 999 not found for update");
    EXPECT_EQ(dump("invoices"), invoicesBefore);
    EXPECT_EQ(dump("invoice_details"), linesBefore);
}

TEST_F(InvoicesDatabaseTest, DeletingRemovesTheInvoiceAndItsLinesTogether) {
    const std::int64_t kept = create(sale("INV-1", {productLine(100)}));
    const std::int64_t gone = create(sale("INV-2", {productLine(100), modifierLine()}));
    // The value counts invoices, not lines: 1 although this one had two lines. Deleting it again
    // gives 0 and is no error.
    EXPECT_EQ(runTask(store.deleteInvoice(gone)).value, 1);
    EXPECT_EQ(runTask(store.deleteInvoice(gone)).value, 0);
    EXPECT_EQ(lines(gone).size(), 0u);
    EXPECT_EQ(lines(kept).size(), 1u);

    // When the header cannot go, the lines stay with it.
    exec("CREATE TRIGGER keep_invoice BEFORE DELETE ON invoices BEGIN SELECT RAISE(ABORT, 'kept'); END;");
    // A refused header delete must not leave an invoice stripped of its lines, so both deletes
    // have to succeed or fail as one.
    EXPECT_FALSE(runTask(store.deleteInvoice(kept)).ok());
    EXPECT_EQ(lines(kept).size(), 1u);
}

TEST_F(InvoicesDatabaseTest, TheUnsyncedDeleteLeavesAnUploadedInvoiceWhole) {
    const std::int64_t uploaded = create(sale("INV-1", {productLine(100)}));
    const std::int64_t pending = create(sale("INV-2", {productLine(100), modifierLine()}));
    // The mark goes by invoice number, while the deletes below go by row id. A value of 0 means
    // that nothing was deleted, be the invoice uploaded or already gone.
    ASSERT_EQ(runTask(store.editSynced(QStringLiteral("INV-1"))).value, 1);
    EXPECT_EQ(runTask(store.deleteUnsyncedInvoice(uploaded)).value, 0);
    EXPECT_EQ(lines(uploaded).size(), 1u) << "the lines of an uploaded invoice stay with it";
    EXPECT_EQ(runTask(store.deleteUnsyncedInvoice(pending)).value, 1);
    EXPECT_EQ(lines(pending).size(), 0u);
    EXPECT_EQ(runTask(store.deleteUnsyncedInvoice(pending)).value, 0);
}

// A refund names its sale by row: while one does, the sale stays with its lines; once the refund is gone it can go.
TEST_F(InvoicesDatabaseTest, TheUnsyncedDeleteKeepsAnInvoiceARefundNames) {
    const std::int64_t refunded = create(sale("INV-1", {productLine(100)}));
    ASSERT_TRUE(
        runTask(RefundsDatabase::instance().createAllRefund(saleRefund(QStringLiteral("REF-1"), refunded))).ok());
    // The sale has not been uploaded, so the refund that names its row is the only thing holding
    // it back.
    EXPECT_EQ(runTask(store.deleteUnsyncedInvoice(refunded)).value, 0);
    EXPECT_EQ(lines(refunded).size(), 1u);
    const auto refunds = runTask(RefundsDatabase::instance().getRefundsForSourceInvoiceDbId(refunded)).value;
    ASSERT_TRUE(refunds && refunds->size() == 1u);
    EXPECT_EQ(refunds->front().originalSaleRef, QStringLiteral("INV-1"));

    // The refund has to go first; after that the same call that gave 0 above deletes the sale.
    ASSERT_EQ(runTask(RefundsDatabase::instance().deleteUnsyncedRefund(*refunds->front().id)).value, 1);
    EXPECT_EQ(runTask(store.deleteUnsyncedInvoice(refunded)).value, 1);
}

TEST_F(InvoicesDatabaseTest, TheReportsBulkReadGivesTheRecordsOfTheOneByOneRead) {
    // This sale brings in references that lead nowhere (product 555, customer 42, unit 9), so both
    // reads have to treat a missing row alike.
    Invoice rich = sale("INV-1", {productLine(100), modifierLine(), productLine(101), productLine(555)});
    rich.taxId = 1;
    rich.visa_id = 1;
    rich.customerId = 42;                  // no such customer
    rich.invoiceDetails->at(2).unitId = 9; // no such unit
    create(rich);
    Invoice waiting = sale("INV-3");
    waiting.status = 0;
    create(waiting);
    create(sale("INV-4", {productLine(101, 7), productLine(100, 3)}));
    exec("INSERT INTO invoices (invoiceId, dailyInvoiceId, customerId, paymentMethodId, userId, invoiceDateTime, "
         "taxAmount, taxPercent, taxIncluded, PriceNoTax, total, status) VALUES "
         "('BARE', 1, 1, 1, 1, '2025-01-01 10:00:00', 0, 0, 0, 0, 1, 1)"); // a sale without lines

    // The paginated read does not filter by status, so the test keeps status 1 itself, which drops
    // INV-3. The four invoices fit on one page of twenty, so offset 0 reaches them all.
    const auto bulk = runTask(store.getAllInvoicesConfirm());
    const auto oneByOne = runTask(store.getAllInvoicesPaginated(std::nullopt, 0));
    ASSERT_TRUE(bulk.ok() && oneByOne.ok()) << bulk.error.value_or("") << oneByOne.error.value_or("");
    std::vector<Invoice> completed;
    for (const Invoice &invoice : *oneByOne.value)
        if (invoice.status == 1)
            completed.push_back(invoice);
    // Without this check two empty lists would also pass as equal.
    ASSERT_EQ(completed.size(), 3u);
    EXPECT_EQ(*bulk.value, completed);
}

TEST_F(InvoicesDatabaseTest, AHydratedReadCarriesLinesProductsCategoriesPrintersAndHeaderLookups) {
    Invoice invoice = sale("INV-1", {productLine(100), modifierLine(), productLine(101), productLine(555)});
    invoice.taxId = 1;
    invoice.visa_id = 1;
    invoice.customerId = 42;                  // no such customer
    // Index 2 is product 101 in the order given here. Product lines are stored first, so the same
    // line is read back as details[1], and the modifier as details[3].
    invoice.invoiceDetails->at(2).unitId = 9; // no such unit
    create(invoice);

    auto page = runTask(store.getAllInvoicesPaginated(std::nullopt, 0));
    ASSERT_TRUE(page.ok()) << page.error.value_or("");
    ASSERT_EQ(page.value->size(), 1u);
    const Invoice &read = page.value->front();
    ASSERT_TRUE(read.invoiceDetails);
    const auto &details = *read.invoiceDetails;
    ASSERT_EQ(details.size(), 4u);

    // The read follows the references on from the product: category 10 with its printer 1, then
    // its parent category 11 with its own printer 2.
    ASSERT_TRUE(details[0].product && details[0].product->category);
    const Category &category = *details[0].product->category;
    EXPECT_EQ(category.id, 10);
    ASSERT_TRUE(category.printer);
    EXPECT_EQ(category.printer->id, 1);
    ASSERT_TRUE(category.parent);
    EXPECT_EQ(category.parent->id, 11);
    ASSERT_TRUE(category.parent->printer);
    EXPECT_EQ(category.parent->printer->id, 2);
    ASSERT_TRUE(details[0].unit);
    EXPECT_EQ(details[0].unit->name, "Piece");

    // Product 101 names a category that is gone; product 555 is not in the catalogue at all.
    ASSERT_TRUE(details[1].product);
    EXPECT_FALSE(details[1].product->category);
    EXPECT_FALSE(details[1].unit);
    EXPECT_FALSE(details[2].product);
    EXPECT_EQ(details[2].productId, 555);
    EXPECT_EQ(details[3].parentId, details[0].id);

    ASSERT_TRUE(read.currency && read.user && read.tax && read.paymentMethod && read.visaType);
    EXPECT_EQ(read.visaType->name, "Mada");
    // Customer 42 has no row, so the field stays empty and the invoice is still read.
    EXPECT_FALSE(read.customer);

    // Other stores' jobs hydrate on their own connection with the same result.
    auto direct = runTask(ConfigDB::run([](SqliteConnection &db) {
        return InvoicesDatabase::hydrateInvoice(db, db.query("SELECT * FROM invoices").front());
    }));
    ASSERT_TRUE(direct.ok()) << direct.error.value_or("");
    // Whole records are compared, so a field filled in by only one of the two paths would show.
    EXPECT_EQ(*direct.value, read);
}

TEST_F(InvoicesDatabaseTest, PagesHoldTwentyNewestFirstAndFilterBySyncState) {
    for (int i = 1; i <= 45; ++i) {
        Invoice invoice = sale(QStringLiteral("INV-%1").arg(i), {productLine(100)});
        // Numbers divisible by 3 are synced, which makes 15 synced and 30 unsynced invoices.
        invoice.isSynced = i % 3 == 0 ? 1 : 0;
        create(invoice);
    }
    struct Case {
        std::optional<std::int64_t> isSynced;
        std::int64_t offset;
        std::size_t size;
        const char *first;
    };
    // No sync state means no filter. The offset counts rows, not pages, and counts them after
    // filtering: the newest 20 unsynced invoices run from INV-44 down to INV-16, so offset 20
    // starts at INV-14 and 10 are left.
    for (const Case &c : {Case{std::nullopt, 0, 20, "INV-45"}, Case{std::nullopt, 20, 20, "INV-25"},
                          Case{std::nullopt, 40, 5, "INV-5"}, Case{1, 0, 15, "INV-45"}, Case{0, 20, 10, "INV-14"}}) {
        auto page = runTask(store.getAllInvoicesPaginated(c.isSynced, c.offset));
        ASSERT_TRUE(page.ok());
        ASSERT_EQ(page.value->size(), c.size) << c.offset;
        EXPECT_EQ(page.value->front().invoiceId, c.first) << c.offset;
        for (const Invoice &invoice : *page.value) {
            if (c.isSynced) {
                EXPECT_EQ(invoice.isSynced, c.isSynced);
            }
        }
    }
}

TEST_F(InvoicesDatabaseTest, SearchMatchesNumberDateTotalAndCustomerTakingTheTextLiterally) {
    // A doubled quote stands for one quote inside an SQL string, so customer 6 is called x' % _
    // --y, a name made of characters that mean something in SQL or in LIKE.
    exec("INSERT INTO customers (_id, name) VALUES (5, 'Omar Haddad'), (6, 'x'' % _ --y');");
    Invoice ten = sale("INV-100", {productLine(100)});
    Invoice named = sale("INV-200", {productLine(100)});
    named.total = 12.5;
    named.customerId = 5;
    Invoice odd = sale("INV-300", {productLine(100)});
    odd.total = 3;
    odd.customerId = 6;
    odd.invoiceDateTime = QStringLiteral("2025-02-03 08:00:00");
    for (const Invoice &invoice : {ten, named, odd})
        create(invoice);

    struct Case {
        QString text;
        std::vector<QString> found;
    };
    // Totals are matched as text: INV-100 is found by "10.0" although its number has no dot. Upper
    // and lower case are equal. As wildcards "%" and "_" would match every invoice, but taken
    // literally they occur only in the customer name of INV-300. Empty text filters nothing and
    // gives all three, newest first.
    for (const Case &c :
         {Case{QStringLiteral("10.0"), {QStringLiteral("INV-100")}},
          Case{QStringLiteral("inv-2"), {QStringLiteral("INV-200")}},
          Case{QStringLiteral("HADDAD"), {QStringLiteral("INV-200")}},
          Case{QStringLiteral("2025-02"), {QStringLiteral("INV-300")}},
          Case{QStringLiteral("' % _ --"), {QStringLiteral("INV-300")}},
          Case{QStringLiteral("%"), {QStringLiteral("INV-300")}},
          Case{QStringLiteral("_"), {QStringLiteral("INV-300")}},
          Case{QStringLiteral("'; DROP TABLE invoices; --"), {}},
          Case{QString(), {QStringLiteral("INV-300"), QStringLiteral("INV-200"), QStringLiteral("INV-100")}}}) {
        auto found = runTask(store.searchAllInvoices(c.text));
        ASSERT_TRUE(found.ok()) << found.error.value_or("");
        EXPECT_EQ(numbers(*found.value), c.found) << c.text.toStdString();
    }
    // The three invoices are still there, so the text with DROP TABLE was searched for and not
    // run.
    EXPECT_EQ(count("invoices"), 3);
    auto hydrated = runTask(store.searchAllInvoices(QStringLiteral("omar")));
    ASSERT_EQ(hydrated.value->size(), 1u);
    // A search gives full records with customer and lines, not bare headers.
    ASSERT_TRUE(hydrated.value->front().customer);
    EXPECT_EQ(hydrated.value->front().invoiceDetails->size(), 1u);
}

TEST_F(InvoicesDatabaseTest, SearchFindsCustomersAmongMoreThanOneQueryListOfIds) {
    std::string sql = "BEGIN;";
    // Starts at 2 because the schema already holds customer 1, and adds 1199 customers with one
    // invoice each. The transaction around them spares SQLite a commit for every insert.
    for (int i = 2; i <= 1200; ++i) {
        const std::string n = std::to_string(i);
        sql += "INSERT INTO customers (_id, name) VALUES (" + n + ", 'Customer " + n +
               "');"
               "INSERT INTO invoices (invoiceId, dailyInvoiceId, customerId, paymentMethodId, userId, "
               "invoiceDateTime, taxAmount, taxPercent, taxIncluded, PriceNoTax, total) VALUES ('N-" +
               n + "', 1, " + n + ", 1, 1, '2025-01-01 10:00:00', 0, 0, 0, 0, 1);";
    }
    exec(sql + "COMMIT;");
    // Customer 1199 is the last but one added, so a search that looked at the first ids alone
    // would miss it.
    auto found = runTask(store.searchAllInvoices(QStringLiteral("customer 1199")));
    ASSERT_TRUE(found.ok()) << found.error.value_or("");
    EXPECT_EQ(numbers(*found.value), (std::vector<QString>{"N-1199"}));
}

TEST_F(InvoicesDatabaseTest, PendingUploadTakesUnsentSalesAndCallInvoicesHoldingAPaymentOldestFirst) {
    // Three of these are due for upload: S-1 is completed and unsent, S-2 is an open call invoice
    // with an amount of 5 on it, and S-5 has no sync state. S-3 is open without any amount and S-4
    // is already synced, so both stay out.
    Invoice completed = sale("S-1", {productLine(100)});
    Invoice callWithCard = sale("S-2", {productLine(100)});
    callWithCard.status = 0;
    callWithCard.isCall = 1;
    callWithCard.spanAmount = 5;
    Invoice callWithoutAmounts = sale("S-3", {productLine(100)});
    callWithoutAmounts.status = 0;
    callWithoutAmounts.isCall = 1;
    Invoice uploaded = sale("S-4", {productLine(100)});
    uploaded.isSynced = 1;
    Invoice noSyncState = sale("S-5", {productLine(100), modifierLine()});
    noSyncState.isSynced.reset();
    for (const Invoice &invoice : {completed, callWithCard, callWithoutAmounts, uploaded, noSyncState})
        create(invoice);

    // The capture has to exist before the call whose log line is checked below.
    LogCapture log;
    auto pending = runTask(store.getAllSyncInvoices());
    ASSERT_TRUE(pending.ok()) << pending.error.value_or("");
    EXPECT_EQ(numbers(*pending.value), (std::vector<QString>{"S-1", "S-2", "S-5"}));
    // S-5 was saved without a sync state and comes back as 0, so it counts as unsent and does not
    // drop out of the queue.
    EXPECT_EQ(pending.value->back().isSynced, 0);
    EXPECT_EQ(pending.value->back().invoiceDetails->size(), 2u);
    EXPECT_FALSE(pending.value->back().invoiceDetails->front().product); // plain lines
    EXPECT_TRUE(log.contains(QStringLiteral("[TRSYNC] queue invoice-db count=3 | refs=S-1, S-2, S-5")));
    // The list, the count and the yes-or-no question must agree on what is pending, here and after
    // the marks below.
    EXPECT_EQ(runTask(store.getPendingUploadInvoicesCount()).value, 3);
    EXPECT_EQ(runTask(store.hasPendingUpload()).value, true);

    // S-3 and S-4 are not marked here and the queue still ends up empty, so neither of them was
    // part of it.
    for (const char *number : {"S-1", "S-2", "S-5"})
        EXPECT_EQ(runTask(store.editSynced(QString::fromLatin1(number))).value, 1);
    EXPECT_EQ(runTask(store.hasPendingUpload()).value, false);
    EXPECT_EQ(runTask(store.getPendingUploadInvoicesCount()).value, 0);
}

TEST_F(InvoicesDatabaseTest, SyncMarksAddressInvoicesByNumber) {
    create(sale("S-1", {productLine(100)}));
    // A failed upload stores its text but leaves the invoice unsynced; the successful mark further
    // down sets the state and clears the text.
    EXPECT_EQ(runTask(store.editSyncError(QStringLiteral("S-1"), QStringLiteral("refused: 422"))).value, 1);
    auto row = query("SELECT isSynced, syncError FROM invoices");
    EXPECT_EQ(row.front()["isSynced"], 0);
    EXPECT_EQ(row.front()["syncError"], "refused: 422");

    LogCapture log;
    EXPECT_EQ(runTask(store.editSynced(QStringLiteral("S-1"))).value, 1);
    row = query("SELECT isSynced, syncError FROM invoices");
    EXPECT_EQ(row.front()["isSynced"], 1);
    EXPECT_TRUE(row.front()["syncError"].is_null());
    EXPECT_TRUE(log.contains(QStringLiteral("[TRSYNC] marked invoice ref=S-1 rows=1")));
    // An unknown number matches no row and gives 0 instead of an error.
    EXPECT_EQ(runTask(store.editSynced(QStringLiteral("nope"))).value, 0);
    EXPECT_EQ(runTask(store.editSyncError(QStringLiteral("nope"), QStringLiteral("x"))).value, 0);
}

TEST_F(InvoicesDatabaseTest, ReadsOfSingleInvoicesAndAllHeaders) {
    const std::int64_t id = create(sale("INV-1", {productLine(100)}));
    auto read = runTask(store.readInvoice(id));
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value->invoiceId, "INV-1");
    // This read gives the header alone: the invoice has a line, but the list stays absent.
    EXPECT_FALSE(read.value->invoiceDetails);

    // A missing row id is an error, while a missing number below is a successful outcome holding
    // an empty optional. That is why the read by number unwraps two values, the task's and the
    // invoice's.
    auto missing = runTask(store.readInvoice(77));
    EXPECT_EQ(missing.error, "ID 77 not found");
    EXPECT_THROW(std::rethrow_exception(missing.exception), RowNotFoundError);

    EXPECT_EQ(runTask(store.readInvoiceByInvoiceId(QStringLiteral("INV-1"))).value->value().id, id);
    EXPECT_FALSE(runTask(store.readInvoiceByInvoiceId(QStringLiteral("INV-2"))).value->has_value());
    EXPECT_EQ(runTask(store.readAllInvoice()).value->size(), 1u);
}

TEST_F(InvoicesDatabaseTest, ConfirmedSalesAndWaitingCallInvoicesAreReadByStatus) {
    Invoice waiting = sale("C-1", {productLine(100), modifierLine()});
    waiting.status = 0;
    waiting.isCall = 1;
    // Also a call invoice, so only its status of 2 keeps it out of the waiting calls; status 0
    // keeps C-1 out of the confirmed sales.
    Invoice cancelled = sale("C-2", {productLine(100)});
    cancelled.status = 2;
    cancelled.isCall = 1;
    for (const Invoice &invoice :
         {sale("S-1", {productLine(100)}), waiting, cancelled, sale("S-2", {productLine(100)})})
        create(invoice);

    auto confirmed = runTask(store.getAllInvoicesConfirm());
    EXPECT_EQ(numbers(*confirmed.value), (std::vector<QString>{"S-2", "S-1"}));
    auto calls = runTask(store.getCallInvoices());
    ASSERT_EQ(numbers(*calls.value), (std::vector<QString>{"C-1"}));
    const auto &line = calls.value->front().invoiceDetails->front();
    ASSERT_TRUE(line.product);
    EXPECT_FALSE(line.product->category); // products and units only
    EXPECT_TRUE(line.unit);
}

TEST_F(InvoicesDatabaseTest, MaximumIdsDailyNumbersAndCouponCountsFollowTheLocalDate) {
    // Today is fixed at 2025-03-10, so the dated invoices below fall on the same side of midnight
    // whenever the test runs.
    ManualClock clock(QDateTime(QDate(2025, 3, 10), QTime(9, 30)));
    ScopedClock scoped(clock);
    // An empty table gives 0 for both maximums, not null or an error.
    EXPECT_EQ(runTask(store.getMaxId()).value, 0);
    EXPECT_EQ(runTask(store.getMaxDailyId(true)).value, 0);

    const auto dated = [](const char *number, std::int64_t daily, const char *when, std::int64_t status) {
        Invoice invoice = sale(QString::fromLatin1(number), {productLine(100)});
        invoice.dailyInvoiceId = daily;
        invoice.invoiceDateTime = QString::fromLatin1(when);
        invoice.status = status;
        invoice.couponCode = QStringLiteral("SAVE10");
        return invoice;
    };
    // Y-2 holds the last second of yesterday and T-1 the first of today, so a day boundary wrong
    // by one second would change the results.
    for (const Invoice &invoice : {dated("Y-1", 6, "2025-03-09 10:00:00", 1), dated("Y-2", 7, "2025-03-09 23:59:59", 1),
                                   dated("T-1", 1, "2025-03-10 00:00:00", 1), dated("T-2", 2, "2025-03-10 23:59:59", 1),
                                   dated("T-3", 3, "2025-03-10 12:00:00", 0)})
        create(invoice);

    EXPECT_EQ(runTask(store.getMaxId()).value, 5);
    // Today's daily numbers are 1, 2 and 3, and the waiting T-3 counts, which gives 3; over all
    // days the highest is 7. The coupon count is stricter: three of today's invoices carry SAVE10,
    // but T-3 has status 0, which leaves 2.
    EXPECT_EQ(runTask(store.getMaxDailyId(true)).value, 3);
    EXPECT_EQ(runTask(store.getMaxDailyId(false)).value, 7);
    EXPECT_EQ(runTask(store.countInvoicesByCouponCodeForToday(QStringLiteral("SAVE10"))).value, 2);
    EXPECT_EQ(runTask(store.countInvoicesByCouponCodeForToday(QStringLiteral("OTHER"))).value, 0);

    // A count that cannot be read is no count: the coupon check sees 0, not an error.
    exec("ALTER TABLE invoices RENAME TO invoices_gone");
    auto unreadable = runTask(store.countInvoicesByCouponCodeForToday(QStringLiteral("SAVE10")));
    ASSERT_TRUE(unreadable.ok()) << unreadable.error.value_or("");
    EXPECT_EQ(*unreadable.value, 0);
}

TEST_F(InvoicesDatabaseTest, UpdateRewritesTheHeaderOnly) {
    const std::int64_t id = create(sale("C-1", {productLine(100)}));
    runTask(store.editSyncError(QStringLiteral("C-1"), QStringLiteral("late")));
    auto read = runTask(store.readInvoice(id));
    // Only the status changes in this copy; the sync error read with the header must still be
    // stored after the update.
    Invoice cancelled = read.value->copyWith({.status = 2});
    EXPECT_EQ(runTask(store.update(cancelled)).value, 1);
    const auto row = query("SELECT status, syncError FROM invoices");
    EXPECT_EQ(row.front()["status"], 2);
    EXPECT_EQ(row.front()["syncError"], "late");
    // The record came from readInvoice and holds no lines. The update must not take that as a wish
    // to remove the stored one.
    EXPECT_EQ(lines(id).size(), 1u);
}

TEST_F(InvoicesDatabaseTest, UpdatesWithoutASyncStateKeepTheStoredOne) {
    const std::int64_t uploaded = create(sale("U-1", {productLine(100)}));
    const std::int64_t pending = create(sale("P-1", {productLine(100)}));
    runTask(store.editSynced(QStringLiteral("U-1")));
    // Both invoices get the same edits without a sync state, so the 1 and the 0 checked at the end
    // can only come from the stored rows.
    for (const std::int64_t id : {uploaded, pending}) {
        Invoice edited = *runTask(store.readInvoice(id)).value;
        edited.isSynced = std::nullopt;
        edited.invoiceDetails = std::vector<InvoiceDetails>{productLine(100)};
        // The header update is accepted for the uploaded sale too; only the edit that rewrites
        // lines tells the two apart.
        EXPECT_EQ(runTask(store.update(edited)).value, 1);
        const auto outcome = runTask(store.updateInvoiceWithDetails(edited));
        // The server keeps an uploaded sale as it was sent: its lines are not rewritten here.
        EXPECT_EQ(outcome.ok(), id == pending) << outcome.error.value_or("");
    }
    // An uploaded sale is not sent again, and a pending one stays in the queue.
    const auto rows = query("SELECT invoiceId, isSynced FROM invoices ORDER BY _id");
    EXPECT_EQ(rows[0]["isSynced"], 1);
    EXPECT_EQ(rows[1]["isSynced"], 0);
}

TEST_F(InvoicesDatabaseTest, CallInvoicesAreCountedByStatusFromTheStartToTheEndOfTheLastDay) {
    // isCall is 1 unless a case says otherwise; "not-a-call" and "completed" pass 0.
    const auto call = [](const char *number, const char *when, std::int64_t status, std::int64_t isCall = 1) {
        Invoice invoice = sale(QString::fromLatin1(number), {productLine(100)});
        invoice.invoiceDateTime = QString::fromLatin1(when);
        invoice.status = status;
        invoice.isCall = isCall;
        return invoice;
    };
    for (const Invoice &invoice :
         {call("before-start", "2025-03-10 08:59:59", 2), call("at-start", "2025-03-10 09:00:00", 2),
          call("last-second", "2025-03-11 23:59:59", 2), call("next-day", "2025-03-12 00:00:00", 2),
          call("not-a-call", "2025-03-10 12:00:00", 2, 0), call("waiting", "2025-03-11 12:00:00", 0),
          call("completed", "2025-03-11 12:00:00", 1, 0)})
        create(invoice);

    // The end's own time does not matter: its whole day counts.
    const QDateTime start(QDate(2025, 3, 10), QTime(9, 0));
    const QDateTime end(QDate(2025, 3, 11), QTime(10, 15));
    // For status 2, "at-start" and "last-second" count. "before-start" is one second early,
    // "next-day" one second late, and "not-a-call" is no call invoice.
    EXPECT_EQ(runTask(store.countCallInvoices(2, start, end)).value, 2);
    EXPECT_EQ(runTask(store.countCallInvoices(0, start, end)).value, 1);
    // The only invoice with status 1 is not a call, so the count is 0 although its date fits.
    EXPECT_EQ(runTask(store.countCallInvoices(1, start, end)).value, 0);

    // Unlike the coupon count, this one reports an unreadable table as an error and not as 0.
    exec("ALTER TABLE invoices RENAME TO invoices_gone");
    EXPECT_FALSE(runTask(store.countCallInvoices(2, start, end)).ok());
}

} // namespace
