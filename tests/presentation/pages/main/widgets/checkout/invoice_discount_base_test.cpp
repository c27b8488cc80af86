// An invoice percentage takes that share of what the customer would otherwise pay (the sale after its line
// discounts), in both tax modes, from the touch cart and the keyboard page alike: the discount dialog previews the
// amount the checkout then shows, stores and prints, and the cashier's limit holds for what is taken.
#include "presentation/pages/main/widgets/checkout/checkout_screen_test.h"

#include "core/services/app_helpers.h"
#include "core/services/ticket_renderer.h"
#include "core/storage/localization.h"
#include "presentation/pages/main/keyboard_pos_page.h"
#include "presentation/pages/main/widgets/right_side/cart_dialogs.h"
#include "support/esc_pos_decoder.h"
#include "support/test_artifacts.h"

#include <gtest/gtest.h>

#include <QLabel>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;

namespace {

using R = TicketRenderer;

// A cart line as the cases write it. `fixedDiscount` is an amount off the whole line, not off each
// piece: two breads at 7.50 with 1.50 off come to 13.50. Left empty, the line keeps the discount
// `lineOf` gives it.
struct SoldLine {
    std::int64_t productId;
    double price;
    double quantity;
    std::optional<double> fixedDiscount{};
};

// What is typed for one sale and what each stage must then show. The texts are compared exactly,
// currency and sign included, while `taken` and `storedTotal` are compared as numbers.
struct PercentCase {
    const char *name;
    bool taxIncluded;
    bool keyboard;
    std::vector<SoldLine> lines;
    QString typed;           // the percentage typed in the dialog
    const char *preview;     // the dialog's preview
    const char *discountRow; // the checkout's discount row: the lines' and the invoice's together
    const char *total;       // the checkout's total
    double taken;            // the invoice discount stored and printed
    double storedTotal;
};

// The amount taken is rounded to two places before it is subtracted: 7 % of 19.75 is 1.3825, so
// 1.38 goes off and 18.37 is left. The discount row adds the line's 1.50 to that, giving 2.88. The
// limit test picks the tax-added case by its index, 2, so a case inserted before it must move that
// index too.
const std::vector<PercentCase> percentCases = {
    // Water 6.25 and two breads at 7.50 with 1.50 off them: the customer would pay 19.75.
    {"tax included: 7 % of the 19.75 to pay",
     true,
     false,
     {{1, 6.25, 1}, {2, 7.50, 2, 1.50}},
     QStringLiteral("7"),
     "-SAR 1.38",
     "-SAR 2.88",
     "SAR 18.37",
     1.38,
     18.37},
    {"keyboard page, tax included: 10 % of the 92.60 to pay",
     true,
     true,
     {{1, 25, 2}, {2, 47.60, 1, 5}},
     QStringLiteral("10"),
     "-SAR 9.26",
     "-SAR 14.26",
     "SAR 83.34",
     9.26,
     83.34},
    // 35.62 net with 2 off a line: 33.62 and its tax, 38.66 to pay. A tenth of the net is a tenth of the whole.
    {"tax added: 10 % of the 38.66 to pay",
     false,
     false,
     {{1, 20.62, 1, 2}, {2, 15, 1}},
     QStringLiteral("10"),
     "-SAR 3.36",
     "-SAR 5.36",
     "SAR 34.80",
     3.36,
     34.799},
    // 1.235 kg at 7.99 is 9.86765, printed 9.87: the sale is the lines as they print.
    {"tax included, a weighed line: the preview is the checkout's row",
     true,
     false,
     {{1, 7.99, 1.235}, {2, 15, 1}},
     QStringLiteral("20"),
     "-SAR 4.97",
     "-SAR 4.97",
     "SAR 19.90",
     4.97,
     19.90},
};

class InvoiceDiscountBaseTest : public CheckoutScreenTest {
protected:
    // Builds the lines the same way for the touch cart and the keyboard page, so both entries sell
    // the same goods. Type 0 marks the discount as an amount.
    std::vector<BagProductData> cartOf(const std::vector<SoldLine> &sold) {
        std::vector<BagProductData> lines;
        for (const SoldLine &s : sold) {
            BagProductData line = lineOf(s.productId, s.price, s.quantity);
            if (s.fixedDiscount) {
                line.discount = *s.fixedDiscount;
                line.discountType = 0;
            }
            lines.push_back(std::move(line));
        }
        return lines;
    }
    // Replacing the window deletes the previous one together with the widgets parented to it, so
    // pointers taken from an earlier checkout must not be used after this call. The layout belongs
    // to the new window.
    void freshWindow() {
        window = std::make_unique<QWidget>();
        window->resize(1366, 768);
        new QVBoxLayout(window.get());
    }
    // The checkout of `sold`, entered from the touch cart or from the keyboard page's continue.
    OrderCalculate *checkoutFrom(const std::vector<SoldLine> &sold, bool keyboard) {
        freshWindow();
        if (!keyboard)
            return &checkoutOf(cartOf(sold));
        // The keyboard page is handed no cart, so the bag goes into storage, with its payment
        // already selected, before the page is created.
        BagData bag = LocalStorage::emptyBag();
        bag.bag_products = cartOf(sold);
        bag.selected_payment = payment(1);
        storage.setBags({bag});
        KeyboardPosPage &page = show(new KeyboardPosPage(container));
        settle();
        QTest::mouseClick(page.continueButton(), Qt::LeftButton);
        // A timeout is only recorded here, since gtest's ASSERT macros need a void function. The
        // cast then yields null, and the caller's check for null ends the test.
        EXPECT_TRUE(processEventsUntil([&page] { return page.checkoutScreen() != nullptr; }));
        return qobject_cast<OrderCalculate *>(page.checkoutScreen());
    }
    // Returns null if the dialog does not appear, so callers check before use. The static cast
    // checks nothing at run time: it relies on the object name alone.
    DiscountDialog *openDiscountDialog(OrderInformation &form) {
        click(&form, QStringLiteral("discountChip"));
        timers.advance(100ms);
        return static_cast<DiscountDialog *>(waitForDialog(QStringLiteral("DiscountDialog")));
    }
    // Type 0 is an amount, 1 a percentage. The type is chosen first so that the value is entered
    // under it, and the field is emptied so that the new digits are not appended to a value
    // already there.
    static void typeDiscount(DiscountDialog &dialog, int type, const QString &value) {
        QTest::mouseClick(dialog.typeButton(type), Qt::LeftButton);
        dialog.field()->selectAll();
        QTest::keyClick(dialog.field(), Qt::Key_Backspace);
        QTest::keyClicks(dialog.field(), value);
    }
    // Text left in the label does not count while the dialog reports no preview: the result is
    // then empty and matches none of the expected amounts.
    static QString previewText(const DiscountDialog &dialog) {
        auto *label = dialog.findChild<QLabel *>(QStringLiteral("discountPreviewValue"));
        return label && dialog.preview() ? label->text() : QString();
    }
    // Whether the ticket prints the totals row `label` with `amount`.
    static bool printsTotalsRow(const DecodedTicket &ticket, const QString &label, double amount) {
        // The row is looked for as a picture, not as text: label, amount format and font size must
        // all match what the ticket draws, so a change to the ticket's size 26 has to be made here
        // as well.
        return printsPicture(ticket, R::arabicTextToImage2ColWithSvg(label, R::ltr(AppHelpers::formatCurrency2(amount)),
                                                                     {.fontSize1 = 26, .fontSize2 = 26}));
    }
};

// Follows each sale from the dialog's preview through the checkout's texts and the stored invoice
// to the printed ticket, so that a different base or rounding at one stage shows up against the
// others.
TEST_F(InvoiceDiscountBaseTest, aPercentageTakesThatShareOfWhatTheCustomerWouldPayInBothTaxModes) {
    for (const PercentCase &c : percentCases) {
        // The keyboard case is looked at in both languages.
        for (const QString &locale :
             c.keyboard ? QStringList{QStringLiteral("en"), QStringLiteral("ar")} : QStringList{QStringLiteral("en")}) {
            SCOPED_TRACE(c.name + (" " + locale.toStdString()));
            // Language and tax mode are set before the checkout is built, because each pass opens
            // a new one under its own settings.
            UiTest::useLocale(locale);
            useSettings(1, 0, [&](Setting &setting) { setting.taxIncluded = c.taxIncluded ? 1 : 0; });
            OrderCalculate *screen = checkoutFrom(c.lines, c.keyboard);
            ASSERT_NE(screen, nullptr);
            OrderInformation &form = *screen->form();

            DiscountDialog *dialog = openDiscountDialog(form);
            ASSERT_NE(dialog, nullptr);
            typeDiscount(*dialog, 1, c.typed);
            // The preview has to be read before applying, which closes the dialog.
            EXPECT_EQ(previewText(*dialog).toStdString(), c.preview);
            if (c.keyboard)
                UiTest::saveScreenshot(*window, QStringLiteral("invoice_percent_preview_keyboard_") + locale);
            QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
            ASSERT_TRUE(processEventsUntil([this] { return !openDialog(QStringLiteral("DiscountDialog")); }));
            settle();

            const PriceInfo &info = *screen->priceInfo();
            EXPECT_EQ(info.discountText().toStdString(), c.discountRow);
            EXPECT_EQ(info.grandTotalText().toStdString(), c.total);
            EXPECT_EQ(form.findChild<QLabel *>(QStringLiteral("invoiceDiscountValue"))->text(),
                      AppHelpers::formatNumber(c.typed.toDouble(), 2) + QLatin1Char('%'));
            if (c.keyboard)
                UiTest::saveScreenshot(*window, QStringLiteral("invoice_percent_checkout_keyboard_") + locale);

            // Tickets pile up over the passes, so the count before saving tells this sale's ticket
            // from the earlier ones, and exactly one more is expected.
            const std::size_t printed = counter.tickets().size();
            press(form.saveButton());
            ASSERT_TRUE(processEventsUntil([&] { return counter.tickets().size() == printed + 1; }, 30s));
            // The ticket's arrival does not show that saving has ended, so the invoice is read
            // only once the order is no longer loading.
            ASSERT_TRUE(processEventsUntil([this] { return !sale().state().isOrderLoading; }));
            const Json stored = run("SELECT * FROM invoices ORDER BY _id DESC LIMIT 1").front();
            EXPECT_NEAR(stored["invoiceDiscount"].get<double>(), c.taken, 1e-9);
            // The percentage is kept as typed, not worked back from the rounded amount: 1.38 of
            // 19.75 would give about 6.99, not 7.
            EXPECT_NEAR(stored["invoiceDiscountPercent"].get<double>(), c.typed.toDouble(), 1e-9);
            EXPECT_EQ(stored["invoiceDiscountType"].get<std::int64_t>(), 1);
            // The tolerance tells 34.799 from 34.80. With tax added, 33.62 less 3.36 is 30.26, and
            // with 15 % tax 34.799: the stored total keeps the third decimal that the screen
            // rounds away.
            EXPECT_NEAR(stored["total"].get<double>(), c.storedTotal, 1e-9);

            const DecodedTicket ticket = decodeEscPos(counter.tickets().back());
            if (!c.taxIncluded) {
                EXPECT_TRUE(ticket.saveTo(testArtifactPath(QStringLiteral("invoice_percent_ticket_tax_added.png"))));
            }
            // The ticket's labels are expected in Arabic whichever language the screen is in, with
            // the percentage set left to right inside them.
            const QString percentText = R::ltr(AppHelpers::formatNumber(c.typed.toDouble(), 2) + QLatin1Char('%'));
            EXPECT_TRUE(printsTotalsRow(ticket, QStringLiteral("خصم الفاتورة (") + percentText + QStringLiteral(") :"),
                                        c.taken))
                << "the ticket's invoice discount is the amount taken";
            EXPECT_TRUE(printsTotalsRow(ticket, QStringLiteral("الإجمالي :"), c.storedTotal));
        }
    }
    // A keyboard case ends in Arabic, so the language is put back whatever case comes last in the
    // table.
    UiTest::useLocale(QStringLiteral("en"));
}

// With tax added the base is the sale after its line discounts, net as the discount is taken: 33.62. A cashier
// limited to 10 % may take 3.36 off it, not 3.40, which takes 3.91 off the 38.66 to pay.
TEST_F(InvoiceDiscountBaseTest, theCashiersLimitHoldsForWhatIsTakenWithTaxAdded) {
    // The rights are loaded before the first checkout opens, so every dialog below works under the
    // same limit.
    Permission limited;
    limited.canDiscountInvoice = 1;
    limited.allowedDiscountPercent = 10;
    loadRights(limited);
    useSettings(1, 0, [](Setting &setting) { setting.taxIncluded = 0; });
    // This loop checks only the refusal, in each language. English comes last, and the cases after
    // it, with their expected message, run in that language.
    for (const QString &locale : {QStringLiteral("ar"), QStringLiteral("en")}) {
        UiTest::useLocale(locale);
        OrderCalculate *screen = checkoutFrom(percentCases[2].lines, false);
        ASSERT_NE(screen, nullptr);
        DiscountDialog *dialog = openDiscountDialog(*screen->form());
        ASSERT_NE(dialog, nullptr);
        // 3.40 is 10.11 % of the net 33.62 and so over the limit. Measured against the 38.66 with
        // tax it would be 8.79 % and would wrongly pass.
        typeDiscount(*dialog, 0, QStringLiteral("3.40"));
        EXPECT_EQ(dialog->error().toStdString(),
                  localized("allowed_discount_percent_less").arg(AppHelpers::formatNumber(10)).toStdString());
        UiTest::saveScreenshot(*window, QStringLiteral("invoice_discount_limit_tax_added_") + locale);
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([this] { return !openDialog(QStringLiteral("DiscountDialog")); }));
    }
    // One checkout serves the three cases below, so a discount applied in one is still there when
    // the next opens the dialog.
    OrderCalculate *screen = checkoutFrom(percentCases[2].lines, false);
    ASSERT_NE(screen, nullptr);
    OrderInformation &form = *screen->form();
    const QString overLimit = localized("allowed_discount_percent_less").arg(AppHelpers::formatNumber(10));
    // `total` is null for a refused value, and the loop moves on before reading it.
    struct LimitCase {
        int type;
        QString typed;
        bool applied;
        const char *total;
    };
    // The order matters: the 10 % follows an applied 3.36 and must give the same 34.80, which
    // shows that a new discount replaces the earlier one instead of adding to it. It also shows
    // that the limit itself is allowed.
    for (const LimitCase &c :
         {LimitCase{0, QStringLiteral("3.40"), false, nullptr}, LimitCase{0, QStringLiteral("3.36"), true, "SAR 34.80"},
          LimitCase{1, QStringLiteral("10"), true, "SAR 34.80"}}) {
        SCOPED_TRACE(c.typed.toStdString() + (c.type == 1 ? " %" : " off"));
        DiscountDialog *dialog = openDiscountDialog(form);
        ASSERT_NE(dialog, nullptr);
        typeDiscount(*dialog, c.type, c.typed);
        // A refused value leaves the dialog open, so it is cancelled and seen to close before the
        // next case opens its own.
        if (!c.applied) {
            EXPECT_EQ(dialog->error().toStdString(), overLimit.toStdString());
            QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
            ASSERT_TRUE(processEventsUntil([this] { return !openDialog(QStringLiteral("DiscountDialog")); }));
            continue;
        }
        EXPECT_EQ(dialog->error().toStdString(), "");
        QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([this] { return !openDialog(QStringLiteral("DiscountDialog")); }));
        settle();
        EXPECT_EQ(screen->priceInfo()->grandTotalText().toStdString(), c.total);
    }
}

} // namespace
