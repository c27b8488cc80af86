/*
 * Opens the invoice preview, clicks its print buttons and checks what reached the local listeners
 * registered as the kitchen, bar and counter printers. The fixture first stores the catalogue, the
 * default printer and the settings. open() then builds the page and waits until it has read the
 * settings, and press() clicks and waits for printFinished, so a test can count tickets with no
 * further wait. The listeners write to one shared event list, which shows the order between
 * printers. Changes to settings, printers or categories come before open().
 */
#include "presentation/pages/main/widgets/order_detail/generate_check_page.h"

#include "core/services/kitchen_catalogue.h"
#include "core/services/ticket_renderer.h"
#include "presentation/components/login_button.h"
#include "support/esc_pos_decoder.h"
#include "support/printer_listener.h"
#include "support/ui_test.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include <algorithm>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;

namespace {

// The invoice preview over a restaurant's catalogue: kitchen and bar printers for the kitchen tickets and a
// counter printer, the default, for the customer's ticket.
class GenerateCheckPageTest : public ScreenTest<KitchenCatalogueTest> {
protected:
    // The listeners are fields, built before SetUp runs, so their addresses can go straight into
    // the stored printers.
    void SetUp() override {
        ScreenTest::SetUp();
        storeCatalogue(kitchen.address(), bar.address());
        storePrinter(printer(QStringLiteral("network"), counter.address(), 1));
        useSettings(1);
    }

    // Replaces the stored settings with a fresh Setting. A test that wants another split calls
    // this before open().
    static void useSettings(std::int64_t invoiceSplit) {
        Setting settings;
        settings.companyName = QStringLiteral("مطعم النخيل");
        settings.invoiceSplit = invoiceSplit;
        LocalStorage::instance().setSettingsList(settings);
    }

    // The tax lies inside the total, so 40 is what the customer pays and 5.22 is not added to it.
    // The total already has both discounts taken off. The burger goes to the kitchen printer and
    // the cola to the bar, so one sale reaches both.
    static Invoice sale() {
        Invoice invoice;
        invoice.invoiceId = QStringLiteral("1-1-7-15");
        invoice.dailyInvoiceId = 15;
        invoice.invoiceDateTime = QStringLiteral("2025-03-01 13:45:00");
        invoice.taxIncluded = 1;
        invoice.total = 40;
        invoice.taxAmount = 5.22;
        invoice.invoiceDiscount = 3;
        invoice.productsDiscount = 2;
        invoice.invoiceDetails = {mainLine(1, burger, 1), modifierLine(2, 1, 1), mainLine(3, cola, 2)};
        return invoice;
    }

    // The preview once its settings are read.
    static std::unique_ptr<GenerateCheckPage> open(Invoice invoice, bool afterSale) {
        // EXPECT and not ASSERT, because an ASSERT cannot be used in a function that returns a
        // value: after a timeout the page is still handed back and the test goes on.
        auto page = std::make_unique<GenerateCheckPage>(std::move(invoice), afterSale);
        page->resize(page->width(), 700);
        EXPECT_TRUE(processEventsUntil([&page] { return page->hasSettings(); }));
        return page;
    }

    // Presses "print" (or "print_kitchen") and waits for the print to end.
    static void press(GenerateCheckPage &page, LoginButton *button) {
        bool finished = false;
        QObject::connect(&page, &GenerateCheckPage::printFinished, &page, [&finished] { finished = true; });
        QTest::mouseClick(button, Qt::LeftButton);
        // A timeout here ends press() and not the calling test, whose ticket counts are then
        // checked anyway.
        ASSERT_TRUE(processEventsUntil([&finished] { return finished; }, 30s));
    }

    // Declared before the listeners because they keep its address: it is built first and destroyed
    // last.
    ListenerEvents events;
    PrinterListener kitchen{{.name = "kitchen"}, &events};
    PrinterListener bar{{.name = "bar"}, &events};
    PrinterListener counter{{.name = "counter"}, &events};
};

TEST_F(GenerateCheckPageTest, afterASaleWithTheSplitOnPrintGivesTheTicketThenTheKitchenTickets) {
    auto page = open(sale(), /*afterSale=*/true);
    EXPECT_FALSE(page->kitchenButton()->isHidden()) << "the split is on";
    press(*page, page->printButton());
    EXPECT_EQ(counter.tickets().size(), 1u);
    EXPECT_EQ(kitchen.tickets().size(), 1u);
    EXPECT_EQ(bar.tickets().size(), 1u);
    const auto order = events.list();
    // Had the counter accepted nothing, find() would give end(), which is less than no other
    // position, so the comparison below fails as well.
    const auto ticket = std::find(order.begin(), order.end(), "counter accepted");
    const auto kitchenTicket = std::find(order.begin(), order.end(), "kitchen accepted");
    EXPECT_LT(ticket, kitchenTicket) << "the customer's ticket first";
    EXPECT_TRUE(toastText(*page).isEmpty());
}

TEST_F(GenerateCheckPageTest, openedFromAListPrintGivesTheTicketOnlyAndTheKitchenHasItsOwnButton) {
    auto page = open(sale(), /*afterSale=*/false);
    press(*page, page->printButton());
    EXPECT_EQ(counter.tickets().size(), 1u);
    EXPECT_EQ(kitchen.accepted() + bar.accepted(), 0) << "a reprint never repeats the kitchen tickets";

    press(*page, page->kitchenButton());
    EXPECT_EQ(kitchen.tickets().size(), 1u);
    EXPECT_EQ(bar.tickets().size(), 1u);
    // The listener's count runs on over both presses, so still 1 means that the kitchen button
    // printed no second customer's ticket.
    EXPECT_EQ(counter.tickets().size(), 1u);
}

TEST_F(GenerateCheckPageTest, withTheSplitOffThereIsNoKitchenPrintAtAll) {
    // The page opens after a sale as in the first test, so the split setting alone makes the
    // difference.
    useSettings(0);
    auto page = open(sale(), /*afterSale=*/true);
    EXPECT_TRUE(page->kitchenButton()->isHidden());
    press(*page, page->printButton());
    EXPECT_EQ(counter.tickets().size(), 1u);
    EXPECT_EQ(kitchen.accepted() + bar.accepted(), 0);
}

TEST_F(GenerateCheckPageTest, aPrinterThatIsDownIsReported) {
    // Points the default printer's row at a port taken from unusedPort(), so the print fails while
    // the counter listener itself keeps running.
    sql("UPDATE printers SET address = ? WHERE isDefault = 1",
        {QStringLiteral("127.0.0.1:%1").arg(PrinterListener::unusedPort()).toStdString()});
    auto page = open(sale(), /*afterSale=*/false);
    press(*page, page->printButton());
    const QString toast = toastText(*page);
    EXPECT_TRUE(toast.startsWith(localized("print_error") + QStringLiteral(": "))) << toast.toStdString();
    // The 2 is the length of ": ", so a longer toast means that some reason follows it.
    EXPECT_GT(toast.size(), localized("print_error").size() + 2) << "with the reason";

    // A kitchen ticket that can never print (its main category has no printer) is told too.
    sql("UPDATE categories SET printerId = NULL WHERE _id = 2");
    Invoice invoice = sale();
    // The cola is the only line, so the category that just lost its printer is the only one with
    // anything to print, and the toast has to name it.
    invoice.invoiceDetails = {mainLine(1, cola, 1)};
    // A second page, so that the toast read below belongs to this print and not to the failed one
    // above.
    auto kitchenless = open(invoice, /*afterSale=*/false);
    press(*kitchenless, kitchenless->kitchenButton());
    EXPECT_TRUE(toastText(*kitchenless).contains(QStringLiteral("البار"))) << toastText(*kitchenless).toStdString();
}

TEST_F(GenerateCheckPageTest, showsTheTicketAsTheCashierKnowsIt) {
    UserData user;
    user.id = 7;
    // The expected lines are the same under both locales: product names follow this setting of the
    // cashier and not the language of the screen.
    user.productLang = 1;
    ASSERT_TRUE(runTask(LocalStorage::instance().setUser(user)).ok());
    Invoice invoice = sale();
    invoice.customerName = QStringLiteral("أحمد");
    for (const char *locale : {"ar", "en"}) {
        useLocale(QString::fromLatin1(locale));
        auto page = open(invoice, /*afterSale=*/true);
        // open() waits for the settings only. The customer's name is filled in separately, so it
        // needs its own wait.
        ASSERT_TRUE(processEventsUntil(
            [&page] { return !page->findChild<QLabel *>(QStringLiteral("previewCustomer"))->text().isEmpty(); }));
        // The title is Arabic under both locales, and ltr() keeps the parts of the number in their
        // order inside the right-to-left text.
        EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("previewTitle"))->text(),
                  QStringLiteral(" فاتورة  #") + TicketRenderer::ltr(QStringLiteral("1-1-7-15")));
        EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("previewCustomer"))->text(), QStringLiteral("أحمد"));
        QStringList lines;
        // The line labels share one object name, so comparing the whole list checks their order
        // and number too.
        for (const QLabel *line : page->findChildren<QLabel *>(QStringLiteral("previewLine")))
            lines.append(line->text());
        // The modifier has no English name: its first one shows.
        EXPECT_EQ(lines, (QStringList{QStringLiteral("Beef burger x 1"), QStringLiteral("جبنة إضافية x 1"),
                                      QStringLiteral("Cola x 2")}));
        // Before the discounts: 40 + 3 + 2.
        EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("amount_total"))->text(), AppHelpers::formatCurrency(45.0));
        EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("amount_grand_total"))->text(),
                  AppHelpers::formatCurrency(40.0));
        // open() fixed the height at 700; the size hint gives the picture the height the content
        // asks for.
        page->resize(page->width(), page->sizeHint().height());
        saveScreenshot(*page, QStringLiteral("invoice_preview_%1").arg(QLatin1String(locale)));
    }
}

} // namespace
