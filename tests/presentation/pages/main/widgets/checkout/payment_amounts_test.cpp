// What the customer pays is the total at the currency's decimals: the payment form fills the cash with it, checks
// and stores cash, card, paid and remain at that precision, so a sale paid in full keeps, shows and prints no
// remainder; the stored total and tax stay as worked out.
#include "presentation/pages/main/widgets/checkout/checkout_screen_test.h"

#include "core/services/app_helpers.h"
#include "core/services/ticket_renderer.h"
#include "support/esc_pos_decoder.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;

namespace {

using R = TicketRenderer;

struct PaymentCase {
    const char *name;
    int digits;      // amountDigit
    double netPrice; // one line, tax added at 15 %
    std::int64_t method;
    std::optional<QString> cash; // typed over what the form filled in
    std::optional<QString> card;
    const char *filledCash; // what the form filled in
    const char *remainShown;
    double storedCash;
    double storedCard;
    double storedPaid;
    double storedRemain;
    double storedTotal;
};

const std::vector<PaymentCase> paymentCases = {
    // 15.75 and its tax come to 18.1125: 18.11 is due.
    {"cash in full", 2, 15.75, 1, {}, {}, "18.11", "0", 18.11, 0, 18.11, 0, 18.1125},
    {"cash in full, three decimals", 3, 15.75, 1, {}, {}, "18.113", "0", 18.113, 0, 18.113, 0, 18.1125},
    // 29.50 and its tax come to 33.925, shown 33.93.
    {"cash and card in full", 2, 29.50, 1, QStringLiteral("20"), QStringLiteral("13.93"), "33.93", "0", 20, 13.93,
     33.93, 0, 33.925},
    {"part paid on credit", 2, 15.75, 3, QStringLiteral("10"), {}, "0.00", "-8.11", 10, 0, 10, -8.11, 18.1125},
};

class PaymentAmountsTest : public CheckoutScreenTest {};

TEST_F(PaymentAmountsTest, theAmountDueIsTheTotalAtTheCurrencysDecimals) {
    for (const PaymentCase &c : paymentCases) {
        // The split is looked at in both languages.
        for (const QString &locale :
             c.card ? QStringList{QStringLiteral("en"), QStringLiteral("ar")} : QStringList{QStringLiteral("en")}) {
            SCOPED_TRACE(c.name + (" " + locale.toStdString()));
            UiTest::useLocale(locale);
            useSettings(1, 0, [&](Setting &setting) {
                setting.taxIncluded = 0;
                setting.amountDigit = c.digits;
            });
            window = std::make_unique<QWidget>();
            window->resize(1366, 768);
            new QVBoxLayout(window.get());
            OrderCalculate &screen = checkoutOf({lineOf(1, c.netPrice, 1)}, c.method, [](BagData &bag) {
                Customer customer;
                customer.id = 2;
                customer.name = QStringLiteral("Salem");
                bag.selected_user = customer;
            });
            OrderInformation &form = *screen.form();
            EXPECT_EQ(form.cashField()->text().toStdString(), c.filledCash);
            if (c.cash)
                type(form.cashField(), *c.cash);
            if (c.card)
                type(form.cardField(), *c.card);
            EXPECT_EQ(form.remainField()->text().toStdString(), c.remainShown);
            if (c.card)
                UiTest::saveScreenshot(*window, QStringLiteral("checkout_split_paid_in_full_") + locale);

            const std::size_t printed = counter.tickets().size();
            press(form.saveButton());
            ASSERT_TRUE(processEventsUntil([&] { return counter.tickets().size() == printed + 1; }, 30s));
            ASSERT_TRUE(processEventsUntil([this] { return !sale().state().isOrderLoading; }));
            const Json stored = run("SELECT * FROM invoices ORDER BY _id DESC LIMIT 1").front();
            EXPECT_NEAR(stored["cashAmount"].get<double>(), c.storedCash, 1e-9);
            EXPECT_NEAR(stored["spanAmount"].get<double>(), c.storedCard, 1e-9);
            EXPECT_NEAR(stored["paidAmount"].get<double>(), c.storedPaid, 1e-9);
            EXPECT_NEAR(stored["remainAmount"].get<double>(), c.storedRemain, 1e-9);
            EXPECT_NEAR(stored["total"].get<double>(), c.storedTotal, 1e-9) << "the total is kept as worked out";
            EXPECT_NEAR(stored["taxAmount"].get<double>(), c.netPrice * 0.15, 1e-9);

            const DecodedTicket ticket = decodeEscPos(counter.tickets().back());
            const auto text = [](double amount) { return R::ltr(AppHelpers::formatCurrency2(amount)); };
            EXPECT_TRUE(printsPicture(
                ticket,
                R::arabicTextToImage2ColWithSvg(
                    QStringLiteral("المدفوع : ") + text(c.storedPaid),
                    QStringLiteral("الباقي : ") + text(c.storedRemain),
                    {.fontSize1 = 26, .fontSize2 = 26, .showSvgNextToText1 = true, .showSvgNextToText2 = true})))
                << "the ticket prints what was paid and what remains";
        }
    }
    UiTest::useLocale(QStringLiteral("en"));
}

} // namespace
