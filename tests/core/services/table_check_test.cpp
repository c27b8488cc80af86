/*
 * Checks how a table's open session becomes a complete check, with its own tax figures, a number,
 * and the units and user it prints with. The plain tests call TableCheck::complete with lines and
 * settings and compare the figures. The printing test goes through PrintService, which looks up
 * units and user in the register, and then decodes what the printer received.
 */
#include "core/services/table_check.h"

#include "core/services/print_service.h"
#include "support/esc_pos_decoder.h"
#include "support/printer_listener.h"
#include "support/printing_test.h"
#include "support/test_artifacts.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;

namespace {

// A parent makes the line a modifier of another line; its discount is then left out of the
// products discount.
InvoiceDetails line(double price, double quantity, double discount = 0, std::optional<std::int64_t> parent = {}) {
    InvoiceDetails detail;
    detail.price = price;
    detail.quantity = quantity;
    detail.discount = discount;
    detail.parentId = parent;
    return detail;
}

// The check's figures are the cart's for its lines, its invoice discount and the register's tax; the subtotal,
// tax and total the session carried are not read.
TEST(TableCheckTest, figuresAreTheCartsForTheLinesAndTheTaxRate) {
    struct Case {
        const char *name;
        std::vector<InvoiceDetails> lines;
        // What the session carried, followed by the register's rate and tax mode. The last five
        // fields are the expected figures.
        std::optional<double> total, priceNoTax, taxAmount, productsDiscount, invoiceDiscount;
        std::optional<double> settingsRate;
        bool taxIncluded;
        double net, tax, gross, products, invoice;
    };
    const double fifteenIncluded = 100.0 / 115.0;
    // The net is the sum of the lines before any discount, while tax and total come after the
    // discounts. With 50 at 15 percent included, 5 off the line and 2 off the check, the net is 50
    // / 1.15 = 43.48, the total 43 and the tax 43 / 1.15 x 0.15 = 5.61. With tax added, 100 less
    // 10 is taxed 13.50 and comes to 103.50. An amount off is cut to what is left to pay: 25 on a
    // check of 20 becomes 20, and the total is 0, not negative.
    const std::vector<Case> cases = {
        {"prices include tax", {line(115, 1)}, 115, 115, 0, {}, {}, 15, true, 100, 15, 115, 0, 0},
        {"tax added to prices", {line(115, 1)}, 115, 115, 0, {}, {}, 15, false, 115, 17.25, 132.25, 0, 0},
        {"the session's own figures", {line(115, 1)}, 115, 100, 0, {}, {}, 15, true, 100, 15, 115, 0, 0},
        {"discounts of main lines only",
         {line(10, 1, 2), line(10, 1, 3), line(1, 1, 1, -1)},
         21,
         21,
         0,
         0,
         {},
         {},
         false,
         21,
         0,
         16,
         5,
         0},
        {"a session whose tax and total say otherwise",
         {line(50, 1, 5)},
         45,
         43.01,
         6,
         5,
         2,
         15,
         true,
         50 * fifteenIncluded,
         43 * fifteenIncluded * 0.15,
         43,
         5,
         2},
        {"an amount off a check whose tax is added",
         {line(100, 1)},
         100,
         100,
         0,
         0,
         10,
         15,
         false,
         100,
         13.5,
         103.5,
         0,
         10},
        {"an amount off larger than the check",
         {line(20, 1)},
         20,
         20,
         0,
         0,
         25,
         15,
         true,
         20 * fifteenIncluded,
         0,
         0,
         0,
         20},
        {"no rate anywhere", {line(20, 1)}, 20, 20, 0, {}, {}, {}, true, 20, 0, 20, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Invoice invoice;
        invoice.total = c.total;
        invoice.PriceNoTax = c.priceNoTax;
        invoice.taxAmount = c.taxAmount;
        invoice.productsDiscount = c.productsDiscount;
        invoice.invoiceDiscount = c.invoiceDiscount;
        const Invoice done = TableCheck::complete(
            invoice, c.lines, {QStringLiteral("2025-03-01 20:00:00"), {}, c.settingsRate, c.taxIncluded});
        // The expected values are quotients such as 100 / 115, so they are compared within a small
        // margin.
        EXPECT_NEAR(*done.PriceNoTax, c.net, 1e-9);
        EXPECT_NEAR(*done.taxAmount, c.tax, 1e-9);
        EXPECT_NEAR(*done.total, c.gross, 1e-9);
        EXPECT_NEAR(*done.productsDiscount, c.products, 1e-9);
        // The discount may stay unset when the session had none, so a missing value is read as 0.
        EXPECT_NEAR(done.invoiceDiscount.value_or(0), c.invoice, 1e-9);
        // Without a rate the percentage is set to 0 and not left empty.
        EXPECT_DOUBLE_EQ(*done.taxPercent, c.settingsRate.value_or(0));
        EXPECT_EQ(done.invoiceDateTime, QStringLiteral("2025-03-01 20:00:00"));
    }
    EXPECT_DOUBLE_EQ(TableCheck::roundCurrency(0.1 + 0.2), 0.3);
}

// The session id comes before the table id, and with neither the number is TABLE-0. A given number
// is kept.
TEST(TableCheckTest, aCheckWithoutNumberIsNamedAfterItsSessionOrTable) {
    Invoice invoice;
    invoice.table_session_id = 42;
    invoice.tableId = 7;
    EXPECT_EQ(TableCheck::complete(invoice, {}, {}).invoiceId, QStringLiteral("TABLE-42"));
    invoice.table_session_id.reset();
    EXPECT_EQ(TableCheck::complete(invoice, {}, {}).invoiceId, QStringLiteral("TABLE-7"));
    invoice.tableId.reset();
    EXPECT_EQ(TableCheck::complete(invoice, {}, {}).invoiceId, QStringLiteral("TABLE-0"));
    // A number made of blanks counts as missing.
    invoice.invoiceId = QStringLiteral("  ");
    EXPECT_EQ(TableCheck::complete(invoice, {}, {}).invoiceId, QStringLiteral("TABLE-0"));
    invoice.invoiceId = QStringLiteral("5-1-7-9");
    EXPECT_EQ(TableCheck::complete(invoice, {}, {}).invoiceId, QStringLiteral("5-1-7-9"));
}

// Adds nothing to PrintingTest; it provides a suite name of its own, because gtest does not allow
// TEST and TEST_F in one suite.
class TableCheckPrintTest : public PrintingTest {};

TEST_F(TableCheckPrintTest, theSessionsCheckPrintsWithUnitsUserAndNumber) {
    PrinterListener listener;
    storePrinter(printer(QStringLiteral("network"), listener.address(), 1));
    sql("INSERT INTO units (_id, name) VALUES (3, 'كوب')");
    signIn(7, 1);
    Setting setting;
    setting.companyName = QStringLiteral("مقهى الشرفة");
    // Prices include the 15 percent, so of 2 x 11.50 = 23 the net is 20 and the tax 3. The session
    // below carries a tax of 0, which must not survive.
    setting.taxIncluded = 1;
    Tax tax;
    tax.percent = 15;
    setting.tax = tax;
    LocalStorage::instance().setSettingsList(setting);

    Invoice session;
    session.table_session_id = 42;
    session.tableId = 3;
    session.invoiceNote = QStringLiteral("طاولة 3");
    session.total = 23;
    session.PriceNoTax = 23;
    session.taxAmount = 0;
    InvoiceDetails coffee = line(11.5, 2);
    coffee.unitId = 3;
    // The product has to be created before its name can be set through the optional.
    coffee.product = Product();
    coffee.product->name = QStringLiteral("قهوة عربية");
    InvoiceDetails water = line(0, 1);
    water.unitId = 99; // no such unit: printed without one
    session.invoiceDetails = {coffee, water};

    // Completed once directly, to see the fields before they turn into a picture. The session
    // itself is left as it was and is what gets printed below.
    const Invoice completed = valueOf(PrintService::normalizeTableInvoice(session));
    EXPECT_EQ(completed.invoiceId, QStringLiteral("TABLE-42"));
    EXPECT_EQ(completed.userId, 7);
    EXPECT_EQ(completed.invoiceDetails->at(0).unit->name, QStringLiteral("كوب"));
    // An unknown unit leaves the field empty and does not stop the check.
    EXPECT_FALSE(completed.invoiceDetails->at(1).unit);
    EXPECT_DOUBLE_EQ(*completed.taxAmount, 3);

    const InvoicePrintResult result = valueOf(PrintService::printTableInvoice(session));
    EXPECT_TRUE(result.ticket.printed) << result.ticket.error.toStdString();
    ASSERT_TRUE(listener.waitForJobs(1));
    const DecodedTicket ticket = decodeEscPos(listener.jobs().front());
    EXPECT_TRUE(ticket.saveTo(testArtifactPath(QStringLiteral("table_check_ticket.png"))));
    // The ticket of a table check carries exactly one QR code.
    EXPECT_EQ(ticket.qrCodes.size(), 1u);
}

} // namespace
