// The checkout's invoice discount under the signed-in user's rights: the largest percentage the user may give
// holds for the whole invoice as for a line, and rights still loading are read from the store, never taken for a
// user without a record.
#include "presentation/pages/main/widgets/checkout/checkout_screen_test.h"

#include "core/services/app_helpers.h"
#include "core/storage/localization.h"
#include "presentation/components/app_dialog.h"
#include "presentation/components/back_nav_button.h"
#include "presentation/pages/main/widgets/right_side/cart_dialogs.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;

namespace {

// Drives the checkout's discount dialog and save button with simulated clicks and keys, then reads
// the outcome from the sale's state, the dialog's error, the collected toasts and the stored
// invoices. Each test puts rights in place first and then opens a sale, and the helpers below
// carry the dialog steps the tests share. The sale lives in the shared container, not in the
// window, so a discount outlasts the dialog and the form that set it until it is set again. Totals
// and dialogs change asynchronously, so the tests wait for them before reading on.
class InvoiceDiscountTest : public CheckoutScreenTest {
protected:
    // The checkout of a sale whose total is 100 (tax included).
    OrderInformation &checkoutOfAHundred() {
        // Assigning a new window destroys the previous one with its child widgets, so a form from
        // an earlier call must not be used after the next call.
        window = std::make_unique<QWidget>();
        window->resize(1366, 768);
        new QVBoxLayout(window.get());
        // One unit at 100 makes amounts and percentages meet: 10 off and 10 % off both take 10, so
        // one limit can be tried with either type.
        OrderInformation &form = *checkoutOf({lineOf(1, 100, 1)}).form();
        EXPECT_TRUE(sale().state().paginateResponse);
        EXPECT_EQ(sale().state().paginateResponse->total_price, 100);
        return form;
    }
    // Presses the discount chip and waits for the dialog; the rights may be read first.
    DiscountDialog *openDiscount(OrderInformation &form) {
        click(&form, QStringLiteral("discountChip"));
        // Moves the test's timers past the short wait for rights, so the dialog also opens in the
        // test whose rights never finish loading.
        timers.advance(100ms);
        // A null result stays null through the cast; callers assert on it before using the dialog.
        return static_cast<DiscountDialog *>(waitForDialog(QStringLiteral("DiscountDialog")));
    }
    // Types `value` as a discount of `type` and presses apply.
    static void apply(DiscountDialog &dialog, int type, const QString &value) {
        // Type 0 is an amount of money and type 1 a percentage.
        QTest::mouseClick(dialog.typeButton(type), Qt::LeftButton);
        retype(dialog.field(), value);
        QTest::mouseClick(dialog.applyButton(), Qt::LeftButton);
        // Only lets pending events run. It does not wait for the dialog to close, because a
        // refused discount leaves it open; callers expecting it to close wait for that themselves.
        processEventsFor(20ms);
    }
    // The field can open filled with the discount already given, so it is emptied by keystrokes
    // before the new text is typed.
    static void retype(QLineEdit *field, const QString &text) {
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }
    // The text follows the locale in force at the call, so it has to be built after any change of
    // locale.
    static QString limitText(double limit) {
        return localized("allowed_discount_percent_less").arg(AppHelpers::formatNumber(limit));
    }
};

// On a total of 100 the limit of 10 % is 10: 10.5 % and 11 off are refused, while exactly 10
// passes as an amount and as a percentage, so the limit itself is allowed. The cases share one
// sale, and the last one opens on the 10 off applied before it.
TEST_F(InvoiceDiscountTest, aCashierLimitedToTenPercentTakesNoMoreOffTheWholeInvoice) {
    Permission limited;
    limited.canDiscountInvoice = 1;
    limited.allowedDiscountPercent = 10;
    loadRights(limited);
    OrderInformation &form = checkoutOfAHundred();
    struct Case {
        int type;
        QString typed;
        bool applied;
    };
    for (const Case &c : {Case{1, QStringLiteral("10.5"), false}, Case{0, QStringLiteral("11"), false},
                          Case{0, QStringLiteral("10"), true}, Case{1, QStringLiteral("10"), true}}) {
        const std::string label = c.typed.toStdString() + (c.type == 1 ? " %" : " off");
        const double discountBefore = sale().state().invoiceDiscount;
        DiscountDialog *dialog = openDiscount(form);
        ASSERT_NE(dialog, nullptr) << label;
        // Cleared after the dialog opened, so that the list compared below holds only what
        // pressing apply reported.
        toasts.clear();
        apply(*dialog, c.type, c.typed);
        if (c.applied) {
            ASSERT_TRUE(processEventsUntil([this] { return !openDialog(QStringLiteral("DiscountDialog")); })) << label;
            EXPECT_EQ(sale().state().invoiceDiscount, c.typed.toDouble()) << label;
            EXPECT_EQ(sale().state().invoiceDiscountType, c.type) << label;
            continue;
        }
        // Comparing the pointer shows that the same dialog stayed open, not that it closed and
        // another took its place.
        ASSERT_EQ(openDialog(QStringLiteral("DiscountDialog")), dialog) << label << " is refused: the dialog stays";
        EXPECT_EQ(dialog->error(), limitText(10)) << label;
        EXPECT_EQ(toasts, QStringList{limitText(10)}) << label;
        if (c.type == 1)
            UiTest::saveScreenshot(*window, QStringLiteral("checkout_invoice_discount_over_limit_en"));
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        // The dialog has to be gone before the next case, whose search for an open dialog goes by
        // the same name.
        ASSERT_TRUE(processEventsUntil([this] { return !openDialog(QStringLiteral("DiscountDialog")); }));
        EXPECT_EQ(sale().state().invoiceDiscount, discountBefore) << label;
    }

    UiTest::useLocale(QStringLiteral("ar"));
    // Takes off the 10 % the last case applied; with it the new checkout would total 90 and fail
    // the helper's check for 100.
    sale().setInvoiceDiscount(0, 0);
    OrderInformation &arabic = checkoutOfAHundred();
    DiscountDialog *dialog = openDiscount(arabic);
    ASSERT_NE(dialog, nullptr);
    apply(*dialog, 1, QStringLiteral("10.5"));
    ASSERT_EQ(openDialog(QStringLiteral("DiscountDialog")), dialog);
    EXPECT_EQ(dialog->error(), limitText(10));
    UiTest::saveScreenshot(*window, QStringLiteral("checkout_invoice_discount_over_limit_ar"));
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([this] { return !openDialog(QStringLiteral("DiscountDialog")); }));
    UiTest::useLocale(QStringLiteral("en"));
}

// The limit is measured against the total before the invoice's own discount, so a discount at the limit opens again
// as it stands instead of being refused against the total it left.
TEST_F(InvoiceDiscountTest, aDiscountAtTheLimitOpensAgainAsItStands) {
    Permission limited;
    limited.canDiscountInvoice = 1;
    limited.allowedDiscountPercent = 10;
    loadRights(limited);
    // Waits until no calculation is running and the total matches, and answers false if that never
    // happens. The exact comparison suits the whole totals used here, 100 and 90.
    const auto totalIs = [this](double total) {
        return processEventsUntil([this, total] {
            const RightSideState &state = sale().state();
            return !state.isProductCalculateLoading && state.paginateResponse &&
                   state.paginateResponse->total_price == total;
        });
    };
    for (const QString &locale : {QStringLiteral("en"), QStringLiteral("ar")}) {
        UiTest::useLocale(locale);
        sale().setInvoiceDiscount(0, 0);
        OrderInformation &form = checkoutOfAHundred();
        for (const int type : {0, 1}) {
            SCOPED_TRACE(locale.toStdString() + (type == 1 ? ": 10 %" : ": 10 off"));
            // The previous type's round leaves its 10 on the sale, so each round starts by
            // removing it and waiting for the total to return to 100.
            sale().setInvoiceDiscount(0, 0);
            ASSERT_TRUE(totalIs(100));
            DiscountDialog *dialog = openDiscount(form);
            ASSERT_NE(dialog, nullptr);
            apply(*dialog, type, QStringLiteral("10"));
            ASSERT_TRUE(processEventsUntil([this] { return !openDialog(QStringLiteral("DiscountDialog")); }));
            ASSERT_TRUE(totalIs(90));

            dialog = openDiscount(form);
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->type(), type);
            EXPECT_EQ(dialog->field()->text(), QStringLiteral("10"));
            // Measured against the 90 left after the discount, 10 off would be about 11.1 % and
            // refused, and 10 % would preview as 9.
            EXPECT_EQ(dialog->error(), QString());
            EXPECT_EQ(dialog->preview(), 10.0) << "of the 100 before the discount, not of the 90 after it";
            if (type == 0)
                UiTest::saveScreenshot(*window, QStringLiteral("checkout_invoice_discount_reopened_") + locale);
            toasts.clear();
            // Applied again without retyping: the discount replaces itself instead of adding up,
            // so the total stays 90 and does not drop to 80 or 81.
            QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
            ASSERT_TRUE(processEventsUntil([this] { return !openDialog(QStringLiteral("DiscountDialog")); }))
                << toasts.join(QLatin1Char('|')).toStdString();
            EXPECT_EQ(sale().state().invoiceDiscount, 10);
            EXPECT_EQ(sale().state().invoiceDiscountType, type);
            EXPECT_TRUE(totalIs(90));
        }
    }
    UiTest::useLocale(QStringLiteral("en"));
}

// The rights' load waits on the database; after the short wait the stored rights decide.
TEST_F(InvoiceDiscountTest, rightsStillLoadingAreReadFromTheStore) {
    rightsDelay = std::chrono::hours(1);
    // Started without waiting for it: with the delay of an hour the load stays pending for the
    // whole test, which the checks on isLoading confirm at both ends.
    spawn(container.read(permissionsNotifierProvider).loadPermissions(), QStringLiteral("rights"));
    OrderInformation &form = checkoutOfAHundred();
    ASSERT_TRUE(container.read(permissionsNotifierProvider).state().isLoading());

    Permission denied;
    denied.canDiscountInvoice = 0;
    storeRights(denied);
    // Both chips depend on the same invoice discount right, so each is refused with the same
    // message.
    for (const QString &chip : {QStringLiteral("discountChip"), QStringLiteral("couponChip")}) {
        SCOPED_TRACE(chip.toStdString());
        toasts.clear();
        click(&form, chip);
        processEventsFor(30ms);
        timers.advance(100ms);
        ASSERT_TRUE(processEventsUntil([this] { return !toasts.isEmpty(); }));
        EXPECT_EQ(toasts, QStringList{localized("no_permission_discount")});
        // That no dialog opens cannot be waited for, so events run a little longer to give a late
        // one time to show.
        processEventsFor(50ms);
        for (const AppDialog *dialog : window->findChildren<AppDialog *>())
            EXPECT_FALSE(dialog->isVisible()) << "no dialog opens";
    }

    Permission limited;
    limited.canDiscountInvoice = 1;
    limited.allowedDiscountPercent = 10;
    // Replaces the stored record while the load is still pending. The dialog opening now, after
    // the refusals above, shows that the store is read again at a press and the earlier answer is
    // not kept.
    storeRights(limited);
    DiscountDialog *dialog = openDiscount(form);
    ASSERT_NE(dialog, nullptr);
    apply(*dialog, 1, QStringLiteral("10.5"));
    ASSERT_EQ(openDialog(QStringLiteral("DiscountDialog")), dialog) << "the stored limit holds";
    EXPECT_EQ(dialog->error(), limitText(10));
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(container.read(permissionsNotifierProvider).state().isLoading()) << "still loading throughout";
}

// The limit is on what is taken: an amount within it for the cart it was given on is refused at the save once lines
// left the cart, with the same message the dialog gives.
TEST_F(InvoiceDiscountTest, anAmountGivenWithinTheLimitIsRefusedAtTheSaveOnceTheCartShrank) {
    // Three at 50 make 150, where 15 off is exactly 10 %. With one taken out, the same 15 is 15 %
    // of 100 and over the limit, though nobody touched the discount.
    Permission limited;
    limited.canDiscountInvoice = 1;
    limited.allowedDiscountPercent = 10;
    loadRights(limited);
    PostPage &page = openSale({lineOf(1, 50, 3)});
    // A pointer, because going back to the cart closes this screen and continuing again gives
    // another one.
    OrderCalculate *screen = &continueToCheckout(page);
    DiscountDialog *dialog = openDiscount(*screen->form());
    ASSERT_NE(dialog, nullptr);
    apply(*dialog, 0, QStringLiteral("15"));
    ASSERT_TRUE(processEventsUntil([this] { return !openDialog(QStringLiteral("DiscountDialog")); }));
    ASSERT_EQ(sale().state().invoiceDiscount, 15) << "10 % of 150";

    // Back to the cart: one of the three goes, leaving 100.
    QTest::mouseClick(screen->backButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return page.checkoutScreen() == nullptr; }));
    const std::vector<CartOrderItem *> lines = page.findChild<RightSide *>()->currentPage()->lines();
    ASSERT_EQ(lines.size(), 1u);
    QTest::mouseClick(lines[0]->decreaseButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return cartLines()[0].quantity == 2.0; }));
    // Moves the timers on so that the delayed recalculation for the new quantity runs, and settles
    // it before the checkout opens on the total of 100.
    timers.advance(500ms);
    settle();

    screen = &continueToCheckout(page);
    toasts.clear();
    press(screen->form()->saveButton());
    ASSERT_TRUE(waitForTheAction(page));
    ASSERT_TRUE(invoices().empty()) << "15 of 100 is over the 10 % the cashier may give";
    EXPECT_EQ(toasts, QStringList{limitText(10)});

    // The refused save leaves the checkout open, so the discount is corrected in place: 10 of 100
    // is at the limit.
    dialog = openDiscount(*screen->form());
    ASSERT_NE(dialog, nullptr);
    apply(*dialog, 0, QStringLiteral("10"));
    ASSERT_TRUE(processEventsUntil([this] { return !openDialog(QStringLiteral("DiscountDialog")); }));
    toasts.clear();
    press(screen->form()->saveButton());
    ASSERT_TRUE(waitForTheAction(page));
    const auto rows = invoices();
    // A single row also shows that the refused attempt stored nothing.
    ASSERT_EQ(rows.size(), 1u) << toasts.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(rows[0]["invoiceDiscount"].get<double>(), 10);
}

// A discount the cart kept from before this user signed in (the manager's 50 %) is held to this user's rights at
// the save: over the limit, without the right, or with rights that are not known, nothing is sold.
TEST_F(InvoiceDiscountTest, aDiscountTheCartKeptFromAnotherUserIsHeldToTheRightsOfWhoeverSaves) {
    struct Case {
        const char *name;
        std::optional<Permission> rights; // none: rights that cannot be read
        QString told;
    };
    Permission limited;
    limited.canDiscountInvoice = 1;
    limited.allowedDiscountPercent = 15;
    Permission without;
    without.canDiscountInvoice = 0;
    const std::vector<Case> cases{
        {"a 15 % limit", limited, limitText(15)},
        {"no discount right", without, localized("no_permission_discount")},
        {"rights not known", std::nullopt, localized("user_rights_unavailable")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.rights) {
            loadRights(*c.rights);
        } else {
            // A fatal failure inside a helper only returns from that helper; this wrapper ends the
            // test as well.
            ASSERT_NO_FATAL_FAILURE(loadUnreadableRights());
        }
        PostPage &page = openSale({lineOf(1, 50, 2)});
        // Set on the sale directly, since the dialog would hold the 50 % to the current user's
        // rights. That leaves the save as the check under test.
        sale().setInvoiceDiscount(1, 50);
        settle();
        OrderCalculate &screen = continueToCheckout(page);
        toasts.clear();
        press(screen.form()->saveButton());
        ASSERT_TRUE(waitForTheAction(page));
        EXPECT_TRUE(invoices().empty());
        EXPECT_EQ(toasts, QStringList{c.told});
        // Removes this case's page with its checkout, so the next sale opens in a window without
        // an old page; page and screen are not valid after this.
        delete window->findChild<PostPage *>();
    }
}

} // namespace
