/*
 * Checks how a typed host and port become one network printer, first as a plain function over a
 * table of inputs, then through the add-printer page in its dialog. The page tests share a fixture
 * that opens the page over a window, switches it to network when needed, and reads or clicks the
 * lines it lists. What was saved is judged from the printers table, not from the page. Results
 * that arrive through the event loop are awaited before the next step looks at them.
 */
#include "presentation/pages/main/widgets/printers/print_page.h"

#include "DB/printers_database.h"
#include "presentation/components/app_alerts.h"
#include "presentation/components/custom_text_field.h"
#include "presentation/pages/main/widgets/printers/print_page_notifier.h"
#include "support/printer_listener.h"
#include "support/printing_test.h"
#include "support/ui_test.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <sys/stat.h>

using namespace tallyra;
using namespace tallyra::test;

namespace {

TEST(PrintPageNotifierTest, theTypedHostAndPortNameOnePrinter) {
    struct Case {
        const char *host;
        const char *port;
        // An empty optional marks input that has to give no printer.
        std::optional<QString> printer; // device name and address
    };
    const std::vector<Case> cases = {
        {"192.168.1.50", "9100", QStringLiteral("192.168.1.50")},
        {" 192.168.1.50 ", "9101", QStringLiteral("192.168.1.50:9101")},
        {"printer.local", "1", QStringLiteral("printer.local:1")},
        {"", "9100", std::nullopt},
        {"192.168.1.50", "0", std::nullopt},
        {"192.168.1.50", "70000", std::nullopt},
        {"192.168.1.50", "abc", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.host) + " / " + c.port);
        const auto printer =
            PrintPageNotifier::typedNetworkPrinter(QString::fromLatin1(c.host), QString::fromLatin1(c.port));
        // Ends the test on a mismatch, because the checks below read through both optionals.
        ASSERT_EQ(printer.has_value(), c.printer.has_value());
        if (!printer)
            continue;
        EXPECT_EQ(printer->deviceName, c.printer);
        EXPECT_EQ(printer->address, c.printer);
        EXPECT_EQ(printer->kind, PrinterKind::network);
        EXPECT_FALSE(printer->vendorId || printer->productId);
    }
}

// The add-printer page in its dialog over a window, on a fresh database.
class PrintPageTest : public ScreenTest<PrintingTest> {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        window.resize(1000, 700);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Leaves the new page and its dialog in guarded pointers that turn null when Qt deletes them,
    // which is how the tests see the dialog close. A second call overwrites both, so wait for the
    // first dialog to go before opening again.
    PrintPage &open() {
        page = new PrintPage;
        dialog = AppAlerts::showAlertDialog(page, &window);
        return *page;
    }

    QStringList lineNames() const {
        QStringList names;
        for (QWidget *line : page->deviceLines())
            names.append(line->findChild<QLabel *>(QStringLiteral("printerLineName"))->text());
        return names;
    }
    // The line is fetched anew on each call, so no button is kept across a change of the list.
    // at() needs the line to exist: check or await the size of the list first.
    QPushButton *addButton(int line) const {
        return page->deviceLines().at(line)->findChild<QPushButton *>(QStringLiteral("addPrinterButton"));
    }
    // Item 0 of the chooser is USB and item 1 network. The switch counts as done once the address
    // field shows. A failed ASSERT in here leaves only this helper, not the test that called it.
    void chooseNetwork() {
        ASSERT_TRUE(chooseItem(*page->kindChooser(), 1));
        ASSERT_TRUE(processEventsUntil([this] { return page->ipField()->isVisibleTo(page); }));
    }
    static std::vector<Printer> stored() { return valueOf(PrintersDatabase::instance().readAllPrinter()); }

    // No USB printers unless a test makes the devices.
    UsbPrinterFolderScope usbDevices{tempPath(QStringLiteral("usb"))};
    QWidget window;
    QPointer<PrintPage> page;
    QPointer<QDialog> dialog;
};

TEST_F(PrintPageTest, usbListsThePrinterDevicesAndSavesTheChosenOne) {
    ASSERT_TRUE(QDir().mkpath(tempPath(QStringLiteral("usb"))));
    // Named pipes take the place of printer devices and are there before the page opens and scans.
    // lp1 is made before lp0, so the order expected below cannot come from the order of creation.
    for (const char *name : {"usb/lp1", "usb/lp0"})
        ASSERT_EQ(::mkfifo(QFile::encodeName(tempPath(QLatin1String(name))).constData(), 0600), 0);
    open();
    ASSERT_TRUE(processEventsUntil([this] { return page->deviceLines().size() == 2; }));
    EXPECT_EQ(lineNames(), (QStringList{tempPath(QStringLiteral("usb/lp0")), tempPath(QStringLiteral("usb/lp1"))}));
    EXPECT_FALSE(page->ipField()->isVisibleTo(page)) << "no address fields for USB";
    EXPECT_FALSE(addButton(0)->isEnabled());
    EXPECT_FALSE(addButton(1)->isEnabled());

    // A click on the line chooses it. The wait checks the size before it calls addButton(1), since
    // at(1) needs two lines and the list may change while events run.
    QTest::mouseClick(page->deviceLines().at(1), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([this] { return page->deviceLines().size() == 2 && addButton(1)->isEnabled(); }));
    EXPECT_FALSE(addButton(0)->isEnabled()) << "only the chosen line offers add_printer";
    QTest::mouseClick(addButton(1), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([this] { return dialog.isNull(); })) << "the dialog closes once saved";

    const std::vector<Printer> printers = stored();
    ASSERT_EQ(printers.size(), 1u);
    EXPECT_EQ(printers[0].deviceName, tempPath(QStringLiteral("usb/lp1")));
    EXPECT_EQ(printers[0].printerType, QStringLiteral("usb"));
    EXPECT_EQ(printers[0].status, 1);
    EXPECT_EQ(printers[0].isDefault, 0);
    // A USB printer is kept by its device path in deviceName alone; the network address and the
    // USB ids stay unset.
    EXPECT_FALSE(printers[0].address || printers[0].vendorId || printers[0].productId);
}

TEST_F(PrintPageTest, aScanThatFindsNothingOffersNothing) {
    open();
    // Finding nothing gives no change to wait for, so events run for 50 ms to let a wrong line
    // appear if there is one.
    processEventsFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(page->deviceLines().isEmpty());
}

// Each typed printer is a row of its own that prints on its own port.
TEST_F(PrintPageTest, twoTypedPrintersAreTwoRowsAndTheFirstPrintsOnItsPort) {
    // The listener's port goes into the first printer's name, while the second is typed with 9100
    // and is stored as the bare 127.0.0.2.
    PrinterListener listener;
    const QString port = QString::number(listener.port());
    for (const auto &[host, typedPort] : {std::pair{QStringLiteral("127.0.0.1"), port},
                                          std::pair{QStringLiteral("127.0.0.2"), QStringLiteral("9100")}}) {
        open();
        chooseNetwork();
        QTest::keyClicks(page->ipField()->field(), host);
        // The port field may already hold text; selecting it makes the typed digits replace it
        // instead of being added to it.
        page->portField()->field()->selectAll();
        QTest::keyClicks(page->portField()->field(), typedPort);
        ASSERT_EQ(page->deviceLines().size(), 1);
        QTest::mouseClick(addButton(0), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([this] { return dialog.isNull(); }));
    }
    const std::vector<Printer> printers = stored();
    ASSERT_EQ(printers.size(), 2u);
    EXPECT_EQ(printers[0].deviceName, QStringLiteral("127.0.0.1:") + port);
    EXPECT_EQ(printers[0].address, QStringLiteral("127.0.0.1:") + port);
    EXPECT_EQ(printers[1].address, QStringLiteral("127.0.0.2"));
    EXPECT_EQ(printers[1].printerType, QStringLiteral("network"));

    const PrintResult result = valueOf(PrintService::printTest(printers[0]));
    EXPECT_TRUE(result.printed) << result.error.toStdString();
    // The ticket reaching the listener shows that the port in the stored address was used, not
    // just the host.
    EXPECT_EQ(listener.tickets().size(), 1u);
}

TEST_F(PrintPageTest, theNetworkLineFollowsTheTypedAddressAndAnEmptyPortIs9100) {
    for (const char *locale : {"en", "ar"}) {
        useLocale(QString::fromLatin1(locale));
        open();
        chooseNetwork();
        EXPECT_TRUE(page->deviceLines().isEmpty()) << "no discovery: nothing until an address is typed";
        QTest::keyClicks(page->ipField()->field(), QStringLiteral("192.168.1.60"));
        page->portField()->field()->selectAll();
        // Backspace on the selection empties the field, and the state then has to say 9100, so the
        // line shows the bare host. The 9105 typed next has to stand alone, so that default must
        // not end up in the field in front of it.
        QTest::keyClick(page->portField()->field(), Qt::Key_Backspace);
        EXPECT_EQ(page->notifier().state().port, QStringLiteral("9100"));
        EXPECT_EQ(lineNames(), QStringList{QStringLiteral("192.168.1.60")});
        QTest::keyClicks(page->portField()->field(), QStringLiteral("9105"));
        EXPECT_EQ(lineNames(), QStringList{QStringLiteral("192.168.1.60:9105")});
        EXPECT_TRUE(addButton(0)->isEnabled());
        processEventsFor(std::chrono::milliseconds(50)); // the dialog grows to its new content
        saveScreenshot(*dialog->findChild<QWidget *>(QStringLiteral("dialogPanel")),
                       QStringLiteral("printer_discovery_%1").arg(QLatin1String(locale)));

        // Back to USB: the list and the choice start again.
        ASSERT_TRUE(chooseItem(*page->kindChooser(), 0));
        // Changing the kind drops the choice, so the typed address does not stay selected under
        // USB.
        EXPECT_FALSE(page->notifier().state().selected);
        dialog->reject();
        ASSERT_TRUE(processEventsUntil([this] { return dialog.isNull(); }));
    }
}

} // namespace
