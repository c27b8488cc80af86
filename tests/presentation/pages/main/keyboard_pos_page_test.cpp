/*
 * Drives a keyboard-operated sale page the way a cashier would, with mouse clicks, typed keys and
 * scanner bursts, and checks what the cart, the stored bags, the toasts, the dialogs and the local
 * server's request log hold afterwards. The tests share one fixture: stock and product data are
 * prepared first, a bag with chosen lines is stored, and the page is then opened over it. Input
 * goes through helpers that move a controllable clock, because the pace of the keys decides
 * whether they count as typing or as a scan. Results arrive through the event loop, so a change is
 * awaited with a condition, while the absence of a change is checked after letting events run for
 * a short while. The cases cover guarded reductions, card charges that hold their cart, table
 * orders beside walk-in sales, quantity entry, row selection, painting, rights, totals, unit
 * dialogs and price lists.
 */
#include "presentation/pages/main/keyboard_pos_page.h"

#include "DB/config_db.h"
#include "DB/sqlite/sqlite_connection.h"
#include "core/services/app_helpers.h"
#include "core/storage/card_approval_store.h"
#include "core/storage/localization.h"
#include "core/utils/async.h"
#include "core/utils/timer_source.h"
#include "presentation/components/blur_loading_widget.h"
#include "presentation/components/dropdown_field.h"
#include "presentation/components/login_button.h"
#include "presentation/components/outlined_border_text_field.h"
#include "presentation/pages/main/post_page.h"
#include "presentation/pages/main/widgets/add_product/add_product_dialog.h"
#include "presentation/pages/main/widgets/cart_barcode_search.h"
#include "presentation/pages/main/widgets/keyboard_cart_table.h"
#include "presentation/pages/main/widgets/printers/change_dialog.h"
#include "presentation/pages/main/widgets/right_side/cart_dialogs.h"
#include "presentation/pages/main/widgets/right_side/cart_panel_test.h"
#include "presentation/pages/main/widgets/right_side/right_side.h"
#include "presentation/pages/main/widgets/right_side/state/checkout_link.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>

#include <algorithm>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;

namespace {

using Column = KeyboardCartModel::Column;
using RowAction = KeyboardCartTable::RowAction;

// Adds page-specific input helpers to the cart panel fixture. An ASSERT inside one of the void
// helpers ends that helper and not the test calling it, so a test that depends on the outcome
// still has to await or assert it itself.
class KeyboardPosPageTest : public CartPanelTest {
protected:
    // The catalogue is edited here, ahead of the loadCatalogue() call that the tests make
    // themselves. A test about scarce stock then writes its own smaller figure over the one set
    // here.
    void SetUp() override {
        CartPanelTest::SetUp();
        // Plenty in stock, and product 1 scans as "ABC123" in its one unit.
        editProducts([](localserver::Json &product, int id) {
            // 100000 is far above the quantities the tests enter, the largest being 1250, so a
            // refusal seen in a test about rights or card charges does not come from the stock.
            product["quantity"] = 100000;
            if (id == 1) {
                product["sku"] = "ABC123";
                singleUnit(product, 100000);
            }
        });
        // Covers the ids used for cart lines throughout, which run up to 29 in the screenshot
        // test.
        for (int id = 1; id <= 60; ++id)
            setStock(id, 100000);
    }

    // Replaces the stored bags with a single bag holding `lines`, then builds the page and waits
    // until its table has one row per line. The bag has to be stored before the page is
    // constructed, since the page is expected to show it from the start. An empty list is allowed
    // and gives an empty cart.
    KeyboardPosPage &openPage(const std::vector<BagProductData> &lines) {
        BagData bag = LocalStorage::emptyBag();
        bag.bag_products = lines;
        storage.setBags({bag});
        KeyboardPosPage &page = show(new KeyboardPosPage(container));
        settle();
        // EXPECT and not ASSERT: a fatal assertion needs a function returning void, and this one
        // returns the page. A page that never reaches the row count is reported and handed back
        // all the same.
        EXPECT_TRUE(processEventsUntil([&] { return rowsOf(page) == int(lines.size()); }));
        return page;
    }
    static int rowsOf(KeyboardPosPage &page) { return page.table()->cartModel()->rowCount(); }
    // Clicks the middle of a rectangle given in the coordinates of the table's viewport, which is
    // why the click is sent to the viewport and not to the table itself.
    static void tap(KeyboardPosPage &page, const QRect &target) {
        // An empty rectangle means the cell or action is not there. Without this check the click
        // would land at some meaningless point and a test expecting nothing to happen would pass
        // for the wrong reason.
        ASSERT_FALSE(target.isEmpty());
        QTest::mouseClick(page.table()->viewport(), Qt::LeftButton, {}, target.center());
    }
    static void tapCell(KeyboardPosPage &page, int row, Column column) {
        tap(page, page.table()->cellRect(row, column));
    }
    // Opens the row's quantity field with a tap, types over the whole text and presses Enter.
    void typeQuantity(KeyboardPosPage &page, int row, const QString &text) {
        // The editor opens with its whole text selected, which openEditor() checks, so the first
        // typed character replaces the old quantity: over "3", typing "2" gives "2" and not "32".
        QLineEdit *editor = openEditor(page, row);
        ASSERT_NE(editor, nullptr);
        typeByHand(editor, text);
        // Enter also ends a scan, see scan(), so it is kept as far from the last digit as the
        // digits are from one another.
        clock.advance(300ms);
        QTest::keyClick(editor, Qt::Key_Return);
        processEventsFor(30ms);
    }
    // At a person's pace, so the scanner listener does not take the keys for a scan.
    void typeByHand(QWidget *target, const QString &text) {
        // The clock moves before each key, so the first one is also 300 ms away from whatever was
        // pressed earlier.
        for (const QChar c : text) {
            clock.advance(300ms);
            QTest::keyClicks(target, QString(c));
        }
    }
    // Taps the quantity cell and returns the editor that appears, or null after a reported
    // failure, which callers must check. The pointer is for one edit: fetch it again for the next
    // one instead of keeping it.
    QLineEdit *openEditor(KeyboardPosPage &page, int row) {
        window->activateWindow(); // no window manager gives it back after a dialog
        tapCell(page, row, Column::quantity);
        EXPECT_TRUE(processEventsUntil([&] { return page.table()->quantityEditor() != nullptr; }));
        QLineEdit *editor = page.table()->quantityEditor();
        if (editor) {
            // Keys sent before the focus has arrived could be lost or could end the edit early, so
            // the focus is awaited before any caller types.
            EXPECT_TRUE(processEventsUntil([&] { return editor->hasFocus(); }));
            EXPECT_EQ(editor->selectedText(), editor->text()) << "a tap takes the whole text";
        }
        return editor;
    }
    // A scanner reading `code` into the page.
    void scan(const QString &code) {
        // Sends the characters 5 ms apart on the test clock, against 300 ms in typeByHand(), and
        // closes with Enter. The characters pass through toLatin1(), so a code must consist of
        // Latin-1 characters, as "ABC123" and "SKU-2" do.
        for (const QChar c : code) {
            // Looked up anew for every key, because a key may move the focus or open a dialog.
            // With nothing focused the window itself receives the key.
            QWidget *focused = QApplication::focusWidget();
            QTest::keyClick(focused ? focused : window.get(), c.toLatin1());
            clock.advance(5ms);
        }
        QWidget *focused = QApplication::focusWidget();
        QTest::keyClick(focused ? focused : window.get(), Qt::Key_Return);
        // Gives the lookup started by the scan time to run. Tests still await the result they
        // need, since 80 ms is no promise that it has finished.
        processEventsFor(80ms);
    }
};

// Walks one add-only user through three situations: at a table, where reductions are refused and
// raises go through; after the session is cleared, when the whole cart may be emptied; and on a
// fresh page with no session, where a quantity may be lowered.
TEST_F(KeyboardPosPageTest, anAddOnlyWaiterAtAnOpenTableMayOnlyAddAndClearAllEmptiesTheCartAwayFromIt) {
    loadCatalogue();
    loadRights(addOnlyWaiter());
    KeyboardPosPage &page = openPage({lineOf(6, 20, 3), lineOf(8, 5, 2)});
    bindTable(4);
    processEventsFor(20ms);
    EXPECT_EQ(page.continueButton()->title(), localized("tables_back_to_tables"));

    // A cut from 3 to 2. The exact list comparison that follows also proves that one attempt
    // raises one toast and not several.
    typeQuantity(page, 0, QStringLiteral("2"));
    EXPECT_EQ(toasts, QStringList{localized("waiter_add_only_mode")});
    EXPECT_EQ(cartLines()[0].quantity, 3);
    EXPECT_EQ(page.table()->cartModel()->quantityText(0), QStringLiteral("3")) << "the line's quantity again";

    toasts.clear();
    tap(page, page.table()->actionRect(0, RowAction::remove));
    tap(page, page.table()->actionRect(0, RowAction::discount));
    tapCell(page, 0, Column::unitPrice); // no price right: plain text that takes no tap
    QTest::mouseClick(page.decreaseButton(), Qt::LeftButton);
    QTest::mouseClick(page.clearItemButton(), Qt::LeftButton);
    processEventsFor(30ms);
    // Five taps but four toasts: remove, discount, "−" and the clear of the item are refused with
    // a message, while the unit price cell does not react at all.
    EXPECT_EQ(toasts, QStringList(4, localized("waiter_add_only_mode")));
    EXPECT_EQ(cartLines().size(), 2u);
    EXPECT_EQ(openDialog(QStringLiteral("DiscountDialog")), nullptr);

    toasts.clear();
    // The opposite direction, from 2 to 3, must go through for the same user without a toast. Row
    // 1 is used so that the refused edits on row 0 have no bearing on it.
    typeQuantity(page, 1, QStringLiteral("3"));
    ASSERT_TRUE(processEventsUntil([&] { return cartLines()[1].quantity == 3; }));
    EXPECT_EQ(page.table()->cartModel()->quantityText(1), QStringLiteral("3"));
    tap(page, page.table()->actionRect(1, RowAction::note));
    EXPECT_NE(waitForDialog(QStringLiteral("ProductNoteDialog")), nullptr) << "the note is never guarded";
    openDialog(QStringLiteral("ProductNoteDialog"))->window()->close();
    EXPECT_TRUE(toasts.isEmpty());

    // At the table clearing takes the lines off its order: refused as a delete is.
    QTest::mouseClick(page.clearAllButton(), Qt::LeftButton);
    processEventsFor(30ms);
    EXPECT_EQ(toasts, QStringList{localized("waiter_add_only_mode")});
    EXPECT_EQ(cartLines().size(), 2u);

    // Away from the table it asks nothing and is not refused.
    toasts.clear();
    // Ends the table session on the shared container while the page stays open, so the same button
    // is now judged without a table.
    container.read(activeTableSessionProvider).clear();
    QTest::mouseClick(page.clearAllButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return rowsOf(page) == 0; }));
    EXPECT_TRUE(cartLines().empty());
    EXPECT_TRUE(toasts.isEmpty()) << "clearing asks nothing";
    EXPECT_TRUE(page.emptyView()->isVisible());
    EXPECT_EQ(page.emptyView()->text(), localized("cart_empty"));
    EXPECT_TRUE(page.tableHeader()->isVisible()) << "the column titles stay over an empty cart";
    // The totals are worked out after the rows have gone, so the label is awaited instead of being
    // read at once.
    ASSERT_TRUE(processEventsUntil([&] { return page.grandTotalLabel()->text() == AppHelpers::formatCurrency(0); }))
        << "the totals of the emptied cart, not the old ones";
    // These buttons act on lines and must be off without any. The button's object name goes into
    // the message because the loop would not otherwise tell which one failed.
    for (QAbstractButton *needsLines :
         {page.clearAllButton(), page.clearItemButton(), page.increaseButton(), page.decreaseButton()})
        EXPECT_FALSE(needsLines->isEnabled()) << needsLines->objectName().toStdString();
    EXPECT_TRUE(page.noteButton()->isEnabled());
    EXPECT_FALSE(page.continueButton()->isEnabled());

    // Without a loaded table session the same waiter may reduce.
    page.deleteLater();
    processEventsFor(20ms);
    KeyboardPosPage &free = openPage({lineOf(6, 20, 3)});
    // From 3 to 1, the kind of cut refused at the start of the test. The user's rights are
    // unchanged; what differs is that no table session is present.
    typeQuantity(free, 0, QStringLiteral("1"));
    ASSERT_TRUE(processEventsUntil([&] { return !cartLines().empty() && cartLines()[0].quantity == 1; }));
    EXPECT_TRUE(toasts.isEmpty());
}

// A card payment approved for the cart whose sale was not saved is money no sale records yet: clear all keeps the
// lines and says why.
// Neither the cart's clear nor a line's clear or "−" takes a line off a cart whose card charge no sale records yet.
TEST_F(KeyboardPosPageTest, clearAllKeepsACartHoldingACardPaymentNoSaleRecords) {
    loadCatalogue();
    KeyboardPosPage &page = openPage({lineOf(6, 10, 2)});
    // The recorded 20 is the price of the whole cart, 10 × 2, and it is the amount the refusal
    // toast has to name further down.
    CardApprovalStore(storage.preferences())
        .record({QStringLiteral("1000"), 20, QStringLiteral("2025-06-01 10:00:00"), QStringLiteral("1000"),
                 QStringLiteral("2025-06-01 10:00:00")});
    // getBags() is edited as a local copy and written back. The page is already open at this
    // point, so fetchBags() follows to bring the changed bag to the sale state.
    std::vector<BagData> bags = storage.getBags();
    // The same text as in the approval recorded above, which ties this bag to that charge.
    bags[0].card_charge_ref = QStringLiteral("1000");
    storage.setBags(bags);
    sale().fetchBags();
    settle();
    // Five ways to lose a line or a part of it. All are expected to be refused, so each starts
    // from the same single line of 2 and their order does not matter.
    const std::pair<const char *, std::function<void()>> controls[] = {
        {"clear all", [&] { QTest::mouseClick(page.clearAllButton(), Qt::LeftButton); }},
        {"the sidebar's clear", [&] { QTest::mouseClick(page.clearItemButton(), Qt::LeftButton); }},
        {"the sidebar's \"−\"", [&] { QTest::mouseClick(page.decreaseButton(), Qt::LeftButton); }},
        {"the row's remove", [&] { tap(page, page.table()->actionRect(0, RowAction::remove)); }},
        {"a cut quantity typed", [&] { typeQuantity(page, 0, QStringLiteral("1")); }},
    };
    for (const auto &[name, press] : controls) {
        SCOPED_TRACE(name);
        toasts.clear();
        press();
        processEventsFor(50ms);
        // The visible row and the stored bag are checked separately, as a line could vanish from
        // one and stay in the other.
        EXPECT_EQ(rowsOf(page), 1);
        ASSERT_EQ(storage.getBags().front().bag_products->size(), 1u);
        EXPECT_EQ(storage.getBags().front().bag_products->front().quantity, 2.0);
        // Looks for the message among the toasts instead of comparing the whole list, so further
        // toasts do not fail the test.
        EXPECT_TRUE(toasts.contains(AppHelpers::getTranslation(QStringLiteral("card_charge_holds_its_cart"))
                                        .arg(AppHelpers::formatCurrency(20))))
            << toasts.join(QLatin1Char('|')).toStdString();
    }
}

// A charge keeps the lines it was charged for on its bag: what was added to the cart after it may be taken off again,
// down to those lines and no further.
TEST_F(KeyboardPosPageTest, whatWasAddedAfterACardChargeMayBeTakenOffAgainButNotTheChargedLines) {
    loadCatalogue();
    KeyboardPosPage &page = openPage({lineOf(6, 10, 2)});
    // The cart charged by card on a terminal whose answer is not known: the charge stays with the cart.
    Setting setting = storage.getSettingsList().value_or(Setting{});
    setting.paymentTerminalEnabled = 1;
    setting.paymentTerminalConnection = QStringLiteral("usb");
    setting.paymentTerminalUsbPort = QStringLiteral("COM3");
    storage.setSettingsList(setting);
    // A local object handed over by address. It has to outlive the createOrder() call, and the
    // pointer is set back to null once that call is over.
    CheckoutLink link;
    // Stands in for the terminal and answers at once. The error text and the closing `true` make
    // it an unclear outcome and not a plain refusal, which is what leaves a charge pending on the
    // bag.
    link.purchase = [](QString, QString, QString, double) -> QCoro::Task<CardChargeResult> {
        co_return CardChargeResult{false, QStringLiteral("terminal_sale_unknown"), QString(), true};
    };
    sale().setCheckoutLink(&link);
    // 20 is the full price of the cart, 10 × 2, and is the amount named in the refusal text built
    // below.
    sale().setPaymentAmounts(20, 0, 0, 20);
    OrderBodyData body;
    body.bag = storage.getBags().front();
    // The task is expected to end with ok() even though the purchase reported no success. Whether
    // the charge was kept is shown by the next assertion, which looks for the reference on the
    // stored bag.
    ASSERT_TRUE(runTask(sale().createOrder(nullptr, body, {})).ok());
    sale().setCheckoutLink(nullptr);
    ASSERT_TRUE(storage.getBags().front().card_charge_ref);
    settle();
    // A different translation key from the one for an approved charge: here the outcome is
    // pending, and the toast has to say so.
    const QString held = AppHelpers::getTranslation(QStringLiteral("card_charge_pending_holds_its_cart"))
                             .arg(AppHelpers::formatCurrency(20));
    // Reads the quantities of all lines in row order, so one comparison covers both how many lines
    // there are and what they hold. A line without a quantity counts as 0.
    const auto quantities = [this] {
        std::vector<double> shown;
        for (const BagProductData &line : cartLines())
            shown.push_back(line.quantity.value_or(0));
        return shown;
    };

    // Added after the charge: a scanned line and two more of the charged one.
    scan(QStringLiteral("ABC123"));
    ASSERT_TRUE(processEventsUntil([&] { return rowsOf(page) == 2; }));
    // The cart goes from {2, 1} after the scan to {4, 1}. Two of the four were charged and two
    // came later.
    typeQuantity(page, 0, QStringLiteral("4"));
    ASSERT_TRUE(processEventsUntil([&] { return quantities() == std::vector<double>{4, 1}; }));

    // Taken off again: the scanned line, and the charged one down to what was charged.
    toasts.clear();
    // From {4, 1} the added line goes first, giving {4}; typing 3 gives {3}; one "−" gives {2},
    // which is exactly the charged quantity. None of these steps may raise a toast.
    tap(page, page.table()->actionRect(1, RowAction::remove));
    EXPECT_TRUE(processEventsUntil([&] { return rowsOf(page) == 1; }))
        << "the added line is taken off: " << toasts.join(QLatin1Char('|')).toStdString();
    typeQuantity(page, 0, QStringLiteral("3"));
    EXPECT_TRUE(processEventsUntil([&] { return quantities().front() == 3; }));
    // Makes row 0 the current one explicitly, since the sidebar's buttons act on the current row.
    // The name cell is tapped because it opens no editor.
    tapCell(page, 0, Column::name);
    QTest::mouseClick(page.decreaseButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return quantities() == std::vector<double>{2}; }))
        << toasts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(toasts.isEmpty()) << toasts.join(QLatin1Char('|')).toStdString();

    // Below the charged lines: refused, naming the charge.
    const std::pair<const char *, std::function<void()>> controls[] = {
        {"the sidebar's \"−\"", [&] { QTest::mouseClick(page.decreaseButton(), Qt::LeftButton); }},
        {"the sidebar's clear", [&] { QTest::mouseClick(page.clearItemButton(), Qt::LeftButton); }},
        {"the row's remove", [&] { tap(page, page.table()->actionRect(0, RowAction::remove)); }},
        {"a cut quantity typed", [&] { typeQuantity(page, 0, QStringLiteral("1")); }},
        {"clear all", [&] { QTest::mouseClick(page.clearAllButton(), Qt::LeftButton); }},
    };
    for (const auto &[name, press] : controls) {
        SCOPED_TRACE(name);
        toasts.clear();
        press();
        processEventsFor(50ms);
        EXPECT_EQ(quantities(), std::vector<double>{2});
        EXPECT_TRUE(toasts.contains(held)) << toasts.join(QLatin1Char('|')).toStdString();
    }
}

// At a table the clear asks first: cancelled, the cart and the order keep every line; confirmed, the lines go off
// both. (An add-only waiter is refused before any question, above.)
TEST_F(KeyboardPosPageTest, atATableClearAllAsksFirstAndCancelKeepsEveryLine) {
    loadCatalogue();
    for (const QString &locale : {QStringLiteral("ar"), QStringLiteral("en")}) {
        SCOPED_TRACE(locale.toStdString());
        UiTest::useLocale(locale);
        KeyboardPosPage &page = openPage({lineOf(6, 20, 3), lineOf(8, 5, 2)});
        // A different table for each language, so the second round binds a table whose order the
        // first round did not touch.
        bindTable(locale == QLatin1String("ar") ? 4 : 5);
        // Built after bindTable(), because value() needs a session to be there. The path carries
        // this round's session id, so reductions sent for another session are not counted.
        const std::string reductions = "/api/table-sessions/" +
                                       std::to_string(container.read(activeTableSessionProvider).sessionId().value()) +
                                       "/reduce-quantity";
        // Drops the requests made while the page was opened and the table bound, leaving the log
        // to show what the clear itself sends.
        server.clearRequests();
        QTest::mouseClick(page.clearAllButton(), Qt::LeftButton);
        QWidget *question = waitForDialog(QStringLiteral("changeDialog"));
        ASSERT_NE(question, nullptr);
        // The cast is unchecked and relies on the object name that waitForDialog() matched. The
        // question is the generic confirmation text with the table wording filled in, trimmed at
        // the ends.
        EXPECT_EQ(static_cast<ChangeDialog *>(question)->question(),
                  localized("confirm_generic").arg(localized("tables_clear_order_confirm")).trimmed());
        UiTest::saveScreenshot(*window, QStringLiteral("keyboard_table_clear_question_") + locale);
        click(question, QStringLiteral("changeCancel"));
        ASSERT_TRUE(processEventsUntil([&] { return openDialog(QStringLiteral("changeDialog")) == nullptr; }));
        // Leaves time for a wrongly started clear to show itself before the cart and the request
        // log are checked for no change.
        processEventsFor(50ms);
        EXPECT_EQ(rowsOf(page), 2);
        EXPECT_EQ(cartLines().size(), 2u);
        EXPECT_TRUE(requestsTo(reductions).empty());

        // A second press must ask again: the earlier cancel is not remembered as an answer.
        QTest::mouseClick(page.clearAllButton(), Qt::LeftButton);
        click(waitForDialog(QStringLiteral("changeDialog")), QStringLiteral("changeConfirm"));
        ASSERT_TRUE(processEventsUntil([&] { return rowsOf(page) == 0; }));
        EXPECT_TRUE(cartLines().empty());
        // One reduction per line, two in all, each answered with 200. The cart may be empty before
        // the server has answered, so the requests are awaited separately from the rows.
        EXPECT_TRUE(processEventsUntil([&] {
            const auto sent = requestsTo(reductions);
            return sent.size() == 2u && sent[0].answerStatus == 200 && sent[1].answerStatus == 200;
        })) << "each line off the order";
        // The session is ended before the next round, which then opens its page without a bound
        // table and binds its own.
        container.read(activeTableSessionProvider).clear();
        page.deleteLater();
        processEventsFor(20ms);
    }
}

// A typed quantity the table's server did not take goes back to what the server holds, raised or lowered.
TEST_F(KeyboardPosPageTest, aTypedQuantityTheTablesServerDidNotTakeGoesBack) {
    loadCatalogue();
    KeyboardPosPage &page = openPage({lineOf(6, 20, 3)});
    // The binding is done while the server can still be reached; the connection is taken away
    // afterwards, so the typed change is what fails.
    bindTable(2);
    QSignalSpy notSaved(&container.read(activeTableSessionProvider), &ActiveTableSessionNotifier::changeNotSaved);
    online = false;
    // The line holds 3, so 5 is a raise and 1 a cut. Both have to come back to 3.
    for (const QString &typed : {QStringLiteral("5"), QStringLiteral("1")}) {
        SCOPED_TRACE(typed.toStdString());
        // The spy keeps counting over both rounds, so each round compares with its own starting
        // count. The wait asks for exactly one more signal.
        const int before = notSaved.count();
        typeQuantity(page, 0, typed);
        ASSERT_TRUE(processEventsUntil([&] { return notSaved.count() == before + 1; }));
        // Model text and cart line are awaited together, since the cart could be put back while
        // the field still shows the typed number.
        EXPECT_TRUE(processEventsUntil([&] {
            return cartLines().size() == 1u && cartLines()[0].quantity == 3 &&
                   page.table()->cartModel()->quantityText(0) == QStringLiteral("3");
        })) << "the cart holds "
            << (cartLines().empty() ? 0 : cartLines()[0].quantity.value_or(0));
    }
}

// A typed quantity the stock does not hold is refused with the stock alert, and the field shows the line's quantity
// again; one that fits is taken.
TEST_F(KeyboardPosPageTest, aTypedQuantityTheStockRefusesShowsTheLinesQuantityAgain) {
    loadCatalogue();
    // Leaves 4 of product 6 in place of the large stock asked for in SetUp(). OR REPLACE is needed
    // because a row for the product may already exist.
    ASSERT_TRUE(runTask(ConfigDB::run([](SqliteConnection &db) {
                    db.query("INSERT OR REPLACE INTO product_storing (productId, cost, quantity) VALUES (6, 0, 4)");
                })).ok());
    KeyboardPosPage &page = openPage({lineOf(6, 20, 2)});
    // 9 is more than the 4 in stock, so the line must stay at 2. The later 4 equals the stock
    // exactly and has to be accepted: the limit itself still fits.
    typeQuantity(page, 0, QStringLiteral("9"));
    QWidget *alert = waitForDialog(QStringLiteral("insufficientStockAlert"));
    ASSERT_NE(alert, nullptr);
    click(alert, QStringLiteral("okButton"));
    // The alert has to be gone before the next edit, which needs the window active and the focus
    // in the quantity field.
    ASSERT_TRUE(processEventsUntil([this] { return !openDialog(QStringLiteral("insufficientStockAlert")); }));
    processEventsFor(50ms);
    EXPECT_EQ(cartLines()[0].quantity, 2);
    EXPECT_EQ(page.table()->cartModel()->quantityText(0), QStringLiteral("2")) << "the refused 9 stays in the field";

    typeQuantity(page, 0, QStringLiteral("4"));
    ASSERT_TRUE(processEventsUntil([this] { return cartLines()[0].quantity == 4; }));
    EXPECT_EQ(page.table()->cartModel()->quantityText(0), QStringLiteral("4"));
}

// A walk-in cart selected beside the bound table's cart (chosen on the touch cart's strip before the register went to
// the keyboard page) is a sale of its own here too: a scan, a code typed and entered, a typed quantity, the sidebar's
// "+" and "−", a row's remove and clear all change it and nothing of the table's order, and clear all asks nothing.
TEST_F(KeyboardPosPageTest, aWalkInCartBesideTheBoundTableChangesNothingOfTheTablesOrder) {
    loadCatalogue();
    KeyboardPosPage &page = openPage({lineOf(6, 20, 1)});
    bindTable(5);
    // The path of the bound session, kept without a trailing slash so that it can serve both for
    // matching requests and for cutting the prefix off.
    const std::string order =
        "/api/table-sessions/" + std::to_string(container.read(activeTableSessionProvider).sessionId().value());
    std::vector<BagData> bags = storage.getBags();
    // The table's cart stays at index 0 with one line and the walk-in cart is added at index 1.
    // The row count falling to 0 shows that the page has moved to the empty one.
    BagData walkIn = LocalStorage::emptyBag();
    walkIn.index = 1;
    bags.push_back(walkIn);
    storage.setBags(bags);
    sale().fetchBags();
    sale().setSelectedBagIndex(1);
    ASSERT_TRUE(processEventsUntil([&] { return rowsOf(page) == 0; }));
    // Sums the quantities of the second stored bag. It reads storage and not the page, and gives 0
    // when that bag is missing or has no lines, so it can be polled at any moment.
    const auto walkInQuantity = [&] {
        const std::vector<BagData> stored = storage.getBags();
        double quantity = 0;
        if (stored.size() > 1)
            for (const BagProductData &line : stored[1].bag_products.value_or(std::vector<BagProductData>{}))
                quantity += line.quantity.value_or(0);
        return quantity;
    };
    // Collects the POST requests below the session's path. rfind(..., 0) == 0 is a prefix test,
    // and the added "/" keeps session 1 from matching session 12. The remainder, such as
    // "/reduce-quantity", is what a failing comparison prints.
    const auto changesOfTheOrder = [&] {
        std::vector<std::string> sent;
        for (const localserver::ReceivedRequest &request : server.requests())
            if (request.method == "POST" && request.path.rfind(order + "/", 0) == 0)
                sent.push_back(request.path.substr(order.size()));
        return sent;
    };
    // The hand-typed counterpart of scan(): it takes the focus first and then types slowly into
    // the barcode field. A failed ASSERT leaves this lambda, and the quantity awaited after the
    // step then fails the test.
    const auto typeCode = [&] {
        QLineEdit *field = page.barcodeSearch()->field();
        window->activateWindow();
        QTest::mouseClick(field, Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([field] { return field->hasFocus(); }));
        typeByHand(field, QStringLiteral("ABC123"));
        QTest::keyClick(field, Qt::Key_Return);
    };
    // The steps build on one another and must keep this order: `after` is the quantity of the
    // whole walk-in cart once the step is done, running 1, 2, 4, 5, 4, 0, 0.
    const struct {
        const char *name;
        std::function<void()> act;
        double after;
    } steps[] = {
        {"a scan", [&] { scan(QStringLiteral("ABC123")); }, 1},
        {"a code typed", typeCode, 2},
        {"a typed quantity", [&] { typeQuantity(page, 0, QStringLiteral("4")); }, 4},
        {"the sidebar's \"+\"", [&] { QTest::mouseClick(page.increaseButton(), Qt::LeftButton); }, 5},
        {"the sidebar's \"−\"", [&] { QTest::mouseClick(page.decreaseButton(), Qt::LeftButton); }, 4},
        {"a row's remove", [&] { tap(page, page.table()->actionRect(0, RowAction::remove)); }, 0},
        {"clear all",
         [&] {
             // The row's remove has just emptied the cart, so a line is put in first. It is
             // awaited as well: otherwise the final 0 would already be true before the clear had
             // done anything.
             scan(QStringLiteral("ABC123"));
             ASSERT_TRUE(processEventsUntil([&] { return walkInQuantity() == 1; }));
             QTest::mouseClick(page.clearAllButton(), Qt::LeftButton);
         },
         0},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        // The log is emptied before each step, so a request to the table's order is reported under
        // the name of the step that sent it.
        server.clearRequests();
        step.act();
        ASSERT_TRUE(processEventsUntil([&] { return walkInQuantity() == step.after; }))
            << "the walk-in cart holds " << walkInQuantity();
        // The checks below are for things that must not happen, so a late dialog or request gets
        // 300 ms to turn up first.
        processEventsFor(300ms);
        EXPECT_EQ(openDialog(QStringLiteral("changeDialog")), nullptr) << "nothing to ask of a walk-in sale";
        EXPECT_EQ(changesOfTheOrder(), std::vector<std::string>{});
        EXPECT_TRUE(container.read(activeTableSessionProvider).state().hasSession());
    }
    // The walk-in cart was emptied by the last step, while the table's single line is still there.
    EXPECT_EQ(cartLines().size(), 1u) << "the table's cart";
}

TEST_F(KeyboardPosPageTest, theQuantityFieldStripsCommasRestoresWhatIsNoNumberAndOnlyReformatsTheSameNumber) {
    loadCatalogue();
    KeyboardPosPage &page = openPage({lineOf(6, 20, 2), lineOf(8, 5, 4)});
    // Created after the page has settled, so the notifications of opening it are not counted and
    // the zero checks below speak of the edits alone.
    QSignalSpy changes(&sale(), &NotifierBase::changed);

    // "2.0" is the number 2 that the line already holds. The text is tidied to "2", but the sale
    // state must not be touched, or a needless change would follow from just opening and leaving a
    // field.
    typeQuantity(page, 0, QStringLiteral("2.0"));
    EXPECT_EQ(changes.count(), 0) << "the same quantity calls nothing";
    EXPECT_EQ(page.table()->cartModel()->quantityText(0), QStringLiteral("2"));

    // The spy is not reset, so the count of 0 covers this edit and the one before it.
    typeQuantity(page, 0, QStringLiteral("abc"));
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(page.table()->cartModel()->quantityText(0), QStringLiteral("2"));

    // The comma is dropped as a thousands separator and not read as a decimal point: "1,250"
    // becomes 1250.
    typeQuantity(page, 0, QStringLiteral("1,250"));
    ASSERT_TRUE(processEventsUntil([&] { return cartLines()[0].quantity == 1250; }));
    EXPECT_EQ(page.table()->cartModel()->quantityText(0), QStringLiteral("1250"));

    // Losing the focus commits too: the cashier moves on to the barcode field.
    QLineEdit *editor = openEditor(page, 1);
    ASSERT_NE(editor, nullptr);
    typeByHand(editor, QStringLiteral("7"));
    page.barcodeSearch()->field()->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(processEventsUntil([&] { return cartLines()[1].quantity == 7; }));

    // A change of the cart while typing leaves the typed text alone.
    editor = openEditor(page, 1);
    ASSERT_NE(editor, nullptr);
    typeByHand(editor, QStringLiteral("12"));
    sale().setProductNote(0, QStringLiteral("no ice"));
    processEventsFor(20ms);
    EXPECT_EQ(editor->text(), QStringLiteral("12"));
    // The table takes no focus: a tap on another row ends the field as losing the focus would.
    tapCell(page, 0, Column::name);
    ASSERT_TRUE(processEventsUntil([&] { return cartLines()[1].quantity == 12; }));
    EXPECT_EQ(page.selectedRow(), 0);
}

// Follows the current row through a tap, a raise, new and repeated scans, and deletions. The steps
// depend on one another, as each starts from the selection the previous one left.
TEST_F(KeyboardPosPageTest, aNewLineBecomesTheCurrentRowAndARemovedOneMovesItBackWithinTheLines) {
    loadCatalogue();
    KeyboardPosPage &page = openPage({lineOf(6, 20, 1), lineOf(8, 5, 1), lineOf(9, 5, 1)});
    EXPECT_EQ(page.selectedRow(), 2) << "the lines found at the start count as added";
    tapCell(page, 0, Column::name);
    EXPECT_EQ(page.selectedRow(), 0);
    EXPECT_EQ(page.table()->cartModel()->selectedRow(), 0);

    // The sidebar works on the current row.
    QTest::mouseClick(page.increaseButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return cartLines()[0].quantity == 2; }));
    EXPECT_EQ(page.selectedRow(), 0) << "a raise adds no line";

    // A scan that makes a new line selects it.
    scan(QStringLiteral("ABC123"));
    ASSERT_TRUE(processEventsUntil([&] { return rowsOf(page) == 4; }));
    EXPECT_EQ(page.selectedRow(), 3);
    EXPECT_EQ(cartLines()[3].productId, 1);
    // The same product again goes onto its line: the selection stays where it is.
    tapCell(page, 1, Column::total);
    scan(QStringLiteral("ABC123"));
    ASSERT_TRUE(processEventsUntil([&] { return cartLines()[3].quantity == 2; }));
    EXPECT_EQ(page.selectedRow(), 1);

    // Deleting the selected last row moves the selection to the new last one.
    tapCell(page, 3, Column::name);
    tap(page, page.table()->actionRect(3, RowAction::remove));
    ASSERT_TRUE(processEventsUntil([&] { return rowsOf(page) == 3; }));
    EXPECT_EQ(page.selectedRow(), 2);
    QTest::mouseClick(page.clearItemButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return rowsOf(page) == 2; }));
    EXPECT_EQ(page.selectedRow(), 1);
    EXPECT_EQ(cartLines()[1].productId, 8);
}

// Compares pictures of the rows pixel by pixel: a change must alter the row concerned and leave
// the others alone, and undoing it must bring back the very same picture. It catches both a row
// that is not redrawn and one that keeps traces of an earlier state.
TEST_F(KeyboardPosPageTest, aRowIsPaintedAnewWhenWhatItShowsChangesAndAsBeforeWhenItChangesBack) {
    loadCatalogue();
    KeyboardPosPage &page = openPage({lineOf(6, 20, 1), lineOf(8, 5, 1), lineOf(9, 5, 1)});
    KeyboardCartTable *table = page.table();
    // Unit names are filled in after the rows appear. A first picture taken too early would lack
    // them, and the closing comparison would fail although nothing was wrong with the painting.
    ASSERT_TRUE(
        processEventsUntil([&] { return !table->cartModel()->index(0, Column::unit).data().toString().isEmpty(); }));
    const auto shown = [&] { return table->viewport()->grab().toImage(); };
    // Cuts one row out of a picture over its full width, taking the height position from the name
    // cell, so that selection colours outside the cells are compared too.
    const auto row = [&](const QImage &view, int at) {
        return view.copy(QRect(0, table->cellRect(at, Column::name).top(), view.width(), KeyboardCartTable::rowHeight));
    };
    // The selection is set before the first picture because it is part of what is painted. The
    // test returns to this same row at the end for that reason.
    tapCell(page, 1, Column::name);
    const QImage before = shown();

    QTest::mouseClick(page.increaseButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return cartLines()[1].quantity == 2; }));
    const QImage raised = shown();
    EXPECT_NE(row(raised, 1), row(before, 1)) << "its new quantity and totals";
    EXPECT_EQ(row(raised, 0), row(before, 0));
    EXPECT_EQ(row(raised, 2), row(before, 2));

    // Moving the selection from row 1 to row 2 has to redraw both, the row left as well as the row
    // entered, while row 0 keeps its picture.
    tapCell(page, 2, Column::name);
    const QImage moved = shown();
    EXPECT_NE(row(moved, 1), row(raised, 1)) << "no longer selected";
    EXPECT_NE(row(moved, 2), row(raised, 2)) << "selected";
    EXPECT_EQ(row(moved, 0), row(raised, 0));

    tapCell(page, 1, Column::name);
    QTest::mouseClick(page.decreaseButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return cartLines()[1].quantity == 1; }));
    // The whole viewport is compared here, not single rows: quantity 1 and selection on row 1 are
    // exactly the state of the first picture.
    EXPECT_EQ(shown(), before) << "the same lines and selection look as they did";
}

TEST_F(KeyboardPosPageTest, aLineDialogsAnswerIsDroppedWhenItsRowNoLongerHoldsTheLine) {
    loadCatalogue();
    KeyboardPosPage &page = openPage({lineOf(6, 20, 3), lineOf(8, 5, 2)});
    tap(page, page.table()->actionRect(1, RowAction::note));
    auto *dialog = qobject_cast<ProductNoteDialog *>(waitForDialog(QStringLiteral("ProductNoteDialog")));
    ASSERT_NE(dialog, nullptr);
    // Called on the sale state directly, since the open dialog stands between the user and the
    // table.
    sale().deleteProductCount(0); // the cart changes while the dialog is open
    ASSERT_TRUE(processEventsUntil([&] { return cartLines().size() == 1; }));
    QTest::keyClicks(dialog->noteField()->field(), QStringLiteral("no ice"));
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    processEventsFor(50ms);
    ASSERT_EQ(cartLines().size(), 1u);
    EXPECT_EQ(cartLines()[0].productId, 8);
    // The answer is not carried over to the line's new row either: product 8, now in row 0, stays
    // without a note.
    EXPECT_FALSE(cartLines()[0].note) << "the note was not for the line now in that row";
}

TEST_F(KeyboardPosPageTest, rowsShowTheirFiguresAndThePriceCellTapsOnlyForUsersWhoMayTypePrices) {
    loadCatalogue();
    // The right is loaded before the page opens, so the rows are built for a user who may change
    // prices. The case without it is the price tap of the add-only waiter, which does nothing.
    Permission mayPrice;
    mayPrice.canEditProductPrice = 1;
    loadRights(mayPrice);
    // 25 × 2 is 50. With type 1 the 10 is a percentage, so the discount shown is 5 and the total
    // 45.
    BagProductData percent = lineOf(6, 25, 2);
    percent.discount = 10;
    percent.discountType = 1;
    // 10 × 5 is 50. With type 0 the 10 is an amount taken once off the line and not off each
    // piece, so the total is 40.
    BagProductData amount = lineOf(8, 10, 5);
    amount.discount = 10;
    amount.discountType = 0;
    // A line with neither price nor quantity still has to be shown: the quantity reads 1 and the
    // price 0, the discount cell stays blank instead of showing a zero amount, and the missing
    // name becomes "--".
    BagProductData bare = lineOf(9, 0, 1);
    bare.price = std::nullopt;
    bare.quantity = std::nullopt;
    bare.product->name = QString(); // stored so by a pull that found no name
    bare.product->nameEn = QString();
    KeyboardPosPage &page = openPage({percent, amount, bare});
    KeyboardCartModel *model = page.table()->cartModel();
    const auto cell = [&](int row, Column column) { return model->index(row, column).data().toString(); };
    EXPECT_EQ(cell(0, Column::discount), AppHelpers::formatCurrency(5));
    EXPECT_EQ(cell(0, Column::total), AppHelpers::formatCurrency(45));
    EXPECT_EQ(cell(1, Column::discount), AppHelpers::formatCurrency(10));
    EXPECT_EQ(cell(1, Column::total), AppHelpers::formatCurrency(40));
    EXPECT_EQ(cell(2, Column::quantity), QStringLiteral("1"));
    EXPECT_EQ(cell(2, Column::unitPrice), AppHelpers::formatCurrency(0));
    EXPECT_EQ(cell(2, Column::discount), QString());
    EXPECT_EQ(cell(2, Column::name), QStringLiteral("--"));
    // The other figures come straight from the line, while the unit's name has to be awaited.
    ASSERT_TRUE(processEventsUntil([&] { return !cell(0, Column::unit).isEmpty(); }));
    EXPECT_EQ(model->index(0, Column::unitPrice).data(Qt::ToolTipRole).toString(), localized("edit_item_price"));

    tapCell(page, 1, Column::unitPrice);
    EXPECT_NE(waitForDialog(QStringLiteral("OpenPriceDialog")), nullptr);
}

// Rights still loading after the short wait are the user's stored ones: no stored row allows any discount, a
// stored limit holds and a stored refusal stands.
TEST_F(KeyboardPosPageTest, aDiscountTappedWhileTheRightsLoadWaitsOnceThenGoesByTheStoredRights) {
    loadCatalogue();
    KeyboardPosPage &page = openPage({lineOf(6, 20, 5)});
    // Keeps the rights in their loading state for the whole test; the last line checks that they
    // never left it. What decides is therefore the stored row or its absence.
    holdRightsLoading();
    Permission limited;
    limited.canDiscountProduct = 1;
    limited.allowedDiscountPercent = 10;
    Permission denied;
    denied.canDiscountProduct = 0;
    const QString overLimit = localized("allowed_discount_percent_less").arg(AppHelpers::formatNumber(10));
    // `refusal` matters just for the cases that open the dialog. With `opens` false the tap itself
    // is refused and no discount can be entered.
    struct Case {
        const char *label;
        std::optional<Permission> stored;
        std::optional<QString> refusal; // of 10.5 %; none: applied
        bool opens = true;
    };
    // "Nothing stored" has to come first, because the rows written by the later cases stay in
    // storage.
    for (const Case &c :
         {Case{"nothing stored", std::nullopt, std::nullopt}, Case{"a stored limit", limited, overLimit},
          Case{"a stored refusal", denied, std::nullopt, false}}) {
        SCOPED_TRACE(c.label);
        if (c.stored)
            storeRights(*c.stored);
        toasts.clear();
        // Takes off the 10.5 that the first case applied. Left in place, it would make the later
        // check that no discount was set fail.
        sale().setProductDiscount(0, 0, 0);
        ASSERT_TRUE(processEventsUntil([&] { return !cartLines().front().discount.value_or(0); }));
        tap(page, page.table()->actionRect(0, RowAction::discount));
        processEventsFor(30ms);
        // Checked before the timers move: the dialog must not open on the spot while the rights
        // are still loading.
        EXPECT_EQ(openDialog(QStringLiteral("DiscountDialog")), nullptr) << "it waits first";
        // The wait runs on timers the test controls, so it ends when they are advanced and not
        // through real time passing.
        timers.advance(100ms);
        if (!c.opens) {
            ASSERT_TRUE(processEventsUntil([&] { return !toasts.isEmpty(); }));
            EXPECT_EQ(toasts, QStringList{localized("no_permission_discount")});
            // The toast could come together with a dialog opened by mistake, so events run a
            // little longer before its absence is checked.
            processEventsFor(50ms);
            EXPECT_EQ(openDialog(QStringLiteral("DiscountDialog")), nullptr);
            continue;
        }
        auto *dialog = static_cast<DiscountDialog *>(waitForDialog(QStringLiteral("DiscountDialog")));
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(toasts.isEmpty());
        // Button 1 picks the percentage, the same number as discountType 1 on a line. 10.5 lies
        // just above the stored limit of 10, so the limit decides the case, and a value cut down
        // to a whole 10 would show up too.
        QTest::mouseClick(dialog->typeButton(1), Qt::LeftButton);
        QTest::keyClicks(dialog->field(), QStringLiteral("10.5"));
        QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
        processEventsFor(20ms);
        if (!c.refusal) {
            ASSERT_TRUE(processEventsUntil([&] { return cartLines().front().discount == 10.5; }));
            continue;
        }
        // The same dialog object must still be open with the error inside it, so the user can
        // correct the figure without starting again.
        ASSERT_EQ(openDialog(QStringLiteral("DiscountDialog")), dialog) << "refused: the dialog stays";
        EXPECT_EQ(dialog->error(), *c.refusal);
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return !openDialog(QStringLiteral("DiscountDialog")); }));
        EXPECT_FALSE(cartLines().front().discount.value_or(0));
    }
    EXPECT_TRUE(container.read(permissionsNotifierProvider).state().isLoading()) << "still loading throughout";
}

TEST_F(KeyboardPosPageTest, continueOpensTheInstalledCheckoutInThePagesPlaceWithTheFirstInvoiceType) {
    loadCatalogue();
    // The override has to be in place before the page is opened. It supplies a plain label as the
    // checkout screen, so the test is about how the page swaps screens and not about a real
    // checkout.
    container.overrideWith(postPageSlotsProvider, [](ProviderContainer &) {
        auto screens = std::make_shared<PostPageSlots>();
        screens->checkoutScreen = [](ProviderContainer &, const PriceDate &) {
            // Created without a parent; whoever calls the slot takes it over. The object name is
            // what the test later recognises it by.
            auto *screen = new QLabel(QStringLiteral("checkout"));
            screen->setObjectName(QStringLiteral("OrderCalculate"));
            return screen;
        };
        return screens;
    });
    KeyboardPosPage &page = openPage({lineOf(6, 20, 1)});
    // The invoice types arrive after the page is shown. Pressed earlier, the button would have no
    // first type to select.
    ASSERT_TRUE(processEventsUntil([&] { return !page.invoiceTypes().empty(); }));
    settle();
    QTest::mouseClick(page.continueButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return page.checkoutScreen() != nullptr; }));
    EXPECT_EQ(page.checkoutScreen()->objectName(), QStringLiteral("OrderCalculate"));
    EXPECT_TRUE(page.checkoutScreen()->isVisible());
    EXPECT_FALSE(page.table()->isVisible());
    // ASSERT because the next line dereferences the optional, which would be undefined behaviour
    // without a value.
    ASSERT_TRUE(sale().state().selectedInvoiceType);
    EXPECT_EQ(sale().state().selectedInvoiceType->id, page.invoiceTypes().front().id);

    tapCell(page, 0, Column::name); // hidden: nothing
    // Clearing the price date is what closes the checkout. The page is expected to remove the
    // screen and show its table again, with the line untouched.
    main().setPriceDate(std::nullopt);
    ASSERT_TRUE(processEventsUntil([&] { return page.checkoutScreen() == nullptr && page.table()->isVisible(); }));
    EXPECT_EQ(rowsOf(page), 1) << "the page comes back as it was";
}

TEST_F(KeyboardPosPageTest, theSidebarShowsTheTotalsOverTheGrandTotalInItsGreenBoxAndAnEmptyCartKeepsTheTitles) {
    loadCatalogue();
    // 20 × 2 less 10 % takes 4 off, so there is a real discount for the summary to show and the
    // minus sign does not stand before a zero.
    BagProductData discounted = lineOf(6, 20, 2);
    discounted.discount = 10;
    discounted.discountType = 1;
    KeyboardPosPage &page = openPage({discounted, lineOf(8, 5, 3)});
    // The totals are calculated after the page opens. They are awaited, allowed to settle and then
    // copied, so the labels are compared with one fixed set of figures.
    ASSERT_TRUE(processEventsUntil([&] { return sale().state().paginateResponse.has_value(); }));
    settle();
    const PriceDate totals = *sale().state().paginateResponse;
    ASSERT_GT(totals.total_discount, 0);
    EXPECT_EQ(page.totalLabel()->text(), AppHelpers::formatCurrency(totals.price));
    EXPECT_EQ(page.taxLabel()->text(), AppHelpers::formatCurrency(totals.total_tax));
    // The total is held as a positive number; the minus sign is added by the label.
    EXPECT_EQ(page.discountLabel()->text(), QStringLiteral("-") + AppHelpers::formatCurrency(totals.total_discount));
    EXPECT_EQ(page.grandTotalLabel()->text(), AppHelpers::formatCurrency(totals.total_price));

    // The grand total: its own green box between the summary lines and the continue button, caption over amount.
    QWidget *box = page.grandTotalBox();
    ASSERT_TRUE(box->isVisible());
    EXPECT_EQ(page.grandTotalCaption()->text(), localized("grand_total"));
    EXPECT_EQ(page.grandTotalCaption()->font().pixelSize(), 13);
    EXPECT_EQ(page.grandTotalCaption()->font().weight(), QFont::Bold);
    EXPECT_EQ(page.grandTotalLabel()->font().pixelSize(), 28);
    EXPECT_EQ(page.grandTotalLabel()->font().weight(), QFont::ExtraBold);
    EXPECT_LT(page.grandTotalCaption()->geometry().bottom(), page.grandTotalLabel()->geometry().top());
    // Positions are mapped to the page, as the widgets compared may sit in different containers
    // where their own y values would have nothing in common.
    const auto topIn = [&](QWidget *widget) { return widget->mapTo(&page, QPoint(0, 0)).y(); };
    EXPECT_LT(topIn(page.discountLabel()), topIn(box));
    // The + 1 turns "less than" into "at most": a box ending at 160 may touch a button starting at
    // 160, but may not overlap it.
    EXPECT_LT(topIn(box) + box->height(), topIn(page.continueButton()) + 1);
    const QImage picture = box->grab().toImage();
    // Taken in the middle of the width, three pixels below the top edge. The checks ask for a
    // clear lead of green over red and blue and not for one exact colour, so the shade can be
    // adjusted.
    const QColor fill = picture.pixelColor(picture.width() / 2, 3);
    EXPECT_GT(fill.green(), fill.red() + 60) << "green: " << fill.name().toStdString();
    EXPECT_GT(fill.green(), fill.blue() + 20) << "green: " << fill.name().toStdString();
    // Stops at the first pixel lighter than 240 of 255. One is enough, as smoothed letter edges
    // are darker than the text's own colour.
    bool whiteText = false;
    for (int y = 0; y < picture.height() && !whiteText; ++y)
        for (int x = 0; x < picture.width() && !whiteText; ++x)
            whiteText = picture.pixelColor(x, y).lightness() > 240;
    EXPECT_TRUE(whiteText) << "the texts are white on the green";

    // Emptied: the column titles stay, with the empty text under them where the rows were.
    QTest::mouseClick(page.clearAllButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return rowsOf(page) == 0; }));
    processEventsFor(30ms);
    EXPECT_TRUE(page.tableHeader()->isVisible());
    EXPECT_TRUE(page.emptyView()->isVisible());
    // The header may end exactly where the empty text begins, but must not reach into it.
    EXPECT_LE(topIn(page.tableHeader()) + page.tableHeader()->height(), topIn(page.emptyView()));
    EXPECT_EQ(page.tableHeader()->width(), page.emptyView()->width()) << "the titles span the empty table";
    EXPECT_GT(page.table()->columnWidth(Column::name), page.table()->columnWidth(Column::unit))
        << "the columns keep their widths for the titles";
}

TEST_F(KeyboardPosPageTest, aUnitNameThatCouldNotBeReadIsAskedAgainAtTheNextChangeOfTheCart) {
    loadCatalogue();
    // Runs one statement and reports its text if it fails. The statement is captured by value, so
    // the task owns its copy however long it runs.
    const auto sql = [](const std::string &statement) {
        ASSERT_TRUE(runTask(ConfigDB::run([statement](SqliteConnection &db) { return db.query(statement, {}); })).ok())
            << statement;
    };
    sql("DELETE FROM units WHERE _id = 977");
    // Points at a unit id that has just been deleted from the table, so the first read of its name
    // finds nothing. The second line has a readable unit and serves as a marker for when the reads
    // are done.
    BagProductData unknown = lineOf(6, 20, 1);
    unknown.unitId = 977; // not stored yet: the units arrive with a later pull
    KeyboardPosPage &page = openPage({unknown, lineOf(8, 5, 1)});
    KeyboardCartModel *model = page.table()->cartModel();
    const auto unitOf = [&](int row) { return model->index(row, Column::unit).data().toString(); };
    // The reads go one after another: once the second line's unit shows, the first one's has failed.
    ASSERT_TRUE(processEventsUntil([&] { return !unitOf(1).isEmpty(); }));
    processEventsFor(30ms);
    EXPECT_EQ(unitOf(0), QString());

    sql("INSERT INTO units (_id, name, nameEn) VALUES (977, 'Crate', 'Crate')");
    // The change is made to the other line on purpose: any change of the cart must ask again for a
    // blank unit, not just one to the line that lacks it.
    tapCell(page, 1, Column::name);
    QTest::mouseClick(page.increaseButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return cartLines()[1].quantity == 2; }));
    EXPECT_TRUE(processEventsUntil([&] { return unitOf(0) == QStringLiteral("Crate"); }))
        << "the blank unit is read again";
}

// Product 2 scans as "SKU-2" and is sold in two units, so its scan opens the unit dialog; product 1 scans as
// "ABC123" and goes into the cart at once.
TEST_F(KeyboardPosPageTest, aScanWhileAnEarlierScansUnitDialogIsOpenIsRefusedAndTheDialogAddsItsOwnProduct) {
    loadCatalogue();
    for (const QString &locale : {QStringLiteral("en"), QStringLiteral("ar")}) {
        SCOPED_TRACE(locale.toStdString());
        UiTest::useLocale(locale);
        KeyboardPosPage &page = openPage({});
        // Starts from an empty cart, so whatever is in it later came from the dialog or from a
        // scan made in this round.
        scan(QStringLiteral("SKU-2"));
        auto *dialog = static_cast<AddProductDialog *>(waitForDialog(QStringLiteral("AddProductDialog")));
        ASSERT_NE(dialog, nullptr);
        ASSERT_EQ(dialog->unitChips().size(), 2u);
        // The second unit and not the preselected first, together with a quantity of 2: choices
        // that would be lost if the refused scan reset the dialog.
        QTest::mouseClick(dialog->unitChips()[1], Qt::LeftButton);
        // Copied, because the dialog is closed by the time the cart line is compared with it.
        const Variation chosen = dialog->selectedVariation();
        click(dialog, QStringLiteral("increaseQuantity"));

        scan(QStringLiteral("ABC123"));
        EXPECT_EQ(UiTest::toastText(page).toStdString(), localized("scan_refused_finish_add_first").toStdString());
        EXPECT_TRUE(cartLines().empty()) << "nothing goes in behind the dialog";
        ASSERT_EQ(openDialog(QStringLiteral("AddProductDialog")), dialog) << "the dialog stays as it was";
        UiTest::saveScreenshot(*window, QStringLiteral("keyboard_scan_refused_behind_unit_dialog_") + locale);

        QTest::mouseClick(dialog->addButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([this] { return !cartLines().empty(); }));
        ASSERT_TRUE(processEventsUntil([this] { return !openDialog(QStringLiteral("AddProductDialog")); }));
        // The code refused a moment ago is accepted once the dialog is gone, so the refusal does
        // not outlast it.
        scan(QStringLiteral("ABC123"));
        ASSERT_TRUE(processEventsUntil([this] { return cartLines().size() == 2; }));
        const std::vector<BagProductData> lines = cartLines();
        EXPECT_EQ(lines[0].productId, 2);
        EXPECT_EQ(lines[0].variantId, chosen.id);
        EXPECT_EQ(lines[0].unitId, chosen.unitId);
        EXPECT_EQ(lines[0].price, chosen.price);
        EXPECT_EQ(lines[0].quantity, 2) << "the quantity set in the dialog";
        EXPECT_EQ(lines[1].productId, 1);
        EXPECT_EQ(lines[1].quantity, 1);
        EXPECT_EQ(lines[1].price, lines[1].product->defaultVariation->price);
        EXPECT_TRUE(processEventsUntil([&] { return rowsOf(page) == 2; }));
        // The page was created with new in openPage(). It is deleted here directly so that the
        // next round does not have two pages listening to the same scans.
        delete &page;
    }
}

// Product 2 has room for one of its second unit, not two; product 1, scanned while the dialog is open, has plenty.
// The dialog checks the stock of its own product and unit.
TEST_F(KeyboardPosPageTest, aScansUnitDialogChecksTheStockOfItsOwnProduct) {
    loadCatalogue();
    KeyboardPosPage &page = openPage({});
    scan(QStringLiteral("SKU-2"));
    auto *dialog = static_cast<AddProductDialog *>(waitForDialog(QStringLiteral("AddProductDialog")));
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->unitChips().size(), 2u);
    QTest::mouseClick(dialog->unitChips()[1], Qt::LeftButton);
    const Variation chosen = dialog->selectedVariation();
    // The stock set below equals this size, so it has to be above 1 for the unit to differ from a
    // single piece.
    ASSERT_GT(chosen.unitSize.value_or(0), 1);
    // Stock is counted in pieces, so exactly one of the chosen unit is left. With a unit of 12 the
    // stock would be 12, while the quantity of 2 set next would need 24. It is written with the
    // dialog already open, so the check has to read the stock when adding.
    ASSERT_TRUE(runTask(ConfigDB::run([room = *chosen.unitSize](SqliteConnection &db) {
                    db.query("INSERT OR REPLACE INTO product_storing (productId, cost, quantity) VALUES (2, 0, ?)",
                             {room});
                })).ok());
    click(dialog, QStringLiteral("increaseQuantity"));
    // Product 1 has plenty in stock. Were the check to follow the last scanned product, the two
    // units would wrongly go through.
    scan(QStringLiteral("ABC123"));
    EXPECT_EQ(UiTest::toastText(page).toStdString(), localized("scan_refused_finish_add_first").toStdString());

    QTest::mouseClick(dialog->addButton(), Qt::LeftButton);
    QWidget *alert = waitForDialog(QStringLiteral("insufficientStockAlert"));
    ASSERT_NE(alert, nullptr) << "two of the unit do not fit";
    click(alert, QStringLiteral("okButton"));
    ASSERT_TRUE(processEventsUntil([this] { return !openDialog(QStringLiteral("AddProductDialog")); }));
    processEventsFor(50ms);
    EXPECT_TRUE(cartLines().empty());

    // The same product and unit again, this time with the dialog's starting quantity of 1, which
    // uses up the stock exactly and must be accepted.
    scan(QStringLiteral("SKU-2"));
    dialog = static_cast<AddProductDialog *>(waitForDialog(QStringLiteral("AddProductDialog")));
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->unitChips()[1], Qt::LeftButton);
    QTest::mouseClick(dialog->addButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([this] { return cartLines().size() == 1; }));
    EXPECT_EQ(cartLines()[0].productId, 2);
    EXPECT_EQ(cartLines()[0].unitId, chosen.unitId);
    EXPECT_EQ(cartLines()[0].quantity, 1) << "one of the unit fits";
}

// A price list chosen on the page prices what the barcode field adds, as it prices a tap: a code typed and entered
// (product 1, one unit, on "Wholesale"), and a scan that opens the unit dialog (product 2, on "VIP").
TEST_F(KeyboardPosPageTest, aCodeTypedOrScannedIsAddedAtTheChosenPriceListsPrice) {
    loadCatalogue();
    // The price lists have to be loaded before the page is opened, as the test then looks for the
    // chosen one among the entries of the page's field.
    ASSERT_TRUE(runTask(main().fetchPriceGroups(true)).ok());
    // Finds the price a list gives one variation and passes over entries without a price. As it
    // returns a value it cannot use ASSERT, so a missing price is recorded with ADD_FAILURE and
    // 0.0 is returned.
    const auto listPrice = [this](const PriceGroup &group, std::optional<std::int64_t> variationId) {
        for (const PriceGroupDetail &detail : group.details.value_or(std::vector<PriceGroupDetail>{}))
            if (detail.variationId == variationId && detail.price)
                return *detail.price;
        ADD_FAILURE() << "the list prices no variation " << variationId.value_or(0);
        return 0.0;
    };
    struct Case {
        const char *list;
        std::int64_t productId;
        bool scanned; // else typed by hand and entered
    };
    for (const Case &c : {Case{"Wholesale", 1, false}, Case{"VIP", 2, true}}) {
        SCOPED_TRACE(c.list);
        storage.setBags({LocalStorage::emptyBag()});
        KeyboardPosPage &page = openPage({});
        const auto &groups = main().state().priceGroups;
        const auto group = std::find_if(groups.begin(), groups.end(),
                                        [&](const PriceGroup &g) { return g.nameEn == QString::fromLatin1(c.list); });
        ASSERT_NE(group, groups.end());
        // A copy, because the iterator points into the notifier's state and choosing a list
        // changes that state.
        const PriceGroup chosen = *group;
        // Looked up by the label the page itself would show, which keeps the test independent of
        // the order of the lists and of the language.
        const int entry = page.priceGroupField()->findText(priceGroupLabel(chosen));
        ASSERT_GE(entry, 0);
        window->activateWindow();
        ASSERT_TRUE(UiTest::chooseItem(*page.priceGroupField(), entry));
        ASSERT_TRUE(processEventsUntil([&] { return main().state().selectedPriceGroup == chosen; }));

        // Its default unit, the one the list prices (the dialog's first).
        std::optional<Variation> unit;
        for (const Product &product : main().state().products)
            if (product.id == c.productId)
                unit = product.defaultVariation;
        // Checked before unit->id is read: a product missing from the loaded catalogue ends the
        // test here and not in an empty optional.
        ASSERT_TRUE(unit.has_value());
        const std::optional<std::int64_t> variationId = unit->id;
        const double expected = listPrice(chosen, variationId);
        if (c.scanned) {
            scan(QStringLiteral("SKU-2"));
            auto *dialog = static_cast<AddProductDialog *>(waitForDialog(QStringLiteral("AddProductDialog")));
            ASSERT_NE(dialog, nullptr);
            // The first chip is the default unit, whose price in the list was looked up as
            // `expected`.
            QTest::mouseClick(dialog->unitChips()[0], Qt::LeftButton);
            EXPECT_EQ(dialog->selectedVariation().price, expected) << "the dialog shows the list's price";
            // The dropdown was used last and may still have the focus, so the scanned characters
            // could have reached it and picked another entry.
            EXPECT_EQ(main().state().selectedPriceGroup, chosen) << "the scanner's keys chose no other list";
            QTest::mouseClick(dialog->addButton(), Qt::LeftButton);
        } else {
            QLineEdit *field = page.barcodeSearch()->field();
            window->activateWindow(); // no window manager gives it back after the list's popup
            processEventsFor(20ms);
            QTest::mouseClick(field, Qt::LeftButton);
            ASSERT_TRUE(processEventsUntil([field] { return field->hasFocus(); }));
            typeByHand(field, QStringLiteral("ABC123"));
            QTest::keyClick(field, Qt::Key_Return);
        }
        ASSERT_TRUE(processEventsUntil([this] { return cartLines().size() == 1; }));
        EXPECT_EQ(cartLines()[0].productId, c.productId);
        EXPECT_EQ(cartLines()[0].variantId, variationId);
        EXPECT_EQ(cartLines()[0].price, expected);
        // Guards the test itself: with equal prices the comparisons above would pass even if the
        // list were ignored.
        EXPECT_NE(expected, unit->price) << "the list's own price, not the default one";
        delete &page;
    }
}

// Saves pictures of the filled and the emptied page in both languages. The pictures are not
// compared with anything here; the checks cover the price list field and the emptying.
TEST_F(KeyboardPosPageTest, screenshotsOfThePageWithLinesAndEmpty) {
    loadCatalogue();
    ASSERT_TRUE(runTask(main().fetchPriceGroups(true)).ok());
    Permission mayPrice;
    mayPrice.canEditProductPrice = 1;
    loadRights(mayPrice);
    for (const QString &locale : {QStringLiteral("en"), QStringLiteral("ar")}) {
        UiTest::useLocale(locale);
        BagProductData discounted = lineOf(6, 20, 2);
        discounted.discount = 10;
        discounted.discountType = 1;
        discounted.note = QStringLiteral("No onions");
        std::vector<BagProductData> lines{discounted, lineOf(8, 7.5, 3)};
        // Twenty more lines, 22 in all. The quantities follow the id and run from 1 to 4: id 10
        // gives 10 % 4 + 1 = 3, id 12 gives 1.
        for (std::int64_t id = 10; id < 30; ++id)
            lines.push_back(lineOf(id, 3.25, double(id % 4 + 1)));
        // Index 2 is the first line from the loop, product 10, so the nameless row sits near the
        // top of the table.
        lines[2].product->name = QString(); // a product the server sent without a name
        lines[2].product->nameEn = QString();
        KeyboardPosPage &page = openPage(lines);
        EXPECT_TRUE(page.priceGroupColumn()->isVisible());
        EXPECT_EQ(page.priceGroupField()->count(), int(main().state().priceGroups.size()))
            << "no default entry in the list";
        // Moves the selection up from the last row, where opening the page leaves it, to the
        // second.
        tapCell(page, 1, Column::name);
        processEventsFor(80ms);
        UiTest::saveScreenshot(*window, QStringLiteral("keyboard_pos_page_") + locale);
        QTest::mouseClick(page.clearAllButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return rowsOf(page) == 0; }));
        processEventsFor(50ms);
        UiTest::saveScreenshot(*window, QStringLiteral("keyboard_pos_page_empty_") + locale);
        delete &page;
    }
}

} // namespace
