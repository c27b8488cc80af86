// The checkout from the press to the completion's end, and when what it relies on fails: the sale is saved as it
// was checked at the press, rights that cannot be read allow no credit and no discount, and a sale whose screen
// went during the save still prints or is told about at the next screen.
#include "presentation/pages/main/widgets/checkout/checkout_screen_test.h"

#include "core/storage/localization.h"
#include "presentation/components/app_dialog.h"
#include "presentation/components/app_toast.h"
#include "presentation/components/back_nav_button.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTimer>

#include <stdexcept>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;

namespace {

class CheckoutWhileSavingTest : public CheckoutScreenTest {
protected:
    void freshWindow() {
        window = std::make_unique<QWidget>();
        window->resize(1366, 768);
        new QVBoxLayout(window.get());
    }
};

// Taps on the payment controls between the press and the completion's end reach nothing.
TEST_F(CheckoutWhileSavingTest, theSaleIsSavedAsItWasCheckedAtThePress) {
    ASSERT_GE(count("SELECT COUNT(*) FROM invoiceTypes WHERE _id IN (1, 2) AND active = 1"), 2);
    PostPage &page = openSale(sampleLines());
    OrderCalculate &screen = continueToCheckout(page);
    OrderInformation &form = *screen.form();
    ASSERT_TRUE(processEventsUntil([&] { return form.findChild<QPushButton *>(QStringLiteral("invoiceType_2")); }));
    click(&form, QStringLiteral("invoiceType_1"));
    press(form.saveButton());
    // The save awaits the database now.
    ASSERT_TRUE(form.isBusy());
    click(&form, QStringLiteral("payment_2"));
    click(&form, QStringLiteral("invoiceType_2"));
    type(form.cashField(), QStringLiteral("6"));
    type(form.cardField(), QStringLiteral("40"));
    QTest::mouseClick(screen.backButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([this] { return sale().state().isOrderLoading; }));
    click(&form, QStringLiteral("payment_2"));
    click(&form, QStringLiteral("invoiceType_2"));
    ASSERT_TRUE(waitForTheAction(page));

    const auto rows = run("SELECT paymentMethodId, cashAmount, spanAmount, typeOfServiceId FROM invoices");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["paymentMethodId"], 1);
    EXPECT_EQ(rows[0]["cashAmount"], 46.0);
    EXPECT_EQ(rows[0]["spanAmount"], 0.0);
    EXPECT_EQ(rows[0]["typeOfServiceId"], 1);
    EXPECT_EQ(counter.tickets().size(), 1u) << "printed from the screen, which stayed until the end";
}

// A failed read of the user's rights allows no credit and no invoice discount or coupon, and says why.
TEST_F(CheckoutWhileSavingTest, rightsThatCannotBeReadAllowNoCreditAndNoDiscount) {
    ASSERT_NO_FATAL_FAILURE(loadUnreadableRights());
    ASSERT_TRUE(container.read(permissionsNotifierProvider).state().hasError());

    PostPage &page = openSale(sampleLines(), 3, [](BagData &bag) {
        bag.selected_user = Customer::fromJson(Json{{"_id", 5}, {"name", "Omar"}});
    });
    OrderInformation &form = *continueToCheckout(page).form();
    EXPECT_TRUE(form.findChild<QPushButton *>(QStringLiteral("payment_3"))->isHidden()) << "no credit button";
    toasts.clear();
    press(form.saveButton());
    ASSERT_TRUE(waitForTheAction(page));
    EXPECT_EQ(toasts.join(QLatin1Char('|')).toStdString(), localized("user_rights_unavailable").toStdString());
    EXPECT_TRUE(invoices().empty()) << "the credit the bag still holds is refused";

    for (const QString &chip : {QStringLiteral("discountChip"), QStringLiteral("couponChip")}) {
        SCOPED_TRACE(chip.toStdString());
        toasts.clear();
        click(&form, chip);
        ASSERT_TRUE(processEventsUntil([this] { return !toasts.isEmpty(); }));
        EXPECT_EQ(toasts.join(QLatin1Char('|')).toStdString(), localized("user_rights_unavailable").toStdString());
        processEventsFor(50ms);
        for (const AppDialog *dialog : window->findChildren<AppDialog *>())
            EXPECT_FALSE(dialog->isVisible()) << "no dialog opens";
    }
}

// The page went during the save (a sign-out takes it along): the sale stays; with automatic printing its ticket
// prints all the same, else the window tells the cashier that it did not print.
TEST_F(CheckoutWhileSavingTest, aSaleWhoseScreenWentDuringTheSaveIsPrintedOrToldAtTheNextScreen) {
    struct Case {
        std::int64_t autoPrint;
        bool prints;
    };
    QList<QWidget *> places;
    AppToast::setToastFunction([this, &places](QWidget *context, const QString &message, ToastKind) {
        toasts << message;
        places << context;
    });
    for (const Case c : {Case{0, false}, Case{1, true}}) {
        SCOPED_TRACE(testing::Message() << "autoPrint " << c.autoPrint);
        run("DELETE FROM invoices");
        useSettings(c.autoPrint, 0);
        freshWindow();
        const std::size_t printed = counter.tickets().size();
        PostPage &page = openSale(sampleLines());
        OrderInformation &form = *continueToCheckout(page).form();
        QPointer<PostPage> shown(&page);
        const QMetaObject::Connection leaving = QObject::connect(&sale(), &NotifierBase::changed, shown, [&] {
            if (sale().state().isOrderLoading && shown)
                QTimer::singleShot(0, shown, [&shown] { delete shown; });
        });
        toasts.clear();
        places.clear();
        press(form.saveButton());
        ASSERT_TRUE(processEventsUntil([&] { return !shown && !sale().state().isOrderLoading; }));
        QObject::disconnect(leaving);
        const auto rows = invoices();
        ASSERT_EQ(rows.size(), 1u) << "the sale stays";
        const QString number = QString::fromStdString(rows[0]["invoiceId"].get<std::string>());
        if (c.prints) {
            ASSERT_TRUE(processEventsUntil([&] { return counter.tickets().size() == printed + 1; }));
            EXPECT_TRUE(toasts.isEmpty()) << toasts.join(QLatin1Char('|')).toStdString();
        } else {
            processEventsFor(100ms);
            EXPECT_EQ(counter.tickets().size(), printed);
            ASSERT_EQ(toasts.size(), 1);
            EXPECT_EQ(toasts.front().toStdString(),
                      localized("sale_saved_ticket_not_printed").arg(number).toStdString());
            EXPECT_EQ(places.front(), window.get()) << "told in the window the next screen shows in";
        }
    }
}

} // namespace
