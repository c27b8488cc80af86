/*
 * Builds the receipt voucher page as a real widget and checks the text of its labels and the
 * outcome of a press on its print button. A page test fills a Receipt, hands it to open(), which
 * waits until the page has its settings, and then looks labels up by object name. The company
 * lines come from LocalStorage, so settings have to be stored before the page is opened. The print
 * test uses press() to click and wait for the end of the job, then reads either the toast or the
 * bytes a local listener received. Date formatting is checked without a page.
 */
#include "presentation/pages/main/widgets/orders_table/receipts/generate_receipt_page.h"

#include "core/services/app_helpers.h"
#include "presentation/components/login_button.h"
#include "support/esc_pos_decoder.h"
#include "support/printer_listener.h"
#include "support/printing_test.h"
#include "support/ui_test.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;

namespace {

class GenerateReceiptPageTest : public ScreenTest<PrintingTest> {
protected:
    // Fills the optional parts the page has rows for: user, customer, payment method, card type
    // and note. The names sit in the nested objects, as the page shows names and not ids.
    static Receipt voucher() {
        Receipt receipt;
        receipt.receiptId = QStringLiteral("RCP-1-7-3");
        receipt.amount = 250.5;
        receipt.date = QStringLiteral("2025-03-01");
        receipt.note = QStringLiteral("دفعة من الحساب");
        receipt.paymentMethodId = 2;
        UserData user;
        user.firstname = QStringLiteral("سارة");
        receipt.user = user;
        Customer customer;
        customer.name = QStringLiteral("مؤسسة الريان");
        receipt.customer = customer;
        PaymentMethod method;
        method.name = QStringLiteral("شبكة");
        // Differs from the Arabic name so that a test can tell which of the two the page took; the
        // Arabic one is expected under both locales.
        method.en_name = QStringLiteral("Card");
        receipt.paymentMethod = method;
        VisaType card;
        card.name = QStringLiteral("مدى");
        receipt.visaType = card;
        return receipt;
    }

    // Uses EXPECT and not ASSERT, because gtest's ASSERT macros need a function that returns void.
    // After a timeout the page is therefore still returned.
    static std::unique_ptr<GenerateReceiptPage> open(Receipt receipt) {
        auto page = std::make_unique<GenerateReceiptPage>(std::move(receipt));
        EXPECT_TRUE(processEventsUntil([&page] { return page->hasSettings(); }));
        // The page is not shown here, so nothing else fits its height. The hint is taken after the
        // settings are in, when it can count the company lines too.
        page->resize(page->width(), page->sizeHint().height());
        return page;
    }

    static QString shown(QWidget &page, const char *name) {
        const auto *label = page.findChild<QLabel *>(QString::fromLatin1(name));
        return label ? label->text() : QStringLiteral("<none>");
    }

    // The lines come in the order of the child tree, so comparing the list checks their order as
    // well as their text.
    static QStringList companyLines(QWidget &page) {
        QStringList lines;
        for (const QLabel *line : page.findChildren<QLabel *>(QStringLiteral("receiptCompanyLine")))
            lines.append(line->text());
        return lines;
    }

    // Returns once the page reports the job as finished, which it also does when printing fails,
    // so a caller can read the toast or the tickets straight away.
    static void press(GenerateReceiptPage &page) {
        bool finished = false;
        QObject::connect(&page, &GenerateReceiptPage::printFinished, &page, [&finished] { finished = true; });
        QTest::mouseClick(page.printButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&finished] { return finished; }, 30s));
    }
};

TEST_F(GenerateReceiptPageTest, theVoucherDateShowsInLocalTimeOrAsStored) {
    // The expected text is derived through toLocalTime(), so the case holds in whatever zone the
    // tests run: at UTC+3, for example, noon becomes 15:00.
    const QDateTime utcNoon(QDate(2025, 3, 1), QTime(12, 0), Qt::UTC);
    struct Case {
        std::optional<QString> stored;
        QString shown;
    };
    // A bare date counts as midnight, and a stamp without a zone is taken as local time and loses
    // its seconds. Only the one ending in Z is converted. Text that is no date passes through
    // unchanged, while empty and null both give dashes.
    const std::vector<Case> cases = {
        {QStringLiteral("2025-03-01"), QStringLiteral("01/03/2025 00:00")},
        {QStringLiteral("2025-03-01 14:05:09"), QStringLiteral("01/03/2025 14:05")},
        {QStringLiteral("2025-03-01T12:00:00Z"), AppHelpers::formatDateTime(utcNoon.toLocalTime())},
        {QStringLiteral("first of March"), QStringLiteral("first of March")},
        {QString(), QStringLiteral("--")},
        {std::nullopt, QStringLiteral("--")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GenerateReceiptPage::formatDate(c.stored), c.shown) << c.stored.value_or("<none>").toStdString();
}

TEST_F(GenerateReceiptPageTest, showsTheVoucherWithTheCompanyLinesOnceTheSettingsAreRead) {
    // The first tax number has no label of its own and the second has one, which covers both ways
    // a tax line is built. The phone holds only blanks.
    Setting settings;
    settings.companyName = QStringLiteral("مطعم النخيل");
    settings.taxNumber1 = QStringLiteral("300000000000003");
    settings.taxLable2 = QStringLiteral("س.ت");
    settings.taxNumber2 = QStringLiteral("1010101010");
    settings.address = QStringLiteral("الرياض - حي العليا");
    settings.phone = QStringLiteral("  ");
    settings.branchName = QStringLiteral("الفرع الرئيسي");
    LocalStorage::instance().setSettingsList(settings);
    // The data is Arabic in both rounds, and so is the expected default tax label: switching the
    // locale to English must not change these lines.
    for (const char *locale : {"ar", "en"}) {
        useLocale(QString::fromLatin1(locale));
        auto page = open(voucher());
        EXPECT_EQ(companyLines(*page),
                  (QStringList{QStringLiteral("الرقم الضريبي: 300000000000003"), QStringLiteral("س.ت: 1010101010"),
                               QStringLiteral("الرياض - حي العليا"), QStringLiteral("الفرع الرئيسي")}))
            << "the default tax label, and no line for a blank phone";
        EXPECT_EQ(shown(*page, "receipt_id"), QStringLiteral("RCP-1-7-3"));
        EXPECT_EQ(shown(*page, "receipt_user"), QStringLiteral("سارة"));
        EXPECT_EQ(shown(*page, "receipt_customer"), QStringLiteral("مؤسسة الريان"));
        EXPECT_EQ(shown(*page, "receipt_paymentMethod"), QStringLiteral("شبكة"));
        EXPECT_EQ(shown(*page, "receipt_visa_type"), QStringLiteral("مدى"));
        EXPECT_EQ(shown(*page, "receipt_note"), QStringLiteral("دفعة من الحساب"));
        EXPECT_EQ(shown(*page, "receiptAmountValue"), AppHelpers::formatCurrency(250.5));
        saveScreenshot(*page, QStringLiteral("receipt_preview_%1").arg(QLatin1String(locale)));
    }
}

TEST_F(GenerateReceiptPageTest, missingValuesShowAsDashesAndOptionalRowsStayAway) {
    // The method has only its English name and the note only blanks, so both fallbacks are reached
    // by values that are present but of no use.
    Receipt bare;
    bare.paymentMethod = PaymentMethod();
    bare.paymentMethod->en_name = QStringLiteral("Cash");
    bare.note = QStringLiteral("   ");
    auto page = open(bare);
    // open() has already seen hasSettings() turn true, so an empty cache still ends the wait and
    // merely leaves the lines out.
    EXPECT_TRUE(companyLines(*page).isEmpty()) << "no settings cached";
    for (const char *name : {"receipt_id", "receipt_user", "receipt_customer", "receipt_receipt_date"})
        EXPECT_EQ(shown(*page, name), QStringLiteral("--")) << name;
    EXPECT_EQ(shown(*page, "receipt_paymentMethod"), QStringLiteral("Cash")) << "the English name when no other";
    EXPECT_EQ(shown(*page, "receipt_visa_type"), QStringLiteral("<none>"));
    EXPECT_EQ(shown(*page, "receipt_note"), QStringLiteral("<none>")) << "a blank note";
    // The amount was never set and shows as a formatted zero, not as dashes like the missing texts
    // above.
    EXPECT_EQ(shown(*page, "receiptAmountValue"), AppHelpers::formatCurrency(0.0));
}

TEST_F(GenerateReceiptPageTest, printSendsTheVoucherOrSaysWhyNot) {
    // No printer is stored yet. The same page is pressed again further down, so the second press
    // shows that the printer is looked up when printing and not kept from the opening.
    auto page = open(voucher());
    press(*page);
    EXPECT_EQ(toastText(*page), localized("print_error") + QStringLiteral(": No printer configured"));

    PrinterListener listener;
    storePrinter(printer(QStringLiteral("network"), listener.address(), 1));
    press(*page);
    EXPECT_EQ(listener.tickets().size(), 1u);
    // The voucher goes out as an image, so the check is for raster data; its pixels are not
    // compared.
    EXPECT_FALSE(decodeEscPos(listener.tickets().front()).rasters.empty());
}

} // namespace
