// A whole cash sale on the keyboard page, as a cashier with a scanner makes it: scans into the barcode panel, a
// quantity typed in the table, the sidebar's continue, the checkout's save; the sale lands in the store with its
// lines and totals, the cart empties and the ticket reaches the counter printer.
#include "core/services/app_helpers.h"
#include "presentation/pages/main/keyboard_pos_page.h"
#include "presentation/pages/main/widgets/cart_barcode_search.h"
#include "presentation/pages/main/widgets/checkout/checkout_screen_test.h"
#include "presentation/pages/main/widgets/keyboard_cart_table.h"
#include "support/esc_pos_decoder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include <cmath>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;

namespace {

class KeyboardCashSaleTest : public CheckoutScreenTest {
protected:
    // The code printed on the default unit of `productId`, as the scanner reads it.
    QString unitBarcodeOf(std::int64_t productId) {
        for (const Product &product : main().state().products)
            if (product.id == productId && product.variations && !product.variations->empty())
                return product.variations->front().barcode.value_or(QString());
        ADD_FAILURE() << "no product " << productId;
        return {};
    }
    // A scanner reading `code` into the barcode panel's field: fast keys, then Enter.
    void scanInto(KeyboardPosPage &page, const QString &code) {
        QLineEdit *field = page.barcodeSearch()->field();
        if (!field->hasFocus()) {
            window->activateWindow();
            QTest::mouseClick(field, Qt::LeftButton);
            EXPECT_TRUE(processEventsUntil([field] { return field->hasFocus(); }));
            clock.advance(500ms); // the click's pause: what follows is a new burst
        }
        for (const QChar c : code) {
            QTest::keyClick(field, c.toLatin1());
            clock.advance(5ms);
        }
        QTest::keyClick(field, Qt::Key_Return);
    }
};

TEST_F(KeyboardCashSaleTest, scannedLinesWithATypedQuantityArePaidInCashStoredEmptiedAndPrinted) {
    BagData bag = LocalStorage::emptyBag();
    bag.selected_payment = payment(1);
    storage.setBags({bag});
    KeyboardPosPage &page = show(new KeyboardPosPage(container));
    settle();
    ASSERT_TRUE(processEventsUntil([&] { return !page.invoiceTypes().empty(); }));
    KeyboardCartModel *model = page.table()->cartModel();

    const QString first = unitBarcodeOf(2);
    const QString second = unitBarcodeOf(1);
    ASSERT_FALSE(first.isEmpty());
    scanInto(page, first);
    ASSERT_TRUE(processEventsUntil([&] { return model->rowCount() == 1; }));
    clock.advance(500ms);
    scanInto(page, second);
    ASSERT_TRUE(processEventsUntil([&] { return model->rowCount() == 2; }));
    ASSERT_TRUE(processEventsUntil([&] { return !page.barcodeSearch()->isScanBusy(); }));
    EXPECT_EQ(page.selectedRow(), 1) << "the scanned line is the current one";

    ASSERT_TRUE(processEventsUntil([&] {
        const auto &totals = sale().state().paginateResponse;
        return totals && totals->stocks.size() == 2 && !sale().state().isButtonLoading;
    }));
    const double totalBefore = sale().state().paginateResponse->total_price;
    ASSERT_GT(totalBefore, 0);

    // The cashier types 3 over the first line's quantity and presses Enter.
    window->activateWindow();
    QTest::mouseClick(page.table()->viewport(), Qt::LeftButton, {},
                      page.table()->cellRect(0, KeyboardCartModel::quantity).center());
    ASSERT_TRUE(processEventsUntil([&] { return page.table()->quantityEditor() != nullptr; }));
    QLineEdit *editor = page.table()->quantityEditor();
    ASSERT_TRUE(processEventsUntil([&] { return editor->hasFocus(); }));
    for (const QChar c : QStringLiteral("3")) {
        clock.advance(300ms); // a person's pace: not a scan
        QTest::keyClicks(editor, QString(c));
    }
    clock.advance(300ms);
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(processEventsUntil([&] { return cartLines().size() == 2 && cartLines()[0].quantity == 3; }));

    // Continue at once, before the new quantity's totals are in: the checkout opens on them all the same, in the
    // page's place, with the cash filled in.
    ASSERT_TRUE(sale().hasPendingRecompute());
    QTest::mouseClick(page.continueButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return page.checkoutScreen() != nullptr; }));
    auto *screen = qobject_cast<OrderCalculate *>(page.checkoutScreen());
    ASSERT_NE(screen, nullptr);
    processEventsFor(50ms);
    ASSERT_TRUE(main().state().priceDate.has_value());
    const PriceDate checkedOut = *main().state().priceDate;
    ASSERT_EQ(checkedOut.stocks.size(), 2u);
    const double total = checkedOut.total_price;
    const double tax = checkedOut.total_tax;
    EXPECT_GT(total, totalBefore) << "the totals of three, not of one";
    EXPECT_EQ(screen->priceInfo()->grandTotalText(), AppHelpers::formatCurrency(total));
    OrderInformation &form = *screen->form();
    EXPECT_EQ(form.cashField()->text().toDouble(), AppHelpers::shownAmount(total));
    EXPECT_EQ(form.remainField()->text().toDouble(), 0);
    press(form.saveButton());
    ASSERT_TRUE(
        processEventsUntil([&] { return page.checkoutScreen() == nullptr && !sale().state().isOrderLoading; }, 30s));

    // Stored in the real file: one invoice with its two lines and totals.
    const auto rows = invoices();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NEAR(rows[0]["total"].get<double>(), total, 1e-9);
    EXPECT_NEAR(rows[0]["taxAmount"].get<double>(), tax, 1e-9);
    EXPECT_NEAR(rows[0]["paidAmount"].get<double>(), AppHelpers::shownAmount(total), 1e-9);
    EXPECT_NEAR(rows[0]["cashAmount"].get<double>(), AppHelpers::shownAmount(total), 1e-9);
    EXPECT_EQ(rows[0]["remainAmount"].get<double>(), 0.0);
    EXPECT_EQ(rows[0]["paymentMethodId"].get<std::int64_t>(), 1);
    const auto details = run("SELECT productId, quantity FROM invoice_details WHERE invoiceId = ? ORDER BY _id",
                             {SqlValue(rows[0]["_id"].get<std::int64_t>())});
    ASSERT_EQ(details.size(), 2u);
    EXPECT_EQ(details[0]["productId"].get<std::int64_t>(), 2);
    EXPECT_EQ(details[0]["quantity"].get<double>(), 3.0);
    EXPECT_EQ(details[1]["productId"].get<std::int64_t>(), 1);
    EXPECT_EQ(details[1]["quantity"].get<double>(), 1.0);

    // The cart is empty and the page is back with nothing in it.
    EXPECT_TRUE(cartLines().empty());
    EXPECT_TRUE(processEventsUntil([&] { return model->rowCount() == 0 && page.emptyView()->isVisible(); }));

    // The ticket reached the counter printer, its QR code carrying the stored total and tax as printed.
    ASSERT_TRUE(processEventsUntil([this] { return counter.tickets().size() == 1; }));
    const DecodedTicket ticket = decodeEscPos(counter.tickets().front());
    ASSERT_EQ(ticket.qrCodes.size(), 1u);
    std::map<int, QByteArray> fields = qrCodeFields(ticket);
    EXPECT_DOUBLE_EQ(fields[4].toDouble(), AppHelpers::shownAmount(rows[0]["total"].get<double>()));
    EXPECT_DOUBLE_EQ(fields[5].toDouble(), AppHelpers::shownAmount(rows[0]["taxAmount"].get<double>()));
    EXPECT_EQ(kitchen.accepted(), 0) << "the kitchen split is off";
}

} // namespace
