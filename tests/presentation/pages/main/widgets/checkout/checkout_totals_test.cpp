// The totals of one sale wherever the cashier or the customer reads them: under the cart, in the keyboard page's
// sidebar, on the checkout, on the printed ticket and in the preview of the stored invoice. In each place the rows
// add up to the shown total, for both tax modes and every kind of discount; the stored PriceNoTax stays the net
// subtotal before discounts.
#include "presentation/pages/main/widgets/checkout/checkout_screen_test.h"

#include "core/services/ticket_renderer.h"
#include "core/storage/localization.h"
#include "presentation/pages/main/keyboard_pos_page.h"
#include "presentation/pages/main/widgets/keyboard_cart_table.h"
#include "presentation/pages/main/widgets/order_detail/generate_check_page.h"
#include "support/esc_pos_decoder.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>

#include <cmath>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;

namespace {

using R = TicketRenderer;

// Hundredths of an amount as a screen or a ticket writes it: "SAR 1,234.50", "-SAR 2.50", " 35", isolates around.
std::int64_t hundredthsOf(QString text) {
    for (const QChar mark : {QChar(0x2066), QChar(0x2069)})
        text.remove(mark);
    text.remove(QStringLiteral("SAR")).remove(QLatin1Char(',')).remove(QLatin1Char(' '));
    bool read = false;
    const double value = text.toDouble(&read);
    EXPECT_TRUE(read) << "not an amount: " << text.toStdString();
    return std::llround(value * 100);
}

bool showsCaption(const QWidget *within, const QString &caption) {
    for (const QLabel *label : within->findChildren<QLabel *>())
        if (label->text() == caption)
            return true;
    return false;
}

// The four summary rows of a screen: subtotal, tax, discount (shown with its "-") and total.
struct ShownRows {
    QString subtotal;
    QString tax;
    QString discount;
    QString total;
};

// Subtotal less discount is the total; with tax added the tax comes on top of the subtotal.
void expectRowsAddUp(const ShownRows &rows, bool taxAdded) {
    SCOPED_TRACE(testing::Message() << rows.subtotal.toStdString() << " | " << rows.tax.toStdString() << " | "
                                    << rows.discount.toStdString() << " | " << rows.total.toStdString());
    EXPECT_TRUE(rows.discount.startsWith(QLatin1Char('-')));
    const std::int64_t tax = taxAdded ? hundredthsOf(rows.tax) : 0;
    EXPECT_EQ(hundredthsOf(rows.subtotal) + tax + hundredthsOf(rows.discount), hundredthsOf(rows.total));
}

// The amount a totals row of the ticket prints beside `label`, looked for around `about` hundredths; none when the
// ticket prints no such row.
std::optional<std::int64_t> printedHundredths(const DecodedTicket &ticket, const QString &label, std::int64_t about) {
    for (const std::int64_t candidate : {about, about - 1, about + 1}) {
        const QString amount = R::ltr(AppHelpers::formatCurrency2(double(candidate) / 100));
        if (printsPicture(ticket, R::arabicTextToImage2ColWithSvg(label, amount, {.fontSize1 = 26, .fontSize2 = 26})))
            return candidate;
    }
    return std::nullopt;
}

std::int64_t hundredths(double amount) {
    return hundredthsOf(AppHelpers::formatCurrency2(amount));
}

// The discount a line prints under it ("10.00%" or the amount, then the amount), looked for around `about`.
std::optional<std::int64_t> printedLineDiscount(const DecodedTicket &ticket, int type, double value,
                                                std::int64_t about) {
    for (const std::int64_t candidate : {about, about - 1, about + 1}) {
        const QString amount = R::ltr(AppHelpers::formatCurrency2(double(candidate) / 100));
        const bool isPercent = type == 1;
        const QString given = isPercent ? R::ltr(AppHelpers::formatNumber(value, 2) + QLatin1Char('%')) : amount;
        if (printsPicture(
                ticket,
                R::arabicTextToImage2ColWithSvg(
                    QStringLiteral("خصم الصنف : ") + given, amount,
                    {.fontSize1 = 22, .fontSize2 = 20, .showSvgNextToText1 = !isPercent, .showSvgNextToText2 = true})))
            return candidate;
    }
    return std::nullopt;
}

struct Discounts {
    const char *name;
    double firstPrice = 20;                        // the first line, which carries the line discount; the second is 15
    std::optional<std::pair<int, double>> line;    // type (1 percent), value
    std::optional<std::pair<int, double>> invoice; // type (1 percent), value
    const char *includedTotal;                     // the total shown with tax included
    const char *addedTotal;                        // and with tax added
    double firstQuantity = 1;
};

const std::vector<Discounts> discountKinds = {
    {"no discount", 20, {}, {}, "SAR 35", "SAR 40.25"},
    {"line percent", 20, std::pair{1, 10.0}, {}, "SAR 33", "SAR 37.95"},
    {"line amount", 20, std::pair{0, 2.5}, {}, "SAR 32.50", "SAR 37.38"},
    // A tenth of what the customer would pay, in both tax modes: of 35 and of 40.25.
    {"invoice percent", 20, {}, std::pair{1, 10.0}, "SAR 31.50", "SAR 36.23"},
    {"invoice amount", 20, {}, std::pair{0, 2.5}, "SAR 32.50", "SAR 37.38"},
    {"line percent and invoice amount", 20, std::pair{1, 10.0}, std::pair{0, 2.5}, "SAR 30.50", "SAR 35.08"},
    // 10 % of 3.25 is 0.325: the line prints 0.33 off, and that is what the sale takes.
    {"line percent at half a unit", 3.25, std::pair{1, 10.0}, {}, "SAR 17.92", "SAR 20.61"},
    // 1.235 kg at 7.99 is 9.86765, printed 9.87: the sale is worked out from the line as printed, so with tax added
    // 22.37 and its tax come to 25.7255 and the discount row shows the 2.50 given.
    {"weighed line amount", 7.99, std::pair{0, 2.5}, {}, "SAR 22.37", "SAR 25.73", 1.235},
};

class CheckoutTotalsTest : public CheckoutScreenTest {
protected:
    std::vector<BagProductData> linesOf(const Discounts &kind) {
        BagProductData first = lineOf(1, kind.firstPrice, kind.firstQuantity);
        if (kind.line) {
            first.discountType = kind.line->first;
            first.discount = kind.line->second;
        }
        return {first, lineOf(2, 15, 1)};
    }
    void applyInvoiceDiscount(const Discounts &kind) {
        if (!kind.invoice)
            return;
        sale().setInvoiceDiscount(kind.invoice->first, kind.invoice->second);
        settle();
    }
    void freshWindow() {
        window = std::make_unique<QWidget>();
        window->resize(1366, 768);
        new QVBoxLayout(window.get());
    }

    // Every place that shows the totals of one sale with `kind` of discount, then the stored invoice.
    void sellAndCheckEveryPlace(const Discounts &kind, bool taxIncluded) {
        SCOPED_TRACE(testing::Message() << kind.name << (taxIncluded ? ", tax included" : ", tax added"));
        const bool taxAdded = !taxIncluded;
        useSettings(0, 0, [&](Setting &setting) { setting.taxIncluded = taxIncluded ? 1 : 0; });
        const QString taxCaption = taxIncluded ? localized("tax_included") : localized("tax");
        const QString expectedTotal = QString::fromUtf8(taxIncluded ? kind.includedTotal : kind.addedTotal);

        // The keyboard page's sidebar.
        freshWindow();
        BagData bag = LocalStorage::emptyBag();
        bag.bag_products = linesOf(kind);
        bag.selected_payment = payment(1);
        storage.setBags({bag});
        {
            KeyboardPosPage &keyboard = show(new KeyboardPosPage(container));
            settle();
            applyInvoiceDiscount(kind);
            SCOPED_TRACE("keyboard page");
            expectRowsAddUp({keyboard.totalLabel()->text(), keyboard.taxLabel()->text(),
                             keyboard.discountLabel()->text(), keyboard.grandTotalLabel()->text()},
                            taxAdded);
            EXPECT_EQ(keyboard.grandTotalLabel()->text().toStdString(), expectedTotal.toStdString());
            EXPECT_TRUE(showsCaption(&keyboard, taxCaption));
        }

        // Under the touch page's cart, then on the checkout.
        freshWindow();
        PostPage &page = openSale(linesOf(kind));
        applyInvoiceDiscount(kind);
        auto *footer = page.findChild<CartSummaryFooter *>();
        ASSERT_NE(footer, nullptr);
        const ShownRows cart{footer->totalText(), footer->taxText(), footer->discountText(), footer->grandTotalText()};
        {
            SCOPED_TRACE("cart");
            expectRowsAddUp(cart, taxAdded);
            EXPECT_EQ(footer->grandTotalText().toStdString(), expectedTotal.toStdString());
            EXPECT_TRUE(showsCaption(footer, taxCaption));
        }
        OrderCalculate &screen = continueToCheckout(page);
        const PriceInfo &info = *screen.priceInfo();
        {
            SCOPED_TRACE("checkout");
            expectRowsAddUp({info.subtotalText(), info.taxText(), info.discountText(), info.grandTotalText()},
                            taxAdded);
            EXPECT_EQ(info.grandTotalText().toStdString(), expectedTotal.toStdString());
            EXPECT_TRUE(showsCaption(&info, taxCaption));
        }

        // Saved without automatic printing: the preview of the stored invoice, and its print.
        press(screen.form()->saveButton());
        QWidget *shown = waitForDialog(QStringLiteral("GenerateCheckPage"));
        ASSERT_NE(shown, nullptr);
        auto *preview = qobject_cast<GenerateCheckPage *>(shown);
        ASSERT_TRUE(processEventsUntil([&] { return preview->hasSettings(); }));
        const auto previewAmount = [&](const char *key) {
            auto *label = preview->findChild<QLabel *>(QStringLiteral("amount_%1").arg(QLatin1String(key)));
            return label ? label->text() : QString();
        };
        {
            SCOPED_TRACE("preview");
            // Row for row the cart's, under the cart's tax caption.
            const ShownRows rows{previewAmount("total"), previewAmount("tax"),
                                 QStringLiteral("-") + previewAmount("discount"), previewAmount("grand_total")};
            expectRowsAddUp(rows, taxAdded);
            EXPECT_EQ(hundredthsOf(rows.subtotal), hundredthsOf(cart.subtotal));
            EXPECT_EQ(hundredthsOf(rows.tax), hundredthsOf(cart.tax));
            EXPECT_EQ(hundredthsOf(rows.discount), hundredthsOf(cart.discount));
            EXPECT_EQ(rows.total.toStdString(), expectedTotal.toStdString());
            EXPECT_TRUE(showsCaption(preview, taxCaption));
        }
        const std::size_t printed = counter.tickets().size();
        press(preview->printButton());
        ASSERT_TRUE(processEventsUntil([&] { return counter.tickets().size() == printed + 1; }));
        qobject_cast<QDialog *>(preview->window())->reject();
        ASSERT_TRUE(waitForTheAction(page));

        const std::vector<Json> rows = run("SELECT * FROM invoices ORDER BY _id DESC LIMIT 1");
        ASSERT_EQ(rows.size(), 1u);
        const Json &stored = rows[0];
        const double toNet = taxIncluded ? 100.0 / 115.0 : 1.0;
        EXPECT_NEAR(stored["PriceNoTax"].get<double>(),
                    (AppHelpers::shownAmount(kind.firstPrice * kind.firstQuantity) + 15) * toNet, 1e-9)
            << "the net subtotal before discounts, of the lines as they print";

        // The ticket: the sum less the discounts is the total, the amount before tax plus the VAT is the total, and
        // the QR code holds the total and the VAT printed.
        SCOPED_TRACE("ticket");
        const DecodedTicket ticket = decodeEscPos(counter.tickets().back());
        const double total = stored["total"].get<double>();
        const double tax = stored["taxAmount"].get<double>();
        const double productsDiscount =
            stored["productsDiscount"].is_number() ? stored["productsDiscount"].get<double>() : 0;
        const double invoiceDiscount =
            stored["invoiceDiscount"].is_number() ? stored["invoiceDiscount"].get<double>() : 0;
        const auto printedTotal = printedHundredths(ticket, QStringLiteral("الإجمالي :"), hundredths(total));
        const auto printedTax = printedHundredths(ticket, QStringLiteral("الضريبة :"), hundredths(tax));
        const auto printedBeforeTax =
            printedHundredths(ticket, QStringLiteral("المجموع قبل الضريبة :"), hundredths(total) - hundredths(tax));
        // The sum is the cart's subtotal: with tax, or net of it when the tax is added.
        const auto printedSum = printedHundredths(ticket, QStringLiteral("المجموع :"), hundredthsOf(cart.subtotal));
        ASSERT_TRUE(printedTotal && printedTax && printedSum);
        EXPECT_EQ(*printedSum, hundredthsOf(cart.subtotal)) << "the sum is a figure of the sale";
        EXPECT_EQ(*printedTotal, hundredthsOf(expectedTotal)) << "the ticket prints the total the screens show";
        EXPECT_TRUE(printedBeforeTax) << "the amount before tax is the total less the VAT";
        if (printedBeforeTax) {
            EXPECT_EQ(*printedBeforeTax + *printedTax, *printedTotal);
        }
        std::int64_t discounts = 0;
        if (productsDiscount > 0) {
            const auto items = printedHundredths(ticket, QStringLiteral("خصم الأصناف :"), hundredths(productsDiscount));
            ASSERT_TRUE(items) << "the items' discount row";
            const auto line =
                printedLineDiscount(ticket, kind.line->first, kind.line->second, hundredths(productsDiscount));
            ASSERT_TRUE(line) << "the line's discount";
            EXPECT_EQ(*items, *line) << "the items' discount is what the line prints";
            discounts += *items;
        }
        if (invoiceDiscount > 0) {
            const QString label =
                QStringLiteral("خصم الفاتورة (%1) :")
                    .arg(kind.invoice->first == 1 ? R::ltr(QStringLiteral("10.00%"))
                                                  : R::ltr(AppHelpers::formatCurrency2(invoiceDiscount)));
            const auto whole = printedHundredths(ticket, label, hundredths(invoiceDiscount));
            ASSERT_TRUE(whole) << "the invoice discount row";
            discounts += *whole;
        }
        EXPECT_EQ(*printedSum - discounts + (taxAdded ? *printedTax : 0), *printedTotal);
        if (printedBeforeTax) {
            EXPECT_EQ(*printedSum - discounts - (taxAdded ? 0 : *printedTax), *printedBeforeTax)
                << "the sum less the discounts (and less the tax it includes) is the amount before tax";
        }
        EXPECT_EQ(discounts, -hundredthsOf(cart.discount)) << "the discount rows take off what the cart's row does";
        EXPECT_EQ(*printedTax, hundredthsOf(cart.tax));
        const std::map<int, QByteArray> qr = qrCodeFields(ticket);
        EXPECT_EQ(qr.at(4).toDouble(), double(*printedTotal) / 100) << qr.at(4).toStdString();
        EXPECT_EQ(qr.at(5).toDouble(), double(*printedTax) / 100) << qr.at(5).toStdString();
    }
};

TEST_F(CheckoutTotalsTest, withTaxIncludedEveryPlaceAddsUpForEveryKindOfDiscount) {
    for (const Discounts &kind : discountKinds) {
        sellAndCheckEveryPlace(kind, true);
        if (HasFatalFailure())
            return;
    }
}

TEST_F(CheckoutTotalsTest, withTaxAddedEveryPlaceAddsUpForEveryKindOfDiscount) {
    for (const Discounts &kind : discountKinds) {
        sellAndCheckEveryPlace(kind, false);
        if (HasFatalFailure())
            return;
    }
}

// Both kinds of discount in both tax modes and both languages: the keyboard page, the cart, the checkout and the
// preview of the saved invoice.
TEST_F(CheckoutTotalsTest, screenshotsOfTheTotalsWithDiscountsInBothTaxModes) {
    const Discounts &both = discountKinds[5];
    for (const bool taxIncluded : {true, false}) {
        useSettings(0, 0, [&](Setting &setting) { setting.taxIncluded = taxIncluded ? 1 : 0; });
        const QString mode = taxIncluded ? QStringLiteral("tax_included_") : QStringLiteral("tax_added_");
        for (const QString &locale : {QStringLiteral("en"), QStringLiteral("ar")}) {
            SCOPED_TRACE((mode + locale).toStdString());
            UiTest::useLocale(locale);
            freshWindow();
            BagData bag = LocalStorage::emptyBag();
            bag.bag_products = linesOf(both);
            storage.setBags({bag});
            show(new KeyboardPosPage(container));
            settle();
            applyInvoiceDiscount(both);
            UiTest::saveScreenshot(*window, QStringLiteral("totals_keyboard_page_") + mode + locale);

            freshWindow();
            PostPage &page = openSale(linesOf(both));
            applyInvoiceDiscount(both);
            UiTest::saveScreenshot(*window, QStringLiteral("totals_cart_") + mode + locale);
            OrderCalculate &screen = continueToCheckout(page);
            UiTest::saveScreenshot(*window, QStringLiteral("totals_checkout_") + mode + locale);
            press(screen.form()->saveButton());
            auto *preview = qobject_cast<GenerateCheckPage *>(waitForDialog(QStringLiteral("GenerateCheckPage")));
            ASSERT_NE(preview, nullptr);
            ASSERT_TRUE(processEventsUntil([&] { return preview->hasSettings(); }));
            UiTest::saveScreenshot(*preview, QStringLiteral("totals_preview_") + mode + locale);
            qobject_cast<QDialog *>(preview->window())->reject();
            ASSERT_TRUE(waitForTheAction(page));
        }
    }
}

// A line with a priced modifier and 10 % off on the keyboard page: 20 with 3.25 of extras is 23.25, and the tenth the
// sale takes (2.33) is what the row, the sidebar's discount and the printed ticket all show.
TEST_F(CheckoutTotalsTest, aKeyboardRowsPercentDiscountIsTheSalesWithItsModifiers) {
    useSettings(1, 0);
    BagProductData line = lineOf(1, 20, 1);
    line.discountType = 1;
    line.discount = 10;
    const BagProductData extra = lineOf(2, 0, 1);
    SubGroupDetail detail;
    detail.id = 1;
    detail.subGroupId = 1;
    detail.price = 3.25;
    detail.productId = extra.productId;
    detail.variationId = extra.variantId;
    detail.unitId = extra.unitId;
    detail.quantity = 1;
    detail.productName = QStringLiteral("Extra");
    line.subGroupDetails = std::vector<BagSubGroupDetailData>{{detail, 1}};
    BagData bag = LocalStorage::emptyBag();
    bag.bag_products = std::vector<BagProductData>{line};
    bag.selected_payment = payment(1);
    storage.setBags({bag});
    KeyboardPosPage &page = show(new KeyboardPosPage(container));
    settle();
    ASSERT_TRUE(processEventsUntil([&] {
        const auto &totals = sale().state().paginateResponse;
        return totals && totals->stocks.size() == 1 && !sale().state().isButtonLoading;
    }));
    processEventsFor(50ms);
    const KeyboardCartModel &model = *page.table()->cartModel();
    ASSERT_EQ(model.rowCount(), 1);
    const auto cell = [&](KeyboardCartModel::Column column) { return model.data(model.index(0, column)).toString(); };
    EXPECT_EQ(hundredthsOf(cell(KeyboardCartModel::discount)), 233) << "10 % of the line with its extras";
    EXPECT_EQ(hundredthsOf(cell(KeyboardCartModel::subtotal)) - hundredthsOf(cell(KeyboardCartModel::discount)),
              hundredthsOf(cell(KeyboardCartModel::total)));
    EXPECT_EQ(-hundredthsOf(page.discountLabel()->text()), hundredthsOf(cell(KeyboardCartModel::discount)));

    QTest::mouseClick(page.continueButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return page.checkoutScreen() != nullptr; }));
    auto *screen = qobject_cast<OrderCalculate *>(page.checkoutScreen());
    ASSERT_NE(screen, nullptr);
    processEventsFor(50ms);
    press(screen->form()->saveButton());
    ASSERT_TRUE(processEventsUntil([&] { return counter.tickets().size() == 1; }, 30s));
    const DecodedTicket ticket = decodeEscPos(counter.tickets().front());
    EXPECT_EQ(printedHundredths(ticket, QStringLiteral("خصم الأصناف :"), 233), std::optional<std::int64_t>(233));
    EXPECT_EQ(printedLineDiscount(ticket, 1, 10, 233), std::optional<std::int64_t>(233));
}

} // namespace
