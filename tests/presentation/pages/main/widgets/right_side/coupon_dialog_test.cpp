/*
 * Drives the coupon dialog with real keystrokes and clicks over four stored coupons, and checks
 * what it shows, what it refuses and what it hands back. A test opens the dialog as a spawned
 * coroutine and follows it through a shared done flag and a shared result. It then types a code,
 * presses the main button and waits until the dialog is no longer busy. The coupons' use counters
 * are read back from the database, to show that neither validating nor applying counts a use.
 */
#include "DB/coupon_database.h"
#include "DB/invoices_database.h"
#include "core/services/app_helpers.h"
#include "core/storage/localization.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "presentation/components/app_dialog.h"
#include "presentation/components/login_button.h"
#include "presentation/pages/main/widgets/right_side/cart_panel_test.h"
#include "presentation/pages/main/widgets/right_side/coupon_dialog.h"
#include "repository/impl/coupons_repository_impl.h"

#include <gtest/gtest.h>

#include <QLineEdit>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;

namespace {

class CouponDialogTest : public CartPanelTest {
protected:
    void SetUp() override {
        CartPanelTest::SetUp();
        show(new QWidget);
        // The kinds the tests tell apart by calcType: 2 takes a percentage (SAVE15, ONCE), 1 a
        // fixed amount (FIFTY), and 3 stands for a kind that previews as nothing (ODD). ONCE alone
        // has a daily limit; the others pass validation with a limit of 0.
        ASSERT_TRUE(
            runTask(CouponDatabase::instance().createAll({coupon(1, "SAVE15", 2, 15, 0), coupon(2, "FIFTY", 1, 50, 0),
                                                          coupon(3, "ODD", 3, 9, 0), coupon(4, "ONCE", 2, 10, 1)}))
                .ok());
    }
    static Coupon coupon(std::int64_t id, const char *code, std::int64_t calcType, double value,
                         std::int64_t dailyUses) {
        Coupon made;
        made.id = id;
        made.couponName = QStringLiteral("Coupon %1").arg(id);
        made.couponCode = QString::fromLatin1(code);
        made.calcType = calcType;
        made.discValue = value;
        made.dailyUseCount = dailyUses;
        made.usedCounter = 0;
        made.isActive = 1;
        return made;
    }
    // The coroutine holds a copy of this struct, so what it reports goes through the shared
    // pointers, which both copies point to. `result` has two levels: the pointer is there from the
    // start, while the optional inside stays empty until the dialog closes, and also after a
    // cancel.
    struct Opened {
        CouponDialog *dialog = nullptr;
        std::shared_ptr<bool> done = std::make_shared<bool>(false);
        std::shared_ptr<std::optional<CouponDialog::Result>> result =
            std::make_shared<std::optional<CouponDialog::Result>>();
    };
    // `base` is the amount the coupon is worked out on, `current` the code the sale already
    // carries. The lambda captures nothing and takes its data as parameters, because parameters
    // are kept in the coroutine's frame while the lambda object itself is gone once spawn's
    // statement ends.
    Opened open(double base, std::optional<QString> current = std::nullopt) {
        Opened opened;
        spawn(
            [](QWidget *context, CouponsRepository &repository, double amount, std::optional<QString> code,
               Opened into) -> QCoro::Task<void> {
                auto asking = CouponDialog::ask(context, repository, amount, code);
                *into.result = co_await std::move(asking);
                *into.done = true;
            }(window.get(), coupons, base, current, opened),
            QStringLiteral("test coupon"));
        opened.dialog = static_cast<CouponDialog *>(waitForDialog(QStringLiteral("CouponDialog")));
        return opened;
    }
    // The field is cleared first because key clicks add to the text already there; an empty `code`
    // thus presses the button on an empty field. A failed wait ends just this helper, and the test
    // goes on to its own checks.
    void validate(CouponDialog *dialog, const QString &code) {
        dialog->codeField()->clear();
        QTest::keyClicks(dialog->codeField(), code);
        QTest::mouseClick(dialog->mainButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return !dialog->isBusy(); }));
        processEventsFor(10ms);
    }
    std::int64_t usedCounter(std::int64_t id) {
        return runTask(CouponDatabase::instance().readCoupon(id)).value.value()->usedCounter.value_or(0);
    }

    // Works on the same database instances the tests write to directly, so a coupon or sale stored
    // by a test is what validation finds.
    CouponsRepositoryImpl coupons{http, connectivity, CouponDatabase::instance(), InvoicesDatabase::instance(),
                                  deviceIdSource()};
};

TEST_F(CouponDialogTest, aCouponPreviewsItsWorthAndClosesWithItsDiscountOnce) {
    struct Case {
        QString code;
        double base;
        double preview;
        double discount;
        int type;
    };
    // Worked out: 15 % of 200 previews 30, and the result carries the rate 15 with type 1. FIFTY
    // on a base of 30 previews 30, held to the base, yet hands back the full 50 with type 0. ODD
    // previews 0 but still returns its 9. The blanks around SAVE15 must be gone from the returned
    // code.
    for (const Case &c : {Case{QStringLiteral("  SAVE15 "), 200, 30, 15, 1},
                          Case{QStringLiteral("FIFTY"), 30, 30, 50, 0}, Case{QStringLiteral("ODD"), 100, 0, 9, 0}}) {
        Opened opened = open(c.base);
        ASSERT_NE(opened.dialog, nullptr);
        EXPECT_EQ(opened.dialog->mainButton()->title(), localized("validate"));
        auto *frame = qobject_cast<AppDialog *>(opened.dialog->window());
        ASSERT_NE(frame, nullptr);
        const int closedHeight = frame->panel()->height();
        validate(opened.dialog, c.code);
        ASSERT_TRUE(opened.dialog->validated()) << c.code.toStdString();
        // The dialog grows to show the coupon found, whole.
        auto *applied = opened.dialog->findChild<QWidget *>(QStringLiteral("couponApplied"));
        ASSERT_TRUE(processEventsUntil([&] {
            return frame->panel()->height() > closedHeight &&
                   applied->visibleRegion().boundingRect().height() == applied->height();
        })) << frame->panel()->height()
            << " " << closedHeight;
        EXPECT_EQ(opened.dialog->preview(), c.preview) << c.code.toStdString();
        EXPECT_EQ(opened.dialog->mainButton()->title(), localized("apply"));
        // Read while the dialog is still open, since the clicks below close it and the counter is
        // looked up by id afterwards.
        const std::int64_t id = *opened.dialog->validated()->id;
        EXPECT_EQ(usedCounter(id), 0) << "validating does not count a use";
        // A double tap: the second comes while the first counts the use.
        QTest::mouseClick(opened.dialog->mainButton(), Qt::LeftButton);
        QTest::mouseClick(opened.dialog->mainButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return *opened.done; }));
        ASSERT_TRUE(*opened.result);
        EXPECT_EQ((*opened.result)->discount, c.discount) << "not capped: the engine caps it";
        EXPECT_EQ((*opened.result)->discountType, c.type);
        EXPECT_EQ((*opened.result)->couponCode, c.code.trimmed());
        EXPECT_EQ(usedCounter(id), 0) << "the sale's save counts the use, not the dialog";
    }
}

TEST_F(CouponDialogTest, refusalsStayInTheDialogWithTheirWording) {
    Opened opened = open(100);
    validate(opened.dialog, QString());
    EXPECT_EQ(opened.dialog->error(), localized("please_enter_coupon_code"));
    validate(opened.dialog, QStringLiteral("NOPE"));
    EXPECT_EQ(opened.dialog->error(), localized("coupon_not_found"));
    EXPECT_FALSE(opened.dialog->validated());

    // A coupon of one use a day, used by a completed sale today, is refused.
    Invoice sale;
    // ONCE may be used once a day, and this stored sale is that use. Its time comes from the
    // replaceable clock, so that it falls on the same day the tests run in.
    sale.status = 1;
    sale.invoiceId = QStringLiteral("INV-1");
    sale.couponCode = QStringLiteral("ONCE");
    sale.invoiceDateTime = Clock::current().now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    sale.invoiceDetails = oneLine();
    const auto saved = runTask(InvoicesDatabase::instance().createAllInvoice(sale));
    ASSERT_TRUE(saved.ok()) << saved.error.value_or("timed out");
    validate(opened.dialog, QStringLiteral("ONCE"));
    EXPECT_EQ(opened.dialog->error(), localized("coupon_daily_usage_limit_reached"));
    EXPECT_FALSE(*opened.done);
}

TEST_F(CouponDialogTest, theSalesOwnCouponOpensAppliedAndItsRemoveButtonTakesItOff) {
    // Opened in Arabic for its picture, then cancelled.
    UiTest::useLocale(QStringLiteral("ar"));
    Opened opened = open(200, QStringLiteral("SAVE15"));
    // No button is pressed here: a dialog given the sale's code validates it by itself.
    ASSERT_TRUE(processEventsUntil([&] { return opened.dialog->validated().has_value(); }));
    processEventsFor(50ms);
    UiTest::saveScreenshot(*window, QStringLiteral("coupon_dialog_ar"));
    QTest::mouseClick(opened.dialog->findChild<LoginButton *>(QStringLiteral("couponCancel")), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return *opened.done; }));
    EXPECT_FALSE(*opened.result);
    UiTest::useLocale(QStringLiteral("en"));

    // Assigning a new Opened also replaces the shared flags, so the wait below cannot be met by
    // the dialog cancelled before.
    opened = open(200, QStringLiteral("SAVE15"));
    ASSERT_TRUE(processEventsUntil([&] { return opened.dialog->validated().has_value(); }));
    EXPECT_EQ(opened.dialog->codeField()->text(), QStringLiteral("SAVE15"));
    EXPECT_EQ(opened.dialog->preview(), 30.0);
    EXPECT_EQ(opened.dialog->mainButton()->title(), localized("update"));
    processEventsFor(50ms);
    UiTest::saveScreenshot(*window, QStringLiteral("coupon_dialog_en"));
    QTest::mouseClick(opened.dialog->removeButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return *opened.done; }));
    ASSERT_TRUE(*opened.result);
    // Removing closes the dialog with a result that has removeCoupon set, which tells it apart
    // from the empty result of a cancel.
    EXPECT_TRUE((*opened.result)->removeCoupon);
    EXPECT_EQ(usedCounter(1), 0);

    // Without a coupon of its own the remove button only clears the dialog.
    opened = open(200);
    validate(opened.dialog, QStringLiteral("SAVE15"));
    QTest::mouseClick(opened.dialog->removeButton(), Qt::LeftButton);
    EXPECT_FALSE(opened.dialog->validated());
    EXPECT_TRUE(opened.dialog->codeField()->text().isEmpty());
    EXPECT_FALSE(*opened.done);
}

} // namespace
