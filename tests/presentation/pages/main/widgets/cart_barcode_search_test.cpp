/*
 * Drives a barcode panel in a sale window with simulated key presses and checks what reaches the
 * cart, the toasts and the dialogs. The fixture rewrites four catalogue products, loads them and
 * shows the panel; the tests then send keys to the focused widget, as a scanner does, or type into
 * the panel's field. Time has two sources: `clock` gives the gap between keys, `timers` fires the
 * delayed search, so a step must advance the one it depends on. A code is handled after its Enter
 * returns, so the cart is read after a wait.
 */
#include "presentation/pages/main/widgets/cart_barcode_search.h"

#include "core/storage/localization.h"
#include "presentation/components/outlined_border_text_field.h"
#include "presentation/pages/main/sale_page_test.h"
#include "presentation/pages/main/widgets/add_product/open_price_dialog.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListView>
#include <QToolButton>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;

namespace {

class CartBarcodeSearchTest : public SalePageTest {
protected:
    // The products are edited before loadCatalogue() and the panel is built last, so it starts
    // with these codes in place.
    void SetUp() override {
        SalePageTest::SetUp();
        // The codes overlap when case is ignored: "123" is part of ABC123, 123-X and XC123Z, and
        // "c123" part of the first and the last. The partial-match checks rest on this.
        editProducts([](localserver::Json &product, int id) {
            if (id == 1) {
                product["sku"] = "ABC123";
                // Product 1 is expected in the cart with no dialog between; a product with two
                // units opens AddProductDialog, as Sugar 9 does in the last test.
                singleUnit(product, 50);
            }
            if (id == 2)
                product["sku"] = "123-X";
            if (id == 3)
                product["sku"] = "XC123Z";
            if (id == 4) {
                product["sku"] = "OPEN-1";
                product["is_open_price"] = 1;
                product["modifier_groups"] = localserver::Json::array();
                singleUnit(product, 50);
            }
        });
        loadCatalogue();
        panel = &show(new CartBarcodeSearch(container));
    }

    // A scanner: the keys one after another `gap` apart, then the main keyboard's Enter.
    void scan(const QString &code, std::chrono::milliseconds gap = 5ms, Qt::KeyboardModifiers enter = {}) {
        for (const QChar c : code) {
            QTest::keyClick(target(), c.toLatin1());
            // The clock moves after the last character too, so Enter comes one `gap` later: at 5
            // ms, "abc123" takes 30 ms in all.
            clock.advance(gap);
        }
        QTest::keyClick(target(), enter ? Qt::Key_Enter : Qt::Key_Return, enter);
    }
    // Looked up anew for each key, because the focus can move between keys. With nothing focused
    // the window gets the key.
    QWidget *target() {
        QWidget *focused = QApplication::focusWidget();
        return focused ? focused : window.get();
    }
    // Lets a delivered code be handled (it waits for the next turn of the event loop and the stock check).
    void settle() { processEventsFor(80ms); }
    // Adds up quantities, not lines, so two scans count 2 whether or not they share a line. A line
    // without a quantity counts 0.
    int linesOf(std::int64_t productId) {
        int count = 0;
        for (const BagProductData &line : cartLines())
            if (line.productId == productId)
                count += int(line.quantity.value_or(0));
        return count;
    }

    // The panel shown last. A test that replaces `window` must set it again before using it.
    CartBarcodeSearch *panel = nullptr;
};

TEST_F(CartBarcodeSearchTest, aScannedCodeAddsItsProductAndTheListenerKeepsOnlyTheKeysAfterThePause) {
    scan(QStringLiteral("abc123"));
    ASSERT_TRUE(processEventsUntil([this] { return linesOf(1) == 1; })) << "ABC123, case ignored";
    EXPECT_FALSE(panel->isScanBusy());
    EXPECT_TRUE(UiTest::toastText(*panel).isEmpty());

    // "ab", a pause, "c123": only "c123" counts, and it is a part of two codes.
    QTest::keyClicks(target(), QStringLiteral("ab"));
    // Without this pause the listener would hold "abc123" and add product 1 again.
    clock.advance(250ms);
    scan(QStringLiteral("c123"));
    settle();
    EXPECT_EQ(UiTest::toastText(*panel), localized("barcode_not_found"));
    EXPECT_EQ(linesOf(1), 1);

    AppToast::resetToastFunction();
    // The earlier "not found" toast has to go first, or the emptiness check after "99" would read
    // the old text.
    for (QWidget *toast : window->findChildren<QWidget *>(QStringLiteral("toast")))
        delete toast;
    scan(QStringLiteral("99"));
    settle();
    EXPECT_TRUE(UiTest::toastText(*panel).isEmpty()) << "two characters are dropped silently";

    scan(QStringLiteral("123"));
    settle();
    EXPECT_EQ(UiTest::toastText(*panel), localized("barcode_not_found")) << "a part of ABC123, 123-X and XC123Z";

    // The keypad's Enter ends no code: the main Enter after it still delivers the whole code.
    for (const QChar c : QStringLiteral("abc123"))
        QTest::keyClick(target(), c.toLatin1());
    // `clock` stands still from the first character to the main Enter, so no pause drops the keys
    // while settle() runs.
    QTest::keyClick(target(), Qt::Key_Enter, Qt::KeypadModifier);
    settle();
    EXPECT_EQ(linesOf(1), 1);
    QTest::keyClick(target(), Qt::Key_Return);
    ASSERT_TRUE(processEventsUntil([this] { return linesOf(1) == 2; }));

    // A hidden panel hears nothing (another tab is shown).
    panel->hide();
    scan(QStringLiteral("abc123"));
    settle();
    EXPECT_EQ(linesOf(1), 2);
}

// The panel is busy from the first scan until its line is added. A scan in between must leave the
// cart, the price field and the open dialog alone; a price typed by hand then ends the add.
TEST_F(CartBarcodeSearchTest, aScanDuringAnAddIsDroppedAndAScanIntoThePriceDialogSetsNoPrice) {
    scan(QStringLiteral("OPEN-1"));
    QWidget *price = waitForDialog(QStringLiteral("OpenPriceDialog"));
    ASSERT_NE(price, nullptr);
    EXPECT_TRUE(panel->isScanBusy());
    QLineEdit *field = static_cast<OpenPriceDialog *>(price)->priceField()->field();
    // The scan types into the focused widget, so the price field must have the focus for the check
    // on its text to prove anything.
    ASSERT_TRUE(processEventsUntil([field] { return field->hasFocus(); }));
    const QString before = field->text(); // the variation's price to start from

    scan(QStringLiteral("abc123"));
    settle();
    EXPECT_EQ(linesOf(1), 0) << "the second scan is dropped";
    EXPECT_EQ(UiTest::toastText(*panel).toStdString(), localized("scan_refused_finish_add_first").toStdString())
        << "and the cashier told so";
    EXPECT_EQ(field->text(), before) << "the scanned digits are taken out of the price";
    EXPECT_NE(openDialog(QStringLiteral("OpenPriceDialog")), nullptr) << "and its Enter confirmed nothing";

    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Backspace);
    for (const QChar c : QStringLiteral("9.5")) {
        // The 300 ms before each key and before Enter mark this as typing; the scan above, at 5
        // ms, was taken out of the field.
        clock.advance(300ms);
        QTest::keyClick(field, c.toLatin1());
    }
    clock.advance(300ms);
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(processEventsUntil([this] { return linesOf(4) == 1; }));
    EXPECT_EQ(cartLines().back().price, 9.5);
    ASSERT_TRUE(processEventsUntil([this] { return !panel->isScanBusy(); }));
}

TEST_F(CartBarcodeSearchTest, typedTextListsSuggestionsAndEnterAddsTheOnlyOne) {
    signIn(1);
    QTest::mouseClick(panel->field(), Qt::LeftButton);
    EXPECT_TRUE(panel->isManualTyping());
    ASSERT_TRUE(processEventsUntil([this] { return panel->field()->hasFocus(); }));
    for (const QChar c : QStringLiteral("sku-1")) {
        clock.advance(300ms);
        QTest::keyClick(panel->field(), c.toLatin1());
    }
    // The suggestions wait for the search delay, which runs on `timers`; moving `clock` alone
    // would not bring them.
    timers.advance(MainNotifier::searchDelay);
    ASSERT_GT(panel->suggested().size(), 3u);
    EXPECT_TRUE(panel->suggestions()->isVisible());
    EXPECT_LE(panel->suggestions()->height(), CartBarcodeSearch::suggestionsMaxHeight);
    UiTest::saveScreenshot(*window, QStringLiteral("sale_barcode_panel_en"));

    clock.advance(300ms);
    QTest::keyClick(panel->field(), Qt::Key_Return);
    settle();
    EXPECT_FALSE(panel->isManualTyping()) << "a late Enter delivers an empty code: typing ends";
    EXPECT_TRUE(cartLines().empty()) << "several suggestions and no code: nothing";

    // The search's clear button empties the field and opens it again.
    QTest::mouseClick(panel->findChild<QToolButton *>(QStringLiteral("barcodeSearchAction")), Qt::LeftButton);
    EXPECT_EQ(panel->field()->text(), QString());
    EXPECT_TRUE(panel->isManualTyping());
    ASSERT_TRUE(processEventsUntil([this] { return panel->field()->hasFocus(); }));
    for (const QChar c : QStringLiteral("sugar 9")) {
        clock.advance(300ms);
        QTest::keyClick(panel->field(), c.toLatin1());
    }
    timers.advance(MainNotifier::searchDelay);
    ASSERT_EQ(panel->suggested().size(), 1u);
    clock.advance(300ms);
    QTest::keyClick(panel->field(), Qt::Key_Return);
    EXPECT_NE(waitForDialog(QStringLiteral("AddProductDialog")), nullptr)
        << "the one suggestion is added: Sugar 9 has two units to choose from";

    // The locale is set before the new window and panel are built. From the reset until the new
    // panel is shown, `panel` must not be used.
    UiTest::useLocale(QStringLiteral("ar"));
    signIn(0);
    window.reset();
    window = std::make_unique<QWidget>();
    window->resize(1366, 768);
    window->setLayout(new QVBoxLayout);
    panel = &show(new CartBarcodeSearch(container));
    QTest::mouseClick(panel->field(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([this] { return panel->field()->hasFocus(); }));
    QTest::keyClicks(panel->field(), QStringLiteral("SKU-2"));
    timers.advance(MainNotifier::searchDelay);
    UiTest::saveScreenshot(*window, QStringLiteral("sale_barcode_panel_ar"));
}

} // namespace
