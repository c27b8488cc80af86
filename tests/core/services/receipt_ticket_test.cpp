/*
 * Prints a sample receipt through PrintService to a local listener and decodes the ESC/POS bytes
 * back into pictures and text lines, so the checks look at what would appear on paper. The receipt
 * comes from the fixture, while the company data and the logo come from LocalStorage and the
 * printer from the stored table, so these must be in place before printReceipt() runs. The other
 * tests cover a missing printer and logos that cannot be loaded, including a download made through
 * a replaceable hook.
 */
#include "core/services/receipt_ticket.h"

#include "core/services/print_service.h"
#include "core/services/ticket_renderer.h"
#include "support/esc_pos_decoder.h"
#include "support/printer_listener.h"
#include "support/printing_test.h"
#include "support/test_artifacts.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QPainter>

using namespace tallyra;
using namespace tallyra::test;

namespace {

class ReceiptTicketTest : public PrintingTest {
protected:
    // Fills the customer, user, payment method and card type, so the ticket is built with these
    // optional parts present, in Arabic as well as Latin text.
    static Receipt receipt() {
        Receipt r;
        r.receiptId = QStringLiteral("RCP-3-1-7-4");
        r.amount = 1250.5;
        r.date = QStringLiteral("2025-03-01");
        r.note = QStringLiteral("دفعة من الحساب");
        Customer customer;
        customer.name = QStringLiteral("مؤسسة الريان");
        r.customer = customer;
        UserData user;
        user.firstname = QStringLiteral("خالد");
        r.user = user;
        PaymentMethod method;
        method.en_name = QStringLiteral("Card");
        r.paymentMethod = method;
        VisaType card;
        card.nameEn = QStringLiteral("mada");
        r.visaType = card;
        return r;
    }

    // A logo with a transparent background, as Base64.
    static QString transparentLogo() {
        QImage logo(90, 30, QImage::Format_ARGB32);
        // A new QImage holds undefined pixels, so it must be cleared before anything is drawn on
        // it.
        logo.fill(Qt::transparent);
        QPainter painter(&logo);
        painter.fillRect(QRect(30, 5, 30, 20), Qt::black);
        // Painting has to end before the image is saved.
        painter.end();
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        logo.save(&buffer, "PNG");
        return QString::fromLatin1(png.toBase64());
    }
};

TEST_F(ReceiptTicketTest, theReceiptPrintsOnTheDefaultPrinterWithItsAmountBox) {
    PrinterListener listener;
    // printReceipt() is given no printer, so the listener can only be reached through this stored
    // entry.
    storePrinter(printer(QStringLiteral("network"), listener.address(), 1));
    Setting setting;
    setting.companyName = QStringLiteral("مطعم النخيل");
    setting.taxNumber1 = QStringLiteral("300000000000003");
    setting.taxNumber2 = QString(); // an empty number: no registration line
    setting.logo = transparentLogo();
    setting.amountDigit = 2;
    LocalStorage::instance().setSettingsList(setting);

    const PrintResult result = valueOf(PrintService::printReceipt(receipt()));
    EXPECT_TRUE(result.printed) << result.error.toStdString();
    ASSERT_TRUE(listener.waitForJobs(1));
    const DecodedTicket ticket = decodeEscPos(listener.jobs().front());
    EXPECT_TRUE(ticket.saveTo(testArtifactPath(QStringLiteral("receipt_ticket.png"))));

    // The logo comes first, 450 dots wide; its transparent background prints white, the mark black.
    ASSERT_FALSE(ticket.rasters.empty());
    const QImage logo = ticket.rasters.front().image;
    EXPECT_EQ(logo.width(), 456); // 450 dots rounded up to whole bytes
    // The 90 x 30 logo is scaled by 5 to 450 x 150, so its black mark covers x 150 to 299 and y 25
    // to 124. Pixel (10, 10) lies in the transparent part and (225, 75) in the middle of the mark.
    EXPECT_EQ(qGray(logo.pixel(10, 10)), 255);
    EXPECT_EQ(qGray(logo.pixel(225, 75)), 0);
    // The amount box is the last picture: framed, 567 wide.
    const QImage box = ticket.rasters.back().image;
    // At half height, x = 3 falls on the left side of the frame and x = 10 just inside it.
    EXPECT_EQ(qGray(box.pixel(3, box.height() / 2)), 0);
    EXPECT_EQ(qGray(box.pixel(10, box.height() / 2)), 255);
    // Three rules of 47 underscores are the only plain text on the ticket; the rest of its visible
    // content arrives as raster pictures.
    EXPECT_EQ(ticket.textLines, std::vector<QByteArray>(3, QByteArray(47, '_')));
}

TEST_F(ReceiptTicketTest, withoutPrintersTheReceiptFailsWithNoPrinterConfigured) {
    // No printer has been stored in this test, and the missing printer is reported in the result
    // with this exact text.
    const PrintResult result = valueOf(PrintService::printReceipt(receipt()));
    EXPECT_FALSE(result.printed);
    EXPECT_EQ(result.error, QStringLiteral("No printer configured"));
}

TEST_F(ReceiptTicketTest, aLogoThatCannotBeUsedIsLeftOut) {
    // One logo has a data URL prefix and the other is bare text. Neither yields a picture, and the
    // answer is an empty optional, so a receipt can go on without a logo.
    EXPECT_FALSE(valueOf(PrintService::loadLogoImage(QStringLiteral("data:image/png;base64,iVBORw0KGgo="))));
    EXPECT_FALSE(valueOf(PrintService::loadLogoImage(QStringLiteral("bm90IGEgcGljdHVyZQ=="))));
    // A web logo goes through the download the wiring provides, with the 10 s limit.
    EXPECT_FALSE(valueOf(PrintService::loadLogoImage(QStringLiteral("https://shop.example/logo.png"))));
    // Starts from the hooks already installed and replaces one, so the others keep working.
    PrintServiceHooks hooks = PrintService::hooks();
    std::vector<std::pair<QUrl, std::chrono::milliseconds>> asked;
    // The outer lambda is an ordinary function that records the request and returns the task of an
    // inner coroutine. The inner one captures nothing and takes the Base64 text by value, so the
    // text lives in the coroutine's frame and stays valid after the temporary lambda object is
    // gone.
    hooks.fetchLogo = [&asked](QUrl url, std::chrono::milliseconds limit) -> QCoro::Task<std::optional<QByteArray>> {
        asked.emplace_back(url, limit);
        return [](QString base64) -> QCoro::Task<std::optional<QByteArray>> {
            co_return QByteArray::fromBase64(base64.toLatin1());
        }(transparentLogo());
    };
    setPrintHooks(hooks);
    const std::optional<QImage> logo =
        valueOf(PrintService::loadLogoImage(QStringLiteral("https://shop.example/logo.png")));
    ASSERT_TRUE(logo);
    // 90 x 30 enlarged to the 450-dot width keeps its proportions: 30 * 5 = 150.
    EXPECT_EQ(logo->size(), QSize(450, 150));
    // One load makes exactly one request, with no second try.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked.front().first, QUrl(QStringLiteral("https://shop.example/logo.png")));
    EXPECT_EQ(asked.front().second, std::chrono::seconds(10));
}

} // namespace
