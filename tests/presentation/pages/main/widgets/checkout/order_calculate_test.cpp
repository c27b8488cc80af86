// The checkout screen reached from the touch page's continue: the form's amounts and checks, the save with its
// tickets or preview, the call invoice, and the pictures of the screen in both languages.
#include "presentation/pages/main/widgets/checkout/checkout_screen_test.h"

#include "DB/invoice_types_database.h"
#include "core/services/print_service.h"
#include "core/storage/localization.h"
#include "presentation/components/app_dialog.h"
#include "presentation/components/pos_toast.h"
#include "presentation/pages/main/widgets/order_detail/generate_check_page.h"
#include "presentation/pages/main/widgets/right_side/cart_dialogs.h"
#include "support/esc_pos_decoder.h"
#include "support/task_values.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;

namespace {

// Drives the checkout screen the way a cashier does and then reads what the press left behind:
// invoice or refund rows, tickets taken by the counter and kitchen listeners, toasts and screen
// state. A test sets its print and tax settings before openSale fills the bag, goes on with
// continueToCheckout, presses a button and waits with waitForTheAction before it looks at the
// database. Tickets and the upload are awaited separately, because the end of the action does not
// show that a printer or the server has received anything. The refund tests save a sale first and
// load it back into the cart, so their expected amounts depend on what that sale stored. Tests
// that loop over cases mostly build a new window per case, while listeners and event lists keep
// growing, so counts are compared with a value taken beforehand.
class OrderCalculateTest : public CheckoutScreenTest {};

TEST_F(OrderCalculateTest, aCashSaleIsPaidInFullPrintedUploadedAndTheBagIsGone) {
    // The test makes no sync call of its own: with autoSync on, the save has to lead to the upload
    // awaited at the end.
    run("UPDATE settings SET autoSync = 1");
    PostPage &page = openSale(sampleLines());
    OrderCalculate &screen = continueToCheckout(page);
    OrderInformation &form = *screen.form();
    // The prefill puts the whole total into cash, with two decimals. The two derived fields, paid
    // and remaining, show plain numbers, hence 46.00 against 46.
    EXPECT_EQ(form.cashField()->text(), QStringLiteral("46.00"));
    EXPECT_EQ(form.cardField()->text(), QStringLiteral("0.00"));
    EXPECT_EQ(form.totalPaidField()->text(), QStringLiteral("46"));
    EXPECT_EQ(form.remainField()->text(), QStringLiteral("0"));
    EXPECT_EQ(screen.lineTexts().size(), 2u);
    EXPECT_EQ(screen.priceInfo()->grandTotalText(), AppHelpers::formatCurrency(46));

    press(form.saveButton());
    ASSERT_TRUE(waitForTheAction(page));
    EXPECT_EQ(page.checkoutScreen(), nullptr) << "the checkout closed";
    const auto rows = invoices();
    // An assertion that ends the test, because rows[0] is indexed right below and again for the
    // ticket.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["paidAmount"], 46.0);
    EXPECT_EQ(rows[0]["remainAmount"], 0.0);
    EXPECT_EQ(rows[0]["cashAmount"], 46.0);
    EXPECT_TRUE(cartLines().empty()) << "the paid bag is gone";
    EXPECT_FALSE(sale().state().printInvoice.has_value());

    // The ticket reaches the listener through the event loop, so it can arrive after the action
    // has ended and needs its own wait.
    ASSERT_TRUE(processEventsUntil([this] { return counter.tickets().size() == 1; }));
    const DecodedTicket ticket = decodeEscPos(counter.tickets().front());
    ASSERT_EQ(ticket.qrCodes.size(), 1u);
    std::map<int, QByteArray> fields = qrCodeFields(ticket);
    // The QR code has to carry the same total and tax as the stored row, in its fields 4 and 5.
    EXPECT_DOUBLE_EQ(fields[4].toDouble(), rows[0]["total"].get<double>());
    EXPECT_DOUBLE_EQ(fields[5].toDouble(), rows[0]["taxAmount"].get<double>());
    // The prices include 15 % tax, so 46.00 holds 46 x 15 / 115 = 6.00 of it.
    EXPECT_DOUBLE_EQ(fields[5].toDouble(), 6.0);
    EXPECT_EQ(kitchen.accepted(), 0) << "the kitchen split is off";

    // The upload goes on after the checkout has closed, so it gets its own limit of 30 s. The
    // row's isSynced mark is the sign that it is through.
    ASSERT_TRUE(
        processEventsUntil([this] { return count("SELECT COUNT(*) FROM invoices WHERE isSynced = 1") == 1; }, 30s));
    // Counted once the row is marked, so a sale sent twice would show as two requests.
    EXPECT_EQ(requestsTo("/api/sell").size(), 1u);
}

// What a save prints with each print setting: tickets in the order the printers took them.
TEST_F(OrderCalculateTest, theSavePrintsWhatThePrintSettingsSay) {
    // One combination of settings with the full list of acceptances it must cause. The third
    // printer is named in the settings only where copyPrinter is set.
    struct Case {
        std::int64_t autoPrint;
        std::int64_t split;
        bool copyPrinter;
        std::vector<std::string> accepted;
    };
    const std::vector<Case> cases = {
        {1, 0, false, {"counter accepted"}},
        {1, 0, true, {"counter accepted", "copy accepted"}},
        {1, 1, false, {"counter accepted", "kitchen accepted"}},
    };
    // The copy printer writes into the same event list as the other listeners, which makes the
    // order across printers comparable.
    PrinterListener copy{{.name = "copy"}, &events};
    // The row's _id 3 has to match the copyPrinterId set in the loop, and its address is that of
    // the listener just started.
    run("INSERT INTO printers (_id, deviceName, address, printerType, status, isDefault) VALUES "
        "(3, 'Copy', ?, 'network', 1, 0)",
        {copy.address().toStdString()});
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "autoPrint " << c.autoPrint << " split " << c.split << " copy "
                                        << c.copyPrinter);
        useSettings(c.autoPrint, c.split, [&](Setting &setting) {
            if (c.copyPrinter)
                setting.copyPrinterId = 3;
        });
        // The event list is not cleared between cases, so this marks where the current case
        // begins.
        const std::size_t before = events.list().size();
        // Returns this case's events that contain the given text, in the order they happened. It
        // reads the list anew on each call, so it can be polled while tickets are still arriving.
        const auto since = [&](const char *what) {
            std::vector<std::string> found;
            const auto all = events.list();
            for (std::size_t i = before; i < all.size(); ++i)
                if (all[i].find(what) != std::string::npos)
                    found.push_back(all[i]);
            return found;
        };
        // A new window per case takes the previous case's page away with it, and openSale finds an
        // empty layout.
        window = std::make_unique<QWidget>();
        window->resize(1366, 768);
        new QVBoxLayout(window.get());
        PostPage &page = openSale(sampleLines());
        press(continueToCheckout(page).form()->saveButton());
        ASSERT_TRUE(waitForTheAction(page));
        // Waits for finished tickets rather than accepted connections, so a ticket still being
        // sent is not taken for done. On failure the events and toasts are printed, as they tell
        // which printer was left out.
        ASSERT_TRUE(processEventsUntil([&] { return since("finished").size() >= c.accepted.size(); }))
            << testing::PrintToString(events.list()) << toasts.join(QLatin1Char('|')).toStdString();
        // The wait above is already content with the expected number. These 100 ms give a surplus
        // ticket the time to appear before the exact comparison.
        processEventsFor(100ms);
        const std::vector<std::string> got = since("accepted");
        // Comparing the whole list checks number and order together: with split on, the counter
        // has to come before the kitchen.
        EXPECT_EQ(got, c.accepted);
    }
}

TEST_F(OrderCalculateTest, withoutAutomaticPrintingThePreviewOpensAndNothingPrintsBeforeItsPrintButton) {
    // Both automatic printing and the kitchen split are off, which leaves the preview as the way
    // to a ticket.
    useSettings(0, 0);
    PostPage &page = openSale(sampleLines());
    press(continueToCheckout(page).form()->saveButton());
    QWidget *preview = waitForDialog(QStringLiteral("GenerateCheckPage"));
    ASSERT_NE(preview, nullptr);
    // Nothing signals that no print will come, so the test lets 200 ms pass before it checks that
    // the counter stayed idle.
    processEventsFor(200ms);
    EXPECT_EQ(counter.accepted(), 0) << "no bytes before print";
    // The save has stored the invoice by now but is not over: isOrderLoading stays set while the
    // preview is open, and the action ends after the preview is closed.
    EXPECT_TRUE(sale().state().isOrderLoading) << "the checkout waits for the preview";
    EXPECT_EQ(invoices().size(), 1u);

    auto *check = qobject_cast<GenerateCheckPage *>(preview);
    // The preview gets its settings some turns of the event loop after it opens, so the print
    // button is pressed once they are there.
    ASSERT_TRUE(processEventsUntil([&] { return check->hasSettings(); }));
    press(check->printButton());
    ASSERT_TRUE(processEventsUntil([this] { return counter.tickets().size() == 1; }));
    // The page found by name sits inside a dialog, so its window is what has to be closed. Without
    // this the wait below would run out, since the save waits for the preview.
    qobject_cast<QDialog *>(preview->window())->reject();
    ASSERT_TRUE(waitForTheAction(page));
    EXPECT_EQ(page.checkoutScreen(), nullptr);
}

TEST_F(OrderCalculateTest, aStoppedPrinterIsToldAndTheSaleStays) {
    // The address points to a port nobody listens on, so connecting fails while the printer row
    // itself stays valid and enabled.
    run("UPDATE printers SET address = ? WHERE _id = 1",
        {QStringLiteral("127.0.0.1:%1").arg(PrinterListener::unusedPort()).toStdString()});
    PostPage &page = openSale(sampleLines());
    press(continueToCheckout(page).form()->saveButton());
    ASSERT_TRUE(waitForTheAction(page));
    // A failed print does not undo the sale: the invoice is stored and the checkout closes as
    // after a printed one.
    EXPECT_EQ(invoices().size(), 1u);
    EXPECT_EQ(page.checkoutScreen(), nullptr);
    ASSERT_FALSE(toasts.isEmpty());
    // Only the start of the message is compared, as the text after the colon is the connection
    // error and can differ between systems.
    EXPECT_TRUE(toasts.back().startsWith(localized("print_error") + QStringLiteral(": ")))
        << toasts.back().toStdString();
}

TEST_F(OrderCalculateTest, aCallInvoicePrintsOnlyItsKitchenTicketsWhateverThePrintSettings) {
    // Automatic printing and the kitchen split are both off, and the kitchen still has to get its
    // ticket: the call button does not follow these two settings.
    useSettings(0, 0, [](Setting &setting) { setting.call_invoice = 1; });
    PostPage &page = openSale(sampleLines(), 1, [](BagData &bag) { bag.caller_name = QStringLiteral("Sara"); });
    OrderCalculate &screen = continueToCheckout(page);
    // The call button has to be on show here, with call_invoice set and a caller name in the bag.
    ASSERT_FALSE(screen.form()->callButton()->isHidden());
    press(screen.form()->callButton());
    ASSERT_TRUE(waitForTheAction(page));
    ASSERT_TRUE(processEventsUntil([this] { return kitchen.tickets().size() == 1; }));
    // Checked after the kitchen ticket has arrived, when printing for this call is known to have
    // run.
    EXPECT_EQ(counter.accepted(), 0) << "no customer ticket";
    EXPECT_EQ(openDialog(QStringLiteral("GenerateCheckPage")), nullptr) << "no preview";
    const auto rows = run("SELECT isCall, status, customerName FROM invoices");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["isCall"], 1);
    EXPECT_EQ(rows[0]["status"], 0);
}

// With the kitchen tickets on and no main group linked to a kitchen printer, a sale sends the kitchen nothing (not
// even to the print queue, which could never print it) and the cashier hears once, whole, what to do; a register
// started again says it once more. With one group linked, the tickets of the other are named whole after each sale.
TEST_F(OrderCalculateTest, kitchenTicketsWithNoGroupLinkedToAPrinterAreToldOnceWhatToDo) {
    useSettings(1, 1);
    // The links are removed behind the app's back, so the catalogue is loaded again to bring its
    // categories in line with the table.
    run("UPDATE categories SET printerId = NULL");
    loadCatalogue();
    // Brings back the real toast widgets in place of the recorded list, because this test checks
    // the words as they fit on the screen.
    AppToast::resetToastFunction();
    // The toast's words as shown: cut with an ellipsis where they do not fit.
    const auto shownToast = [this] {
        // Takes the last toast in the window and gives an empty string if there is none or its
        // label is hidden, so "no toast" can be compared like any other text.
        const auto shown = window->findChildren<QWidget *>(QStringLiteral("toast"));
        const auto *label = shown.isEmpty() ? nullptr : shown.last()->findChild<QLabel *>(QStringLiteral("toastText"));
        return label && label->isVisible() ? label->text() : QString();
    };
    // Makes one complete sale in the same window and returns when its counter ticket is in, so the
    // caller can look at the toast this sale left.
    const auto sell = [&](std::vector<BagProductData> lines) {
        const std::size_t printed = counter.tickets().size();
        // A toast left from the sale before would otherwise be read as this sale's message, and
        // the check for silence after the second sale would fail.
        PosToast::dismissAll(window.get());
        // The window is kept from sale to sale here, unlike in the looping tests that replace it,
        // so the old page is removed by hand before the next one opens.
        delete window->findChild<PostPage *>();
        PostPage &page = openSale(std::move(lines));
        press(continueToCheckout(page).form()->saveButton());
        ASSERT_TRUE(waitForTheAction(page));
        ASSERT_TRUE(processEventsUntil([&] { return counter.tickets().size() == printed + 1; }));
        // The counter ticket may be in before the toast is up, so the loop runs a little longer.
        processEventsFor(100ms);
    };
    for (const char *locale : {"en", "ar"}) {
        SCOPED_TRACE(locale);
        UiTest::useLocale(QString::fromLatin1(locale));
        // A register started again.
        const PrintServiceHooks hooks = PrintService::hooks();
        // The reset makes the print service forget that it has already told the cashier. The hooks
        // are read before it and set again after it, so printing goes on with the same ones.
        PrintService::resetForTests();
        PrintService::setHooks(hooks);
        sell(sampleLines());
        EXPECT_EQ(shownToast(), localized("kitchen_printers_not_linked"));
        UiTest::saveScreenshot(*window, QStringLiteral("kitchen_printers_not_linked_%1").arg(QLatin1String(locale)));
        // The second sale runs without a reset between, and this time the cashier must see no
        // message.
        sell(sampleLines());
        EXPECT_EQ(shownToast(), QString()) << "told again after the next sale";
    }
    // Checked after four sales, two per language: none of them may leave a kitchen ticket waiting.
    EXPECT_EQ(count("SELECT COUNT(*) FROM kitchen_print_queue"), 0);
    EXPECT_EQ(kitchen.accepted(), 0);

    // Product 1's main group gets the kitchen printer; product 4's stays without.
    const auto mainGroupOf = [this](std::int64_t productId) -> Category {
        for (const Product &product : main().state().products)
            if (product.id == productId && product.category && product.category->parent)
                return *product.category->parent;
        ADD_FAILURE() << "no main group for product " << productId;
        return {};
    };
    const Category linked = mainGroupOf(1);
    const Category other = mainGroupOf(4);
    // The two products have to be in different groups. In one group, linking it would give both a
    // printer and no ticket would be missing.
    ASSERT_NE(linked.id, other.id);
    run("UPDATE categories SET printerId = 2 WHERE _id = ?", {SqlValue(*linked.id)});
    loadCatalogue();
    for (const char *locale : {"en", "ar"}) {
        SCOPED_TRACE(locale);
        UiTest::useLocale(QString::fromLatin1(locale));
        // The listener counts across the whole test, so each round compares with its own starting
        // value.
        const int before = kitchen.accepted();
        // One line from each group: product 1 gives the one kitchen ticket, product 4 the message
        // with its group's name.
        sell({lineOf(1, 11.5, 2), lineOf(4, 23, 1)});
        ASSERT_TRUE(processEventsUntil([&] { return kitchen.accepted() == before + 1; }));
        // Unlike the message about no links at all, this one is expected again in the second
        // round, though the print service is not reset in between.
        EXPECT_EQ(shownToast(), localized("kitchen_printer_missing") + QStringLiteral(": ") + other.name.value_or(""));
        UiTest::saveScreenshot(*window, QStringLiteral("kitchen_printer_missing_%1").arg(QLatin1String(locale)));
    }
    UiTest::useLocale(QStringLiteral("en"));
}

// The form refuses before the sale engine starts: nothing is saved and the engine never takes the sale, also
// where it would refuse the same sale itself.
TEST_F(OrderCalculateTest, theChecksStopTheSaveWithTheirMessage) {
    // The payment method, the amounts typed and the one message expected. An empty customer leaves
    // the bag without one.
    struct Case {
        const char *name;
        std::int64_t payment;
        QString cash;
        QString card;
        QString message;
        std::optional<std::int64_t> customer;
    };
    // The total is 46: the first case pays 45, the second 40 + 7 = 47, so both sides of the
    // equality check are tried one unit away. Customer 1 is the walk-in customer and counts as no
    // customer for credit.
    const std::vector<Case> cases = {
        {"cash one unit short", 1, QStringLiteral("45"), QStringLiteral("0"),
         localized("paid_amount_must_equal_invoice_total"), std::nullopt},
        {"card and cash above the total", 1, QStringLiteral("40"), QStringLiteral("7"),
         localized("paid_amount_must_equal_invoice_total"), std::nullopt},
        {"credit without a customer", 3, QStringLiteral("0"), QStringLiteral("0"),
         localized("customer_required_credit"), std::nullopt},
        {"credit for the walk-in customer", 3, QStringLiteral("0"), QStringLiteral("0"),
         localized("customer_required_credit"), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        window = std::make_unique<QWidget>();
        window->resize(1366, 768);
        new QVBoxLayout(window.get());
        PostPage &page = openSale(sampleLines(), 1, [&c](BagData &bag) {
            if (c.customer)
                bag.selected_user = Customer::fromJson(Json{{"_id", *c.customer}, {"name", "Walk-in"}});
        });
        OrderInformation &form = *continueToCheckout(page).form();
        // The method comes before the amounts, because a method button refills both fields and
        // would overwrite what was typed.
        click(&form, QStringLiteral("payment_%1").arg(c.payment));
        type(form.cashField(), c.cash);
        type(form.cardField(), c.card);
        // Clears what came up on the way to the checkout, so that the list holds just what the
        // save says.
        toasts.clear();
        // isOrderLoading could go up and down again before the test looks, so each change is
        // watched and the flag, once set, stays set.
        bool saveStarted = false;
        const QMetaObject::Connection watching = QObject::connect(
            &sale(), &NotifierBase::changed, [&] { saveStarted = saveStarted || sale().state().isOrderLoading; });
        press(form.saveButton());
        ASSERT_TRUE(waitForTheAction(page));
        // The watcher writes to a local of this loop round, so it is disconnected before that
        // local goes away.
        QObject::disconnect(watching);
        // The list is joined and compared whole, so a second message after the expected one fails
        // as well.
        EXPECT_EQ(toasts.join(QLatin1Char('|')).toStdString(), c.message.toStdString());
        EXPECT_FALSE(saveStarted) << "the sale engine took the sale";
        EXPECT_NE(page.checkoutScreen(), nullptr) << "the checkout stays";
        EXPECT_TRUE(invoices().empty());
    }
}

TEST_F(OrderCalculateTest, theMethodButtonsRefillTheAmountsAndTypingAddsUp) {
    OrderInformation &form = *checkoutOf(sampleLines()).form();
    const auto fields = [&form] {
        return QStringList{form.cashField()->text(), form.cardField()->text(), form.totalPaidField()->text(),
                           form.remainField()->text()};
    };
    click(&form, QStringLiteral("payment_2"));
    EXPECT_EQ(fields(), (QStringList{"0.00", "46.00", "46", "0"}));
    // Credit empties both amounts. Remaining is paid minus total, 0 - 46 = -46, so money still
    // owed is negative.
    click(&form, QStringLiteral("payment_3"));
    EXPECT_EQ(fields(), (QStringList{"0.00", "0.00", "0", "-46"}));
    click(&form, QStringLiteral("payment_1"));
    // The letter and the comma are dropped while typing, which leaves 10 and 5. Paid is then 15
    // and remaining 15 - 46 = -31.
    type(form.cashField(), QStringLiteral("1a0"));
    type(form.cardField(), QStringLiteral("5,"));
    EXPECT_EQ(fields(), (QStringList{"10", "5", "15", "-31"})) << "only digits and the point are taken";
}

TEST_F(OrderCalculateTest, creditPayingNothingSavesMinusTheTotalAsRemaining) {
    PostPage &page = openSale(sampleLines(), 3, [this](BagData &bag) {
        // Customer 5 is a real customer, unlike the walk-in customer with id 1, for whom credit is
        // refused.
        bag.selected_user = Customer::fromJson(Json{{"_id", 5}, {"name", "Omar"}});
    });
    OrderInformation &form = *continueToCheckout(page).form();
    EXPECT_EQ(form.remainField()->text(), QStringLiteral("-46"));
    press(form.saveButton());
    ASSERT_TRUE(waitForTheAction(page));
    const auto rows = invoices();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["paidAmount"], 0.0);
    // The row keeps the sign shown on the form: 0 paid - 46 total = -46.
    EXPECT_EQ(rows[0]["remainAmount"], -46.0);
}

TEST_F(OrderCalculateTest, aTotalWithMoreDigitsThanShownIsSavedFromThePrefill) {
    // 1.11 with 15 % on top: 1.2765, due and prefilled as 1.28.
    useSettings(1, 0, [](Setting &setting) { setting.taxIncluded = 0; });
    PostPage &page = openSale({lineOf(1, 1.11, 1)});
    OrderInformation &form = *continueToCheckout(page).form();
    // Compared with a tolerance, since 1.11 x 1.15 has no exact binary value.
    ASSERT_NEAR(form.total(), 1.2765, 1e-9);
    EXPECT_EQ(form.cashField()->text(), QStringLiteral("1.28"));
    press(form.saveButton());
    ASSERT_TRUE(waitForTheAction(page));
    // The 1.28 in the field is more than the exact 1.2765, so the check has to compare against the
    // rounded amount due. Compared exactly, a sale paid as prefilled would be refused.
    EXPECT_TRUE(toasts.filter(localized("paid_amount_must_equal_invoice_total")).isEmpty());
    const auto rows = invoices();
    ASSERT_EQ(rows.size(), 1u);
    // The total is stored with all its digits and the cash as paid. Remaining is counted from the
    // rounded amount, so it is 0 and not 1.28 - 1.2765 = 0.0035.
    EXPECT_NEAR(rows[0]["total"].get<double>(), 1.2765, 1e-9);
    EXPECT_EQ(rows[0]["cashAmount"].get<double>(), 1.28);
    EXPECT_EQ(rows[0]["remainAmount"].get<double>(), 0.0);
}

TEST_F(OrderCalculateTest, anOrderNumberLeadsTheTrimmedNote) {
    useSettings(1, 0, [](Setting &setting) { setting.order_n_required = 1; });
    PostPage &page = openSale(sampleLines());
    // The spaces around the note are there to be trimmed: the number, one space and the bare note
    // make "1234 x".
    sale().setNote(QStringLiteral(" x "));
    OrderInformation &form = *continueToCheckout(page).form();
    press(form.saveButton());
    QWidget *dialog = waitForDialog(QStringLiteral("OrderNumberDialog"));
    ASSERT_NE(dialog, nullptr);
    // The first save is still waiting for the number, so this press must not open a second dialog.
    press(form.saveButton());
    processEventsFor(50ms);
    EXPECT_EQ(window->findChildren<OrderNumberDialog *>().size(), 1) << "the second press does nothing meanwhile";
    QTest::keyClicks(dialog->findChild<QLineEdit *>(), QStringLiteral("1234"));
    click(dialog, QStringLiteral("orderNumberConfirm"));
    ASSERT_TRUE(waitForTheAction(page));
    const auto rows = invoices();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["invoiceNote"], "1234 x");
}

TEST_F(OrderCalculateTest, twoClicksInOneTurnSaveOneInvoice) {
    PostPage &page = openSale(sampleLines());
    OrderInformation &form = *continueToCheckout(page).form();
    press(form.saveButton());
    // Pressed again without a wait between, so the first press itself has to block the second.
    press(form.saveButton());
    ASSERT_TRUE(waitForTheAction(page));
    // Gives a second save, had one started, time to reach the table before the rows are counted.
    processEventsFor(100ms);
    EXPECT_EQ(invoices().size(), 1u);
}

TEST_F(OrderCalculateTest, theSaleStoresTheSelectedPriceList) {
    PriceGroup list;
    list.id = 7;
    list.name = QStringLiteral("Wholesale");
    PostPage &page = openSale(sampleLines());
    // The bag was filled before the list is selected, so the 7 in the saved row has to come from
    // this later selection.
    main().setSelectedPriceGroup(list, false);
    settle();
    press(continueToCheckout(page).form()->saveButton());
    ASSERT_TRUE(waitForTheAction(page));
    const auto rows = invoices();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["priceGroupId"], 7);
}

TEST_F(OrderCalculateTest, aCardPaymentWithoutAStoredCardTypeIsRefused) {
    // One card type is stored, with id 1, while the bag names id 99. The field therefore has an
    // entry it could wrongly fall back to.
    run("INSERT INTO visaType (_id, name, nameEn) VALUES (1, 'مدى', 'Mada')");
    PostPage &page = openSale(sampleLines(), 2, [](BagData &bag) {
        VisaType gone;
        gone.id = 99;
        bag.selected_visa = gone;
    });
    OrderInformation &form = *continueToCheckout(page).form();
    EXPECT_TRUE(form.visaField()->isVisible());
    // No entry is selected: an unknown card type is left for the cashier to choose and not
    // replaced by the first in the list.
    EXPECT_EQ(form.visaField()->currentIndex(), -1);
    press(form.saveButton());
    ASSERT_TRUE(waitForTheAction(page));
    EXPECT_EQ(toasts.join(QLatin1Char('|')).toStdString(), localized("select_visa_type").toStdString());
    EXPECT_TRUE(invoices().empty());
}

// A refund of part of a line takes back the refunded units' share of a fixed line discount, as the refund's
// checkout, its stored amounts and its ticket all say: 3 x 2.50 with 1.50 off the line was paid 6.00, so one unit
// returns 2.00. A percentage needs no share, and a line refunded whole returns what was paid for it.
TEST_F(OrderCalculateTest, aRefundOfSomeUnitsReturnsTheirShareOfAFixedLineDiscount) {
    // Steps are pressed one at a time, so a case can pass through other quantities before it
    // reaches the one refunded.
    struct Case {
        const char *name;
        std::int64_t discountType;
        double discount;
        std::vector<int> steps; // presses of the line's stepper: -1 lower, +1 raise
        double refunded;        // the line's quantity refunded
        double lineDiscount;    // of the stored refund line
        double total;
    };
    // The line is 3 x 2.50 = 7.50. Two units take 1.50 x 2 / 3 = 1.00 of the discount, so 5.00 -
    // 1.00 = 4.00 goes back. Going down to one and up to three must give the full 1.50 again, so
    // the share cannot be taken from an already reduced discount. For 20 % the stored line
    // discount is an amount: 2.50 x 0.20 = 0.50.
    const std::vector<Case> cases = {
        {"one of three units, 1.50 off the line", 0, 1.50, {-1, -1}, 1, 0.50, 2.00},
        {"two of three, 1.50 off", 0, 1.50, {-1}, 2, 1.00, 4.00},
        {"lowered to one and raised back to all three", 0, 1.50, {-1, -1, +1, +1}, 3, 1.50, 6.00},
        {"one of three, 20 % off", 1, 20, {-1, -1}, 1, 0.50, 2.00},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The first refund's screen in English, the last one's in Arabic.
        const bool last = &c == &cases.back();
        if (last)
            UiTest::useLocale(QStringLiteral("ar"));
        // Details go before the refunds and invoices they belong to. With the tables empty,
        // front() further down is this case's own sale or refund.
        for (const char *table : {"refund_details", "refunds", "invoice_details", "invoices"})
            run(std::string("DELETE FROM ") + table);
        window = std::make_unique<QWidget>();
        window->resize(1366, 768);
        new QVBoxLayout(window.get());
        BagProductData sold = lineOf(1, 2.50, 3);
        sold.discountType = c.discountType;
        sold.discount = c.discount;
        const std::size_t printed = counter.tickets().size();
        PostPage &page = openSale({sold});
        press(continueToCheckout(page).form()->saveButton());
        ASSERT_TRUE(waitForTheAction(page));
        const Invoice stored = valueOf(InvoicesDatabase::instance().getAllInvoicesConfirm()).front();
        // The refund amounts are shares of what was paid, so the case stops here if the sale did
        // not come to 6.00.
        ASSERT_DOUBLE_EQ(stored.total.value_or(0), 6.00);
        // The sale's ticket has to be in before the refund starts. The refund's ticket is then the
        // second one counted from printed.
        ASSERT_TRUE(processEventsUntil([&] { return counter.tickets().size() == printed + 1; }));

        ASSERT_TRUE(runTask(sale().loadInvoiceForRefund(stored)).ok());
        settle();
        for (const int step : c.steps) {
            const double before = cartLines().front().quantity.value_or(0);
            // The line widgets are looked up again for each press, so no pointer is kept over a
            // change of the cart.
            const std::vector<CartOrderItem *> lines = page.findChild<RightSide *>()->currentPage()->lines();
            ASSERT_EQ(lines.size(), 1u);
            QTest::mouseClick(step < 0 ? lines.front()->decreaseButton() : lines.front()->increaseButton(),
                              Qt::LeftButton);
            // The quantity follows the click through the event loop. Waiting for it keeps two
            // quick steps from being counted as one.
            ASSERT_TRUE(processEventsUntil([&] { return cartLines().front().quantity.value_or(0) != before; }));
            settle();
        }
        OrderCalculate &screen = continueToCheckout(page);
        EXPECT_EQ(screen.priceInfo()->grandTotalText().toStdString(),
                  AppHelpers::formatCurrency(c.total).toStdString());
        if (&c == &cases.front() || last)
            UiTest::saveScreenshot(*window, QStringLiteral("checkout_partial_refund_%1").arg(last ? "ar" : "en"));
        // A refund is checked against its own total, so the cash typed is what goes back and not
        // what the sale was paid with.
        type(screen.form()->cashField(), QString::number(c.total, 'f', 2));
        press(screen.form()->saveButton());
        ASSERT_TRUE(waitForTheAction(page));

        const auto refunds = run("SELECT total, cashAmount FROM refunds");
        ASSERT_EQ(refunds.size(), 1u) << toasts.join(QLatin1Char('|')).toStdString();
        EXPECT_NEAR(refunds[0]["total"].get<double>(), c.total, 1e-9);
        const auto lines = run("SELECT quantity, discount FROM refund_details");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0]["quantity"].get<double>(), c.refunded);
        EXPECT_NEAR(lines[0]["discount"].get<double>(), c.lineDiscount, 1e-9);
        // Printed from the refunds list's preview.
        const Refund refund = valueOf(RefundsDatabase::instance().getAllRefundsConfirm()).front();
        QDialog *preview = GenerateCheckPage::open(window.get(), refund.toInvoiceForDisplay(), false);
        auto *check = preview->findChild<GenerateCheckPage *>();
        ASSERT_NE(check, nullptr);
        ASSERT_TRUE(processEventsUntil([&] { return check->hasSettings(); }));
        press(check->printButton());
        // Two tickets since the start of the case: the sale's and the one just printed from the
        // preview.
        ASSERT_TRUE(processEventsUntil([&] { return counter.tickets().size() == printed + 2; }));
        EXPECT_DOUBLE_EQ(qrCodeFields(decodeEscPos(counter.tickets().back()))[4].toDouble(), c.total);
        preview->reject();
    }
}

// A refund of part of a sale takes back the refunded lines' share of a fixed invoice discount: their amount before
// it over the sold lines' amount before it. 3 x 2.50 with 3.00 off the sale was paid 4.50, so one unit returns
// 1.50; the cart, the checkout, the stored refund and its ticket all say so. A percentage needs no share, and
// refunding every unit returns the whole discount.
TEST_F(OrderCalculateTest, aRefundOfSomeUnitsReturnsTheirShareOfAFixedInvoiceDiscount) {
    // The discount is kept as the text typed into the dialog. Paid is the sale's total after it,
    // refundDiscount and total are those of the refund.
    struct Case {
        const char *name;
        std::vector<BagProductData> sold;
        int discountType; // of the sale's invoice discount: 0 an amount, 1 a percentage
        const char *discount;
        double paid;
        std::vector<int> steps; // presses of the first line's stepper: -1 lower, +1 raise
        double refundDiscount;  // the stored refund's invoice discount
        double total;
    };
    BagProductData lineDiscounted = lineOf(1, 2.50, 3);
    lineDiscounted.discount = 1.50;
    // With two lines, 7.50 + 5.00 = 12.50 was sold with 2.50 off. One unit and the whole second
    // line are 7.50, so the share is 2.50 x 7.50 / 12.50 = 1.50 and 6.00 goes back; by units it
    // would be 2.50 x 2 / 4 = 1.25. With a line discount, amounts after it count: one unit is 2.00
    // of 6.00, so 3.00 x 2 / 6 = 1.00.
    const std::vector<Case> cases = {
        {"one of three units, 3.00 off the sale", {lineOf(1, 2.50, 3)}, 0, "3", 4.50, {-1, -1}, 1.00, 1.50},
        {"two of three", {lineOf(1, 2.50, 3)}, 0, "3", 4.50, {-1}, 2.00, 3.00},
        {"lowered to one and raised back to all three",
         {lineOf(1, 2.50, 3)},
         0,
         "3",
         4.50,
         {-1, -1, +1, +1},
         3.00,
         4.50},
        {"one of three with 1.50 off the line too", {lineDiscounted}, 0, "3", 3.00, {-1, -1}, 1.00, 1.00},
        {"one of three and a line kept whole: the share is by amount, not by units",
         {lineOf(1, 2.50, 3), lineOf(2, 5.00, 1)},
         0,
         "2.5",
         10.00,
         {-1, -1},
         1.50,
         6.00},
        {"one of three, 40 % off the sale", {lineOf(1, 2.50, 3)}, 1, "40", 4.50, {-1, -1}, 1.00, 1.50},
    };
    // The discount is entered through the dialog, so the user needs the right to it. The limit of
    // 100 % leaves room for the largest one here, 3.00 off 6.00, which is half.
    Permission rights;
    rights.canDiscountInvoice = 1;
    rights.canDiscountProduct = 1;
    rights.allowedDiscountPercent = 100;
    loadRights(rights);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The first refund's screen in English, that of the two lines in Arabic.
        const bool arabic = &c == &cases[4];
        UiTest::useLocale(arabic ? QStringLiteral("ar") : QStringLiteral("en"));
        for (const char *table : {"refund_details", "refunds", "invoice_details", "invoices"})
            run(std::string("DELETE FROM ") + table);
        window = std::make_unique<QWidget>();
        window->resize(1366, 768);
        new QVBoxLayout(window.get());
        const std::size_t printed = counter.tickets().size();
        PostPage &page = openSale(c.sold);
        OrderCalculate &checkout = continueToCheckout(page);
        click(checkout.form(), QStringLiteral("discountChip"));
        // The test's timers move when they are told to, so they are advanced before the dialog is
        // awaited.
        timers.advance(100ms);
        auto *dialog = static_cast<DiscountDialog *>(waitForDialog(QStringLiteral("DiscountDialog")));
        ASSERT_NE(dialog, nullptr);
        // The type is chosen before the value is typed, so that 40 is entered as a percentage and
        // 3 as an amount.
        QTest::mouseClick(dialog->typeButton(c.discountType), Qt::LeftButton);
        type(dialog->field(), QString::fromLatin1(c.discount));
        QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([this] { return !openDialog(QStringLiteral("DiscountDialog")); }));
        // The total changes some time after the dialog has closed. Cash is typed once the new
        // total is shown, since the save demands that the two agree.
        ASSERT_TRUE(processEventsUntil([&] {
            return checkout.priceInfo()->grandTotalText() == AppHelpers::formatCurrency(c.paid);
        })) << checkout.priceInfo()->grandTotalText().toStdString();
        type(checkout.form()->cashField(), QString::number(c.paid, 'f', 2));
        press(checkout.form()->saveButton());
        ASSERT_TRUE(waitForTheAction(page));
        const Invoice stored = valueOf(InvoicesDatabase::instance().getAllInvoicesConfirm()).front();
        ASSERT_NEAR(stored.total.value_or(0), c.paid, 1e-9);
        ASSERT_TRUE(processEventsUntil([&] { return counter.tickets().size() == printed + 1; }));

        ASSERT_TRUE(runTask(sale().loadInvoiceForRefund(stored)).ok());
        settle();
        for (const int step : c.steps) {
            const double before = cartLines().front().quantity.value_or(0);
            const std::vector<CartOrderItem *> lines = page.findChild<RightSide *>()->currentPage()->lines();
            // The steps go to the first line alone, so a second line stays in the refund with its
            // full quantity.
            ASSERT_EQ(lines.size(), c.sold.size());
            QTest::mouseClick(step < 0 ? lines.front()->decreaseButton() : lines.front()->increaseButton(),
                              Qt::LeftButton);
            ASSERT_TRUE(processEventsUntil([&] { return cartLines().front().quantity.value_or(0) != before; }));
            settle();
        }
        // The cart totals again once the quantity stays put.
        timers.advance(500ms);
        settle();
        // The cart and the checkout each show a total, and both have to include the share of the
        // discount before anything is saved.
        EXPECT_EQ(page.findChild<CartSummaryFooter *>()->grandTotalText().toStdString(),
                  AppHelpers::formatCurrency(c.total).toStdString())
            << "the cart";
        OrderCalculate &screen = continueToCheckout(page);
        EXPECT_EQ(screen.priceInfo()->grandTotalText().toStdString(),
                  AppHelpers::formatCurrency(c.total).toStdString());
        // The label is compared for fixed discounts. In the percentage case the stored row and the
        // totals are what is checked.
        if (c.discountType == 0) {
            EXPECT_EQ(screen.form()->findChild<QLabel *>(QStringLiteral("invoiceDiscountValue"))->text().toStdString(),
                      AppHelpers::formatCurrency(c.refundDiscount).toStdString())
                << "the discount the refund takes back";
        }
        if (&c == &cases.front() || arabic)
            UiTest::saveScreenshot(
                *window, QStringLiteral("checkout_partial_refund_invoice_discount_%1").arg(arabic ? "ar" : "en"));
        type(screen.form()->cashField(), QString::number(c.total, 'f', 2));
        press(screen.form()->saveButton());
        ASSERT_TRUE(waitForTheAction(page));

        const auto refunds = run("SELECT total, refundDiscount, refundDiscountType FROM refunds");
        ASSERT_EQ(refunds.size(), 1u) << toasts.join(QLatin1Char('|')).toStdString();
        EXPECT_NEAR(refunds[0]["total"].get<double>(), c.total, 1e-9);
        // Stored as an amount for percentages too: 40 % of 2.50 is kept as 1.00, while
        // refundDiscountType stays 1. The column cannot be read as a percentage by its type.
        EXPECT_NEAR(refunds[0]["refundDiscount"].get<double>(), c.refundDiscount, 1e-9);
        EXPECT_EQ(refunds[0]["refundDiscountType"].get<int>(), c.discountType);
        // Printed from the refunds list's preview.
        const Refund refund = valueOf(RefundsDatabase::instance().getAllRefundsConfirm()).front();
        QDialog *preview = GenerateCheckPage::open(window.get(), refund.toInvoiceForDisplay(), false);
        auto *check = preview->findChild<GenerateCheckPage *>();
        ASSERT_NE(check, nullptr);
        ASSERT_TRUE(processEventsUntil([&] { return check->hasSettings(); }));
        press(check->printButton());
        ASSERT_TRUE(processEventsUntil([&] { return counter.tickets().size() == printed + 2; }));
        // The last ticket is the refund's, and its QR total has to be the amount returned, not the
        // sale's.
        EXPECT_DOUBLE_EQ(qrCodeFields(decodeEscPos(counter.tickets().back()))[4].toDouble(), c.total);
        preview->reject();
    }
    UiTest::useLocale(QStringLiteral("en"));
}

// The screen of a new sale, an invoice edit and a refund, in both languages.
TEST_F(OrderCalculateTest, screenshotsOfASaleAnEditAndARefund) {
    // The rounds below open a card sale, so a card type is stored for the form to offer.
    run("INSERT INTO visaType (_id, name, nameEn) VALUES (1, 'مدى', 'Mada')");
    {
        PostPage &page = openSale(sampleLines());
        press(continueToCheckout(page).form()->saveButton());
        ASSERT_TRUE(waitForTheAction(page));
    }
    // The one stored sale serves each edit and refund round. This works because the loop opens the
    // checkout but does not save.
    const Invoice stored = valueOf(InvoicesDatabase::instance().getAllInvoicesConfirm()).front();
    for (const QString &locale : {QStringLiteral("en"), QStringLiteral("ar")}) {
        UiTest::useLocale(locale);
        // The mode is a std::string, so the comparisons below look at the text and not at pointers
        // to literals.
        for (const std::string mode : {"sale", "edit", "refund"}) {
            SCOPED_TRACE(mode + " " + locale.toStdString());
            window = std::make_unique<QWidget>();
            window->resize(1366, 768);
            new QVBoxLayout(window.get());
            // Opened as a card sale on purpose: cash would then be 0.00, so 46.00 in an edit or
            // refund round comes from the loaded invoice.
            PostPage &page = openSale(sampleLines(), 2);
            if (mode == "edit") {
                ASSERT_TRUE(runTask(sale().loadInvoiceForEdit(stored)).ok());
            } else if (mode == "refund") {
                ASSERT_TRUE(runTask(sale().loadInvoiceForRefund(stored)).ok());
            }
            settle();
            OrderCalculate &screen = continueToCheckout(page);
            auto *banner = screen.findChild<QWidget *>(QStringLiteral("checkoutBanner"));
            EXPECT_EQ(banner->isVisible(), mode != "sale");
            if (mode != "sale") {
                EXPECT_EQ(screen.form()->cashField()->text(), QStringLiteral("46.00")) << "the stored amounts";
            }
            UiTest::saveScreenshot(*window, QStringLiteral("checkout_%1_%2").arg(QString::fromStdString(mode), locale));
            if (mode != "sale") {
                // The banner's button gives up the edit or refund: the checkout closes and the
                // sale state must keep no trace of either, or the next sale would be taken for
                // one.
                click(banner, QStringLiteral("checkoutBannerAction"));
                ASSERT_TRUE(processEventsUntil([&] { return page.checkoutScreen() == nullptr; }));
                EXPECT_FALSE(sale().state().isEditing || sale().state().refundSourceInvoice);
            }
        }
    }
}

} // namespace
