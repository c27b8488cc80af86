/*
 * Prints invoices through the print service to a local listener that takes the place of a network
 * printer, then decodes the ESC/POS bytes into text lines, pictures, QR codes and cuts. storedSale
 * writes a sale to the database and reads it back, so the ticket is built from what was stored;
 * some tests hand such an invoice straight to InvoiceTicket::build and need no printer. Names and
 * settings come from the rows and the cached setting made in SetUp, and a changed setting has to
 * be cached again before printing. Arabic text is printed as pictures, so it is checked by
 * comparing or counting images.
 */
#include "core/services/invoice_ticket.h"

#include "DB/invoices_database.h"
#include "core/services/print_service.h"
#include "core/services/ticket_renderer.h"
#include "core/utils/esc_pos_encoder.h"
#include "support/esc_pos_decoder.h"
#include "support/printer_listener.h"
#include "support/printing_test.h"
#include "support/test_artifacts.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;

namespace {

class InvoiceTicketTest : public PrintingTest {
protected:
    void SetUp() override {
        PrintingTest::SetUp();
        // The ids of these rows are the ones storedSale refers to: unit 1, products 100 to 102,
        // user 7 and invoice type 1. Changing one here without the other would leave names missing
        // on the ticket.
        sql("INSERT INTO units (_id, name, nameEn) VALUES (1, 'حبة', 'Piece')");
        sql("INSERT INTO products (_id, name, nameEn, categoryId) VALUES (100, 'برجر لحم', 'Beef burger', 1), "
            "(101, 'جبنة إضافية', 'Extra cheese', 1), (102, 'عصير برتقال', 'Orange juice', 1)");
        sql("INSERT INTO users (_id, firstname, lastname, username) VALUES (7, 'خالد', 'العتيبي', 'khalid')");
        sql("INSERT INTO invoiceTypes (_id, name, en_name, active) VALUES (1, 'سفري', 'Takeaway', 1)");
        Setting setting;
        setting.companyName = QStringLiteral("مطعم النخيل");
        setting.taxNumber1 = QStringLiteral("300000000000003");
        setting.taxNumber2 = QStringLiteral("1010101010");
        setting.address = QStringLiteral("الرياض - حي العليا");
        setting.phone = QStringLiteral("0500000000");
        setting.amountDigit = 2;
        Tax tax;
        tax.name = QStringLiteral("ضريبة القيمة المضافة");
        tax.percent = 15;
        setting.tax = tax;
        cache(setting);
    }

    // Replaces the whole setting, so a test that changes a few fields starts from a copy of the
    // current one.
    static void cache(const Setting &setting) { LocalStorage::instance().setSettingsList(setting); }

    // The parent is either the row id of another line or -1 for the line just before; without a
    // parent the line is a product of its own.
    static InvoiceDetails line(std::int64_t product, double price, double quantity,
                               std::optional<std::int64_t> parent = std::nullopt) {
        InvoiceDetails detail;
        detail.productId = product;
        detail.variationId = product * 10;
        detail.unitId = 1;
        detail.price = price;
        detail.quantity = quantity;
        detail.parentId = parent;
        return detail;
    }

    // A sale stored as the checkout stores it and read back with its products and units.
    static Invoice storedSale() {
        Invoice invoice;
        invoice.invoiceId = QStringLiteral("1-2-7-15");
        invoice.dailyInvoiceId = 15;
        invoice.customerId = 1;
        invoice.paymentMethodId = 1;
        invoice.userId = 7;
        invoice.currencyId = 1;
        invoice.invoiceDateTime = QStringLiteral("2025-03-01 14:05:09");
        invoice.typeOfServiceId = 1;
        // The amounts belong together: 40 plus 15 percent is 46, and 50 paid leaves 4 to give
        // back. The total and the tax are the values expected in the QR code.
        invoice.PriceNoTax = 40;
        invoice.taxAmount = 6;
        invoice.taxPercent = 15;
        invoice.total = 46;
        invoice.paidAmount = 50;
        invoice.remainAmount = 4;
        invoice.status = 1;
        invoice.isCall = 0;
        invoice.isSynced = 0;
        // Two burgers at 20 make 40, and 5 percent of that is the discount of 2.
        InvoiceDetails burger = line(100, 20, 2);
        burger.discount = 2;
        burger.discountType = 1;
        burger.discountPercent = 5;
        burger.note = QStringLiteral("بدون بصل");
        // The cheese has no row id to name yet, so it points to the burger before it with -1;
        // saving replaces that with the burger's row id.
        invoice.invoiceDetails = {burger, line(101, 3, 2, -1), line(102, 8, 1)};
        invoice.productsDiscount = 2;
        // EXPECT is used because ASSERT cannot leave a function that returns a value. If nothing
        // was stored, the unsaved invoice is returned, so the caller does not read the front of an
        // empty list.
        EXPECT_TRUE(runTask(InvoicesDatabase::instance().createAllInvoice(invoice)).ok());
        const std::vector<Invoice> stored = valueOf(InvoicesDatabase::instance().getAllInvoicesConfirm());
        EXPECT_EQ(stored.size(), 1u);
        return stored.empty() ? invoice : stored.front();
    }

    // A print that fails still completes its task and carries the reason in the result. The empty
    // result is a fallback for a task that threw or timed out, so that the checks after it can run
    // and fail.
    static InvoicePrintResult print(Invoice invoice, InvoicePrintOptions options = {}) {
        auto outcome = runTask(PrintService::printInvoice(std::move(invoice), options), 30s);
        EXPECT_TRUE(outcome.ok()) << "printInvoice must never throw or hang";
        return outcome.value.value_or(InvoicePrintResult{});
    }
};

TEST_F(InvoiceTicketTest, aStoredInvoicePrintsWithItsQrCodeAndCut) {
    PrinterListener listener;
    storePrinter(printer(QStringLiteral("network"), listener.address(), 1));
    const Invoice invoice = storedSale();

    const InvoicePrintResult result = print(invoice);
    EXPECT_TRUE(result.ticket.printed) << result.ticket.error.toStdString();
    EXPECT_FALSE(result.copy); // no copy printer set
    // The bytes arrive over a socket, so the job has to be waited for, and front() on an empty
    // list must not be reached.
    ASSERT_TRUE(listener.waitForJobs(1));
    const QByteArray stream = listener.jobs().front();

    // ESC t selects the printer's character table. It has to come before any text, as the bytes
    // after it are read by that table. The length is given because the command is binary data.
    EXPECT_TRUE(stream.startsWith(QByteArray("\x1b"
                                             "t",
                                             2) +
                                  char(EscPosEncoder::cp864CodeTable)));
    // The line feeds move the last printed lines past the cutter before GS V cuts; without them
    // the cut would go through the end of the ticket.
    EXPECT_TRUE(stream.endsWith(QByteArray(5, '\n') + QByteArray("\x1d"
                                                                 "V"
                                                                 "0",
                                                                 3)));
    const DecodedTicket ticket = decodeEscPos(stream);
    EXPECT_TRUE(ticket.saveTo(testArtifactPath(QStringLiteral("invoice_ticket.png"))));
    EXPECT_EQ(ticket.cutRows.size(), 1u);
    // A picture wider than the paper could not be printed whole.
    for (const auto &raster : ticket.rasters)
        EXPECT_LE(raster.image.width(), EscPosEncoder::paperDots);

    ASSERT_EQ(ticket.qrCodes.size(), 1u);
    // The code holds Base64 of tag, length and value fields: seller name, tax number, time, total
    // and tax. The local time gets a Z without being shifted, and the amounts have one decimal
    // although the setting asks for two.
    const auto fields = readTlvFields(QByteArray::fromBase64(ticket.qrCodes.front()));
    const std::vector<std::pair<int, QByteArray>> expected = {{1, QStringLiteral("مطعم النخيل").toUtf8()},
                                                              {2, "300000000000003"},
                                                              {3, "2025-03-01T14:05:09Z"},
                                                              {4, "46.0"},
                                                              {5, "6.0"}};
    EXPECT_EQ(fields, expected);

    // The separators: the title between underscores, a hyphen line after each product, and after the totals.
    const auto &lines = ticket.textLines;
    // Compares whole lines of exactly the separator length, so a shorter run of the same character
    // is not counted.
    const auto count = [&](char c) {
        return std::count(lines.begin(), lines.end(), QByteArray(EscPosEncoder::separatorLength, c));
    };
    EXPECT_EQ(count('_'), 5);
    // The sale has three lines but two products, since the cheese prints under the burger without
    // a separator of its own.
    EXPECT_EQ(count('-'), 4); // two products, after the totals, after paid and remaining
}

TEST_F(InvoiceTicketTest, modifiersPrintUnderTheLineTheyNameOrFollow) {
    // Stored, the lines come back as [burger, juice, cheese naming the burger's row]: the cheese still prints.
    const Invoice stored = storedSale();
    ASSERT_EQ(stored.invoiceDetails->size(), 3u);
    // Shows that saving has turned -1 into the burger's row id, which the cases below depend on.
    ASSERT_EQ(stored.invoiceDetails->at(2).parentId, stored.invoiceDetails->at(0).id);
    // Header and totals are switched off so that what varies in the number of pictures comes from
    // the lines alone.
    const auto rastersOf = [](std::vector<InvoiceDetails> lines) {
        Invoice invoice;
        invoice.invoiceDetails = std::move(lines);
        InvoiceTicketContent content;
        content.invoice = invoice;
        content.options.showHeader = false;
        content.options.showTotalsWithQr = false;
        return decodeEscPos(InvoiceTicket::build(content)).rasters.size();
    };
    const std::vector<InvoiceDetails> lines = *stored.invoiceDetails;
    // The baseline is burger and juice. One picture more means that the modifier was printed once,
    // whichever product it is under.
    const std::size_t withoutModifier = rastersOf({lines[0], lines[1]});
    EXPECT_EQ(rastersOf(lines), withoutModifier + 1);

    InvoiceDetails stray = lines[2];
    stray.parentId = 999; // names no line: printed nowhere
    InvoiceDetails following = lines[2];
    following.parentId = -1; // the line before it: the juice
    EXPECT_EQ(rastersOf({lines[0], lines[1], stray}), withoutModifier);
    EXPECT_EQ(rastersOf({lines[0], lines[1], following}), withoutModifier + 1);
    // The same line with -1 now comes right after the burger and belongs to it: position decides
    // the parent, and the line prints once either way.
    EXPECT_EQ(rastersOf({lines[0], following, lines[1]}), withoutModifier + 1);
}

TEST_F(InvoiceTicketTest, theCopyPrintsOnTheCopyPrinterEvenWhenTheMainPrinterIsOff) {
    PrinterListener copyPrinter;
    // Nothing listens on this port, so the connection to the main printer is refused and its
    // ticket fails.
    storePrinter(
        printer(QStringLiteral("network"), QStringLiteral("127.0.0.1:%1").arg(PrinterListener::unusedPort()), 1));
    const Printer copy = storePrinter(printer(QStringLiteral("network"), copyPrinter.address()));
    Setting setting = *LocalStorage::instance().getSettingsList();
    // Naming a printer here is what asks for a copy. The copy has display switches of its own, so
    // it can leave out header, prices and totals whatever the main ticket shows.
    setting.copyPrinterId = copy.id;
    setting.copyShowHeader = 0;
    setting.copyShowPrices = 0;
    setting.copyShowTotalsWithQr = 0;
    cache(setting);

    const InvoicePrintResult result = print(storedSale());
    // The two outcomes are reported separately, so a failed main ticket neither stops the copy nor
    // hides that it was printed.
    EXPECT_FALSE(result.ticket.printed);
    ASSERT_TRUE(result.copy);
    EXPECT_TRUE(result.copy->printed) << result.copy->error.toStdString();
    ASSERT_TRUE(copyPrinter.waitForJobs(1));
    const DecodedTicket ticket = decodeEscPos(copyPrinter.jobs().front());
    EXPECT_TRUE(ticket.saveTo(testArtifactPath(QStringLiteral("invoice_copy_ticket.png"))));
    EXPECT_TRUE(ticket.qrCodes.empty());      // no totals and no QR code on this copy
    EXPECT_EQ(copyPrinter.jobs().size(), 1u); // the copy never asks for a further copy
}

TEST_F(InvoiceTicketTest, withoutPrintersNothingPrintsAndTheCallerIsTold) {
    // This listener is open but its address is never stored as a printer, so a connection to it
    // would mean that the service printed without being set up to.
    PrinterListener copyPrinter;
    const InvoicePrintResult result = print(storedSale());
    EXPECT_FALSE(result.ticket.printed);
    EXPECT_EQ(result.ticket.error, PrintService::noPrinterConfigured);
    // No copy was asked for, which is an empty result and not a failed one.
    EXPECT_FALSE(result.copy);
    EXPECT_EQ(copyPrinter.accepted(), 0);
}

TEST_F(InvoiceTicketTest, namesOfLinesCustomersAndCreators) {
    const std::optional<QString> name = QStringLiteral("برجر");
    const std::optional<QString> nameEn = QStringLiteral("Burger");
    const std::optional<QString> unit = QStringLiteral("حبة");
    // The number chooses the names: 3 joins both, 2 takes the English one and 1 the Arabic one.
    // The unit follows in brackets unless it is blank or the first argument is true.
    EXPECT_EQ(PrintService::invoiceLineProductName(false, name, nameEn, 3, unit),
              QStringLiteral("برجر - Burger (حبة)"));
    EXPECT_EQ(PrintService::invoiceLineProductName(true, name, nameEn, 3, unit), QStringLiteral("برجر - Burger"));
    EXPECT_EQ(PrintService::invoiceLineProductName(false, name, nameEn, 2, QStringLiteral("  ")),
              QStringLiteral("Burger"));
    // The prefix goes in front with its spaces kept, unlike the unit and customer names, whose
    // outer blanks do not print.
    EXPECT_EQ(PrintService::invoiceLineProductName(false, name, std::nullopt, 1, unit, QStringLiteral("  • ")),
              QStringLiteral("  • برجر (حبة)"));

    sql("INSERT INTO customers (_id, name) VALUES (5, '  شركة الأفق  ')");
    Invoice invoice;
    // Without a customer the ticket names a cash customer, and an id whose row is missing gets the
    // same text instead of an error.
    EXPECT_EQ(valueOf(PrintService::invoiceCustomerDisplayName(invoice)), QStringLiteral("عميل نقدي"));
    invoice.customerId = 5;
    EXPECT_EQ(valueOf(PrintService::invoiceCustomerDisplayName(invoice)), QStringLiteral("شركة الأفق"));
    invoice.customerId = 6; // no such row
    EXPECT_EQ(valueOf(PrintService::invoiceCustomerDisplayName(invoice)), QStringLiteral("عميل نقدي"));
    // A name carried by the invoice itself is used, trimmed, even though id 6 has no row.
    invoice.customerName = QStringLiteral(" سارة ");
    EXPECT_EQ(valueOf(PrintService::invoiceCustomerDisplayName(invoice)), QStringLiteral("سارة"));

    EXPECT_EQ(valueOf(PrintService::invoiceCreatorDisplayName(invoice)), QString());
    invoice.userId = 7;
    EXPECT_EQ(valueOf(PrintService::invoiceCreatorDisplayName(invoice)), QStringLiteral("خالد العتيبي"));
    invoice.userId = 8;
    EXPECT_EQ(valueOf(PrintService::invoiceCreatorDisplayName(invoice)), QString());
    UserData user;
    user.username = QStringLiteral("cashier2");
    // The user attached to the invoice supplies the name although id 8 has no row, and the
    // username serves where first and last name are not set.
    invoice.user = user;
    EXPECT_EQ(valueOf(PrintService::invoiceCreatorDisplayName(invoice)), QStringLiteral("cashier2"));
}

TEST_F(InvoiceTicketTest, invoiceTypesAreReadOnceAndMissingOnesRemembered) {
    // Each id has to be asked for once before its row changes, because that first answer is the
    // one kept. An edited type therefore goes on printing under its old name while the cached
    // answer is in use.
    EXPECT_EQ(valueOf(PrintService::getInvoiceTypeById(1))->name, QStringLiteral("سفري"));
    sql("INSERT INTO invoiceTypes (_id, name, active) VALUES (2, 'محلي', 0)");
    EXPECT_EQ(valueOf(PrintService::getInvoiceTypeById(2))->name, QStringLiteral("محلي")); // inactive: read by id
    EXPECT_FALSE(valueOf(PrintService::getInvoiceTypeById(3)));
    // Later rows are not seen: every answer comes from the cache, the missing id included.
    sql("INSERT INTO invoiceTypes (_id, name, active) VALUES (3, 'توصيل', 1)");
    sql("UPDATE invoiceTypes SET name = 'تغير' WHERE _id = 1");
    EXPECT_FALSE(valueOf(PrintService::getInvoiceTypeById(3)));
    EXPECT_EQ(valueOf(PrintService::getInvoiceTypeById(1))->name, QStringLiteral("سفري"));
    // Without an id there is nothing to look up, and the answer is empty like that for a missing
    // row.
    EXPECT_FALSE(valueOf(PrintService::getInvoiceTypeById(std::nullopt)));
}

// The ways a document took money, as its ticket names them: a document that records no cash or card amount by its
// method alone; the ways that took nothing left out; what a credit sale left owed as its credit part.
TEST_F(InvoiceTicketTest, thePaymentNamesEachWayTheDocumentTookMoney) {
    struct Case {
        const char *name;
        std::optional<std::int64_t> method;
        std::optional<double> cash;
        std::optional<double> card;
        std::vector<PaymentWay> ways;
    };
    // Methods 1, 2 and 3 are cash, card and credit, and each expected pair is a method with its
    // amount. An amount of 0 names the way alone, as in the credit sale with nothing paid, which
    // does not show the whole 46 as owed.
    const Case cases[] = {
        {"nothing recorded: the method", 2, std::nullopt, std::nullopt, {{2, 0}}},
        {"nothing recorded, no method", std::nullopt, 0, 0, {}},
        {"cash with change", 1, 50, 0, {{1, 50}}},
        {"all by card, cash chosen", 1, 0, 46, {{2, 46}}},
        {"split", 1, 20, 26, {{1, 20}, {2, 26}}},
        {"credit, part paid", 3, 6, 0, {{1, 6}, {3, 40}}},
        {"credit, nothing paid", 3, 0, 0, {{3, 0}}},
        {"credit paid in full", 3, 40, 6, {{1, 40}, {2, 6}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Invoice invoice;
        // The same total serves all cases: 6 paid on credit leaves 46 - 6 = 40 as the credit part,
        // and 40 + 6 leaves none. Cash with change stays at the 50 handed over.
        invoice.total = 46;
        invoice.paymentMethodId = c.method;
        invoice.cashAmount = c.cash;
        invoice.spanAmount = c.card;
        EXPECT_EQ(InvoiceTicket::paymentWays(invoice), c.ways);
    }

    // On paper: the ways in Arabic with their amounts on a line of their own; without the totals, their names only.
    Invoice split = storedSale();
    split.cashAmount = 20;
    split.spanAmount = 26;
    InvoiceTicketContent content;
    content.invoice = split;
    content.invoiceTypeName = QStringLiteral("سفري");
    // The expected pictures are drawn by the renderer the ticket uses, with the same size
    // arguments, since the printed Arabic cannot be read back as text. A change of size in the
    // ticket has to be made here too.
    const QImage type = TicketRenderer::arabicTextToImage2Col(QStringLiteral("نوع الفاتورة : سفري"), QString(), 23, 23);
    // The amounts are wrapped as left-to-right runs, so that their digits keep their order and
    // place inside the right-to-left line.
    const QImage withAmounts = TicketRenderer::arabicTextToImage2Col(
        QStringLiteral("طريقة الدفع : نقدي ") + TicketRenderer::ltr(QStringLiteral("20")) + QStringLiteral(" + شبكة ") +
            TicketRenderer::ltr(QStringLiteral("26")),
        QString(), 23, 23);
    DecodedTicket ticket = decodeEscPos(InvoiceTicket::build(content));
    EXPECT_TRUE(printsPicture(ticket, type));
    EXPECT_TRUE(printsPicture(ticket, withAmounts));
    // The totals switch governs the payment amounts too, so a ticket without totals does not give
    // them away in this line.
    content.options.showTotalsWithQr = false;
    ticket = decodeEscPos(InvoiceTicket::build(content));
    EXPECT_TRUE(printsPicture(
        ticket, TicketRenderer::arabicTextToImage2Col(QStringLiteral("طريقة الدفع : نقدي + شبكة"), QString(), 23, 23)));
    // Finding the line without amounts is not enough; the one with amounts must also be gone.
    EXPECT_FALSE(printsPicture(ticket, withAmounts));
}

} // namespace
