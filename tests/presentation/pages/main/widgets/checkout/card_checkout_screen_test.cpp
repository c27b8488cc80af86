// A card sale from the checkout screen through the real bridge program, with a pseudo-terminal playing the card
// terminal; and a card charged for a sale whose number was taken before the sale could be saved.
#include "presentation/pages/main/widgets/checkout/checkout_screen_test.h"

#include "core/storage/card_approval_store.h"
#include "presentation/components/app_dialog.h"
#include "presentation/components/app_toast.h"
#include "presentation/components/back_nav_button.h"
#include "presentation/components/blur_loading_widget.h"
#include "presentation/pages/main/card_terminal_test.h"

#include <gtest/gtest.h>

#include <QLabel>

#include <thread>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;
using bridge::test::toHex;

namespace {

void chooseMada(BagData &bag) {
    VisaType mada;
    mada.id = 1;
    bag.selected_visa = mada;
}

class CardCheckoutScreenTest : public CheckoutScreenTest, protected CardTerminalOnPty {
protected:
    void SetUp() override {
        CheckoutScreenTest::SetUp();
        link.purchase = chargeOnTerminal;
        useSettings(1, 0, [](Setting &setting) {
            setting.paymentTerminalEnabled = 1;
            setting.paymentTerminalConnection = QStringLiteral("usb");
            setting.paymentTerminalUsbPort = QStringLiteral("COM3");
        });
        run("INSERT INTO visaType (_id, name, nameEn) VALUES (1, 'مدى', 'Mada')");
    }

    // Saves from the checkout while the terminal, on its own thread, answers `reply` to the sale request.
    Bytes payByCard(PostPage &page, const Bytes &reply) {
        OneSaleRequest playing(terminal, reply);
        press(qobject_cast<OrderCalculate *>(page.checkoutScreen())->form()->saveButton());
        EXPECT_TRUE(processEventsUntil(
            [&] {
                if (auto *ok = window->findChild<LoginButton *>(QStringLiteral("okButton")); ok && ok->isVisible())
                    QTest::mouseClick(ok, Qt::LeftButton);
                auto *screen = qobject_cast<OrderCalculate *>(page.checkoutScreen());
                return !sale().state().isOrderLoading && (!screen || !screen->form()->isBusy());
            },
            30s));
        return playing.request();
    }

    // What a stop while the terminal charged leaves: the bag naming the charge and the charge as it was asked for,
    // with no answer kept.
    PostPage &openInterruptedCharge(const QString &number) {
        storage.preferences()->set(CardApprovalStore::key, Json::array({Json{{"reference", number.toStdString()},
                                                                             {"amount", 46.0},
                                                                             {"approvedAt", ""},
                                                                             {"saleNumber", number.toStdString()},
                                                                             {"saleAt", "2025-06-01 10:00:00"},
                                                                             {"pending", true}}}));
        return openSale(sampleLines(), 2, [&number](BagData &bag) {
            bag.card_charge_ref = number;
            VisaType mada;
            mada.id = 1;
            bag.selected_visa = mada;
        });
    }
    // Saves from the checkout and answers the question about the interrupted charge, shown in `locale`; the
    // terminal, on its own thread, approves what it is asked. The requests it read.
    Bytes saveAnswering(PostPage &page, const char *answer, const QString &locale) {
        OneSaleRequest playing(terminal, approvedReply, 3s);
        press(qobject_cast<OrderCalculate *>(page.checkoutScreen())->form()->saveButton());
        QWidget *alert = nullptr;
        EXPECT_TRUE(processEventsUntil([&] {
            alert = window->findChild<QWidget *>(QStringLiteral("cardChargeInterruptedAlert"));
            for (QWidget *top : QApplication::topLevelWidgets())
                if (!alert)
                    alert = top->findChild<QWidget *>(QStringLiteral("cardChargeInterruptedAlert"));
            return alert && alert->isVisible();
        })) << "the cashier is asked whether the terminal approved";
        if (alert) {
            UiTest::saveScreenshot(*alert, QStringLiteral("card_charge_interrupted_%1").arg(locale));
            auto *button = alert->findChild<LoginButton *>(QString::fromLatin1(answer));
            EXPECT_NE(button, nullptr);
            if (button)
                press(button);
        }
        EXPECT_TRUE(waitForTheAction(page));
        return playing.request();
    }

    // Types the cash and card parts on the checkout and saves; the toasts kept are those of the save.
    bool saveWithParts(PostPage &page, OrderInformation &form, const char *cash, const char *card) {
        type(form.cashField(), QString::fromLatin1(cash));
        type(form.cardField(), QString::fromLatin1(card));
        toasts.clear();
        press(form.saveButton());
        return waitForTheAction(page);
    }
    // The one sale stored, opened for an edit that adds one more of product 1.
    void editWithOneMore(PostPage &page) {
        auto sales = runTask(InvoicesDatabase::instance().getAllInvoicesConfirm());
        ASSERT_TRUE(sales.ok() && sales.value->size() == 1u);
        sale().setOrderLoading();
        ASSERT_TRUE(runTask(sale().loadInvoiceForEdit(sales.value->front())).ok());
        settle();
        ASSERT_TRUE(runTask(sale().increaseProductCount(&page, 1)).ok());
        settle();
    }
    // The first of the alerts named `names` that shows, over the window or in a window of its own; null meanwhile.
    QWidget *shownAlert(const QStringList &names) const {
        for (const QString &name : names) {
            QWidget *alert = window->findChild<QWidget *>(name);
            for (QWidget *top : QApplication::topLevelWidgets())
                if (!alert)
                    alert = top->findChild<QWidget *>(name);
            if (alert && alert->isVisible())
                return alert;
        }
        return nullptr;
    }
    static QStringList textsOf(QWidget *alert) {
        QStringList texts;
        for (const QLabel *label : alert->findChildren<QLabel *>())
            texts << label->text();
        return texts;
    }
    // A fresh window, as a new opening of the sale page has it.
    void freshWindow() {
        window = std::make_unique<QWidget>();
        window->resize(1366, 768);
        new QVBoxLayout(window.get());
    }
    // A charge approved for the cart's sample lines (46 by card) whose save did not finish: on record and named by
    // the bag, as such a save leaves them.
    static BagData chargedBag(const QString &number) {
        BagData bag = LocalStorage::emptyBag();
        bag.selected_payment = payment(2);
        chooseMada(bag);
        bag.card_charge_ref = number;
        return bag;
    }
    // Presses Save while an approval arrives on the port (a late answer to an earlier request) and waits for the
    // refusal `alert`, which it gives (none when the save ended without it); `request` is what reached the terminal.
    QWidget *saveRefusedAs(OrderInformation &form, const char *alert, Bytes &request) {
        std::thread late([this, &request] {
            request = terminal.receive(36, 3s);
            terminal.send(approvedReply);
        });
        press(form.saveButton());
        QWidget *refusal = nullptr;
        EXPECT_TRUE(processEventsUntil([&] {
            refusal = shownAlert({QString::fromLatin1(alert)});
            return refusal || !form.isBusy();
        }));
        late.join();
        return refusal;
    }
    // The terminal can no longer answer the charges kept as asked: the time a late answer could still come is over.
    void endAnswerWindows() {
        Json kept = *storage.preferences()->find(CardApprovalStore::key);
        for (Json &entry : kept)
            entry["answerableUntil"] =
                QDateTime::currentDateTimeUtc().addSecs(-1).toString(Qt::ISODateWithMs).toStdString();
        storage.preferences()->set(CardApprovalStore::key, std::move(kept));
    }
    RightSide &cartPanelOf(PostPage &page) {
        auto *panel = qobject_cast<RightSide *>(page.cartPanel());
        EXPECT_NE(panel, nullptr);
        return *panel;
    }
};

TEST_F(CardCheckoutScreenTest, anApprovedCardPaysTheTotalAndTheCardTypeWasPreselected) {
    PostPage &page = openSale(sampleLines(), 2);
    OrderInformation &form = *continueToCheckout(page).form();
    ASSERT_TRUE(processEventsUntil([&] { return form.visaField()->currentIndex() == 0; }))
        << "the first card type is chosen for a card sale without one";
    EXPECT_EQ(form.cardField()->text(), QStringLiteral("46.00"));
    ASSERT_EQ(payByCard(page, approvedReply).size(), 36u);
    const auto rows = invoices();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["spanAmount"], 46.0);
    EXPECT_EQ(rows[0]["visa_id"], 1);
    EXPECT_EQ(page.checkoutScreen(), nullptr);
}

TEST_F(CardCheckoutScreenTest, aDeclinedCardSavesNothingAndFreesTheCheckout) {
    PostPage &page = openSale(sampleLines(), 2);
    continueToCheckout(page);
    payByCard(page, declinedReply);
    EXPECT_TRUE(invoices().empty());
    EXPECT_FALSE(sale().state().isOrderLoading);
    auto *screen = qobject_cast<OrderCalculate *>(page.checkoutScreen());
    ASSERT_NE(screen, nullptr) << "the checkout stays for another try";
    EXPECT_FALSE(screen->form()->isBusy());
    EXPECT_FALSE(screen->busyOverlay()->isBusy());
}

// The card was charged under a number that another stored invoice took before this sale was saved (a pull, say):
// the retry saves the sale under a free number with no second charge.
TEST_F(CardCheckoutScreenTest, aChargedSaleWhoseNumberWasTakenIsSavedWithoutASecondCharge) {
    // A cash sale takes the number first.
    {
        PostPage &first = openSale(sampleLines());
        press(continueToCheckout(first).form()->saveButton());
        ASSERT_TRUE(waitForTheAction(first));
    }
    const QString taken = QString::fromStdString(invoices().front()["invoiceId"].get<std::string>());
    CardApprovalStore(storage.preferences()).record({taken, 46, QStringLiteral("2025-01-01 10:00:00"), {}, {}});
    window = std::make_unique<QWidget>();
    window->resize(1366, 768);
    new QVBoxLayout(window.get());
    PostPage &page = openSale(sampleLines(), 2, [&taken](BagData &bag) {
        bag.card_charge_ref = taken;
        VisaType mada;
        mada.id = 1;
        bag.selected_visa = mada;
    });
    OrderInformation &form = *continueToCheckout(page).form();
    press(form.saveButton());
    ASSERT_TRUE(waitForTheAction(page));
    EXPECT_TRUE(terminal.receive(36, 300ms).empty()) << "no second charge";
    const auto rows =
        run("SELECT invoiceId, spanAmount, invoiceNote FROM invoices WHERE invoiceId <> ?", {taken.toStdString()});
    ASSERT_EQ(rows.size(), 1u) << "the sale is saved";
    EXPECT_EQ(rows[0]["spanAmount"], 46.0);
    EXPECT_TRUE(CardApprovalStore(storage.preferences()).all().empty()) << "the approval is settled";
    // The terminal knows the payment by the number it was charged under: the sale keeps it, and the cashier hears it.
    const QString number = QString::fromStdString(rows[0]["invoiceId"].get<std::string>());
    EXPECT_EQ(rows[0]["invoiceNote"].get<std::string>(),
              AppHelpers::getTranslation(QStringLiteral("card_charged_under_note")).arg(taken).toStdString());
    EXPECT_TRUE(toasts.contains(AppHelpers::getTranslation(QStringLiteral("card_sale_renumbered")).arg(taken, number)))
        << toasts.join(QLatin1Char('|')).toStdString();
}

// The register stopped (or signed out) after a card sale was saved and before its hand-off: the bag and the kept
// approval are still there. The retry hands the stored sale off (ticket, bag gone, approval settled); it is not
// saved again, renumbered or charged again.
TEST_F(CardCheckoutScreenTest, aCardSaleSavedBeforeItsHandOffRanCountsAsSaved) {
    PostPage &page = openSale(sampleLines(), 2);
    continueToCheckout(page);
    // What a stop right after the save leaves: taken when the charge is written down, before the save.
    std::vector<BagData> leftBags;
    std::vector<CardApproval> leftApprovals;
    const QMetaObject::Connection watching = QObject::connect(&sale(), &NotifierBase::changed, [&] {
        const BagData *bag = sale().state().selectedBag();
        if (leftBags.empty() && bag && bag->card_charge_ref) {
            leftBags = *storage.bagList();
            leftApprovals = CardApprovalStore(storage.preferences()).all();
        }
    });
    ASSERT_EQ(payByCard(page, approvedReply).size(), 36u);
    QObject::disconnect(watching);
    ASSERT_EQ(invoices().size(), 1u);
    ASSERT_EQ(counter.tickets().size(), 1u);
    ASSERT_EQ(leftApprovals.size(), 1u);
    const QString number = QString::fromStdString(invoices().front()["invoiceId"].get<std::string>());
    EXPECT_EQ(leftApprovals.front().saleNumber, number);

    storage.setBags(leftBags);
    for (const CardApproval &approval : leftApprovals)
        CardApprovalStore(storage.preferences()).record(approval);
    window = std::make_unique<QWidget>();
    window->resize(1366, 768);
    new QVBoxLayout(window.get());
    auto &again = show(new PostPage(container, nullptr));
    settle();
    toasts.clear();
    press(continueToCheckout(again).form()->saveButton());
    ASSERT_TRUE(waitForTheAction(again));

    EXPECT_TRUE(terminal.receive(36, 300ms).empty()) << "no second charge";
    EXPECT_EQ(invoices().size(), 1u) << "no second save";
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoices WHERE invoiceId = '" + number.toStdString() + "'"), 1);
    EXPECT_TRUE(CardApprovalStore(storage.preferences()).all().empty()) << "the approval is settled";
    EXPECT_TRUE(cartLines().empty()) << "the paid bag is gone";
    EXPECT_EQ(again.checkoutScreen(), nullptr);
    ASSERT_TRUE(processEventsUntil([this] { return counter.tickets().size() == 2; })) << "its ticket prints now";
    EXPECT_TRUE(toasts.contains(AppHelpers::getTranslation(QStringLiteral("card_sale_saved_already")).arg(number)))
        << toasts.join(QLatin1Char('|')).toStdString();
}

// The register stopped while the terminal charged the card: the retry does not know whether the charge went
// through, so it asks the cashier, who reads the terminal or its slip. Approved: the sale is saved under the number
// charged, with no charge. Not approved: it is charged anew, once.
TEST_F(CardCheckoutScreenTest, aChargeWhoseAnswerWasLostIsApprovedByTheCashierAndSavedWithoutACharge) {
    UiTest::useLocale(QStringLiteral("ar"));
    PostPage &page = openInterruptedCharge(QStringLiteral("1000"));
    continueToCheckout(page);
    EXPECT_TRUE(saveAnswering(page, "yesButton", QStringLiteral("ar")).empty()) << "no charge";
    const auto rows = invoices();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["invoiceId"], "1000");
    EXPECT_EQ(rows[0]["spanAmount"], 46.0);
    EXPECT_TRUE(CardApprovalStore(storage.preferences()).all().empty()) << "the approval is settled";
    EXPECT_TRUE(cartLines().empty());
}

TEST_F(CardCheckoutScreenTest, aChargeWhoseAnswerWasLostAndThatTheCashierSaysFailedIsChargedAnewOnce) {
    PostPage &page = openInterruptedCharge(QStringLiteral("1000"));
    continueToCheckout(page);
    EXPECT_EQ(saveAnswering(page, "noButton", QStringLiteral("en")).size(), 36u) << "charged anew";
    EXPECT_TRUE(terminal.receive(36, 300ms).empty()) << "once";
    const auto rows = invoices();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["spanAmount"], 46.0);
    EXPECT_TRUE(CardApprovalStore(storage.preferences()).all().empty());
    EXPECT_TRUE(cartLines().empty());
}

// A split payment typed with the method left at cash: the card part is charged all the same, and only an approval
// saves it. Declined, nothing is saved; approved, the sale keeps its method and records the card part.
TEST_F(CardCheckoutScreenTest, aCardPartTypedUnderTheCashMethodIsChargedOnTheTerminal) {
    PostPage &page = openSale(sampleLines(), 1);
    OrderInformation &form = *continueToCheckout(page).form();
    type(form.cashField(), QStringLiteral("6"));
    type(form.cardField(), QStringLiteral("40"));
    const Bytes declined = payByCard(page, declinedReply);
    ASSERT_EQ(declined.size(), 36u) << "the terminal was asked for the card part";
    EXPECT_EQ(Bytes(declined.begin() + 9, declined.begin() + 15), fromHex("00 00 00 00 40 00"));
    EXPECT_TRUE(invoices().empty());

    ASSERT_EQ(payByCard(page, approvedReply).size(), 36u);
    const auto rows = invoices();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["paymentMethodId"], 1);
    EXPECT_EQ(rows[0]["cashAmount"], 6.0);
    EXPECT_EQ(rows[0]["spanAmount"], 40.0);
    EXPECT_TRUE(CardApprovalStore(storage.preferences()).all().empty());
    EXPECT_EQ(page.checkoutScreen(), nullptr);
}

// The terminal's answer does not come within the register's limit (it may approve right after it), never comes, or
// cannot be read: whether the card was charged is not known. The cashier is told so, not that it was declined; the
// charge stays on record with the cart, and the next save asks whether the terminal approved it instead of charging
// the card again.
TEST_F(CardCheckoutScreenTest, aChargeWithoutAReadableAnswerIsAskedAboutAtTheNextSaveAndNotChargedAgain) {
    bridgeFolder.set({.programFolder = QStringLiteral(TALLYRA_POS_FOLDER), .bridgeLimit = 1500ms});
    struct Case {
        const char *name;
        std::function<void()> answer;
        const char *locale;
    };
    const Case cases[] = {
        {"late",
         [this] {
             std::this_thread::sleep_for(2500ms);
             terminal.send(approvedReply);
         },
         "ar"},
        {"none", [] {}, "en"},
        {"garbage", [this] { terminal.send(Bytes(2048, 0x7F)); }, "en"},
    };
    std::size_t saved = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UiTest::useLocale(QString::fromLatin1(c.locale));
        freshWindow();
        PostPage &page = openSale(sampleLines(), 2, chooseMada);
        OrderInformation &form = *continueToCheckout(page).form();
        std::thread playing([this, &c] {
            if (terminal.receive(36, 20s).size() == 36)
                c.answer();
        });
        press(form.saveButton());
        QWidget *alert = nullptr;
        EXPECT_TRUE(processEventsUntil([&] {
            alert = shownAlert({QStringLiteral("paymentUnknownAlert"), QStringLiteral("paymentDeclinedAlert")});
            return alert != nullptr;
        }));
        if (alert) {
            EXPECT_EQ(alert->objectName().toStdString(), "paymentUnknownAlert")
                << textsOf(alert).join(QLatin1Char('|')).toStdString();
            EXPECT_TRUE(textsOf(alert).contains(AppHelpers::getTranslation(QStringLiteral("terminal_sale_unknown"))));
            if (std::string_view(c.name) != "garbage")
                UiTest::saveScreenshot(*alert, QStringLiteral("card_charge_unknown_%1").arg(c.locale));
            press(alert->findChild<LoginButton *>(QStringLiteral("okButton")));
        }
        EXPECT_TRUE(waitForTheAction(page));
        playing.join();
        EXPECT_EQ(invoices().size(), saved) << "nothing saved";
        const std::vector<CardApproval> kept = CardApprovalStore(storage.preferences()).all();
        ASSERT_EQ(kept.size(), 1u) << "the charge stays on record";
        EXPECT_TRUE(kept[0].pending);
        EXPECT_EQ(storage.getBags().front().card_charge_ref, kept[0].reference);

        toasts.clear();
        EXPECT_TRUE(saveAnswering(page, "yesButton", QString::fromLatin1(c.locale)).empty()) << "no second charge";
        const auto rows = invoices();
        ASSERT_EQ(rows.size(), ++saved);
        EXPECT_EQ(rows.back()["invoiceId"].get<std::string>(), kept[0].reference.toStdString());
        EXPECT_EQ(rows.back()["spanAmount"], 46.0);
        EXPECT_TRUE(CardApprovalStore(storage.preferences()).all().empty()) << "the approval is settled";
        EXPECT_TRUE(cartLines().empty());

        // Said approved while its request may still be answered: the terminal stays quiet until then. Its time is
        // over here, for the next case's charge.
        const std::optional<TakenOffCharge> quiet = CardApprovalStore(storage.preferences()).takenOff();
        ASSERT_TRUE(quiet && quiet->approved && quiet->reference == kept[0].reference);
        CardApprovalStore(storage.preferences())
            .keepTakenOff({quiet->reference, quiet->amount, QDateTime::currentDateTimeUtc().addSecs(-1), true});
    }
}

// Cart 1's charge gets no answer in time; cart 2 is then paid by card, and the terminal's late approval of cart 1's
// request comes in while cart 2's request waits. A result frame names no request: a bridge takes the first it reads.
// So no other charge is sent while one on record has no known outcome: cart 2's save is refused naming that charge
// and its cart, and the terminal hears no second request. Cart 1 is settled by its own Save ("Approved"); cart 2 is
// charged only once cart 1's request can no longer be answered, and the stale approvals still waiting on the port are
// not taken for its answer.
TEST_F(CardCheckoutScreenTest, noChargeIsSentWhileAnotherCartsChargeHasNoKnownOutcome) {
    bridgeFolder.set({.programFolder = QStringLiteral(TALLYRA_POS_FOLDER), .bridgeLimit = 1500ms});
    BagData first = LocalStorage::emptyBag();
    first.bag_products = sampleLines();
    first.selected_payment = payment(2);
    chooseMada(first);
    BagData second = LocalStorage::emptyBag();
    second.index = 1;
    second.bag_products = std::vector<BagProductData>{lineOf(2, 6.25, 1)};
    second.selected_payment = payment(2);
    chooseMada(second);
    storage.setBags({first, second});
    auto &page = show(new PostPage(container, nullptr));
    settle();

    // Cart 1: the terminal reads the request and answers past the bridge's limit.
    std::thread silent([this] { terminal.receive(36, 20s); });
    press(continueToCheckout(page).form()->saveButton());
    QWidget *unknown = nullptr;
    ASSERT_TRUE(processEventsUntil([&] { return (unknown = shownAlert({QStringLiteral("paymentUnknownAlert")})); }));
    press(unknown->findChild<LoginButton *>(QStringLiteral("okButton")));
    ASSERT_TRUE(waitForTheAction(page));
    silent.join();
    const std::vector<CardApproval> kept = CardApprovalStore(storage.preferences()).all();
    ASSERT_EQ(kept.size(), 1u);
    ASSERT_TRUE(kept[0].pending);

    // Cart 2 by card, while the late approval of cart 1's request arrives.
    QTest::mouseClick(qobject_cast<OrderCalculate *>(page.checkoutScreen())->backButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return page.checkoutScreen() == nullptr; }));
    QTest::mouseClick(cartPanelOf(page).bagTab(1), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([this] { return sale().state().selectedBagIndex == 1; }));
    settle();
    Bytes secondRequest;
    QWidget *refusal = saveRefusedAs(*continueToCheckout(page).form(), "cardChargePendingAlert", secondRequest);
    EXPECT_TRUE(secondRequest.empty()) << "no second request: " << toHex(secondRequest);
    EXPECT_TRUE(invoices().empty()) << "nothing stored with an approval that was not its own";
    ASSERT_NE(refusal, nullptr) << "the save is refused, naming the charge";
    EXPECT_TRUE(
        textsOf(refusal).contains(AppHelpers::getTranslation(QStringLiteral("card_charge_pending_elsewhere"))
                                      .arg(AppHelpers::formatCurrency(46),
                                           AppHelpers::isolateLeftToRight(kept[0].reference), QStringLiteral("1"))))
        << textsOf(refusal).join(QLatin1Char('|')).toStdString();
    UiTest::saveScreenshot(*refusal, QStringLiteral("card_charge_pending_elsewhere_en"));
    press(refusal->findChild<LoginButton *>(QStringLiteral("okButton")));
    ASSERT_TRUE(waitForTheAction(page));
    EXPECT_EQ(CardApprovalStore(storage.preferences()).all(), kept) << "nothing charged or kept for cart 2";
    EXPECT_FALSE(storage.getBags().at(1).card_charge_ref);

    // Cart 1 settled: the terminal approved it, says its slip.
    QTest::mouseClick(qobject_cast<OrderCalculate *>(page.checkoutScreen())->backButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return page.checkoutScreen() == nullptr; }));
    QTest::mouseClick(cartPanelOf(page).bagTab(0), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([this] { return sale().state().selectedBagIndex == 0; }));
    settle();
    continueToCheckout(page);
    EXPECT_TRUE(saveAnswering(page, "yesButton", QStringLiteral("en")).empty()) << "no charge";
    ASSERT_EQ(invoices().size(), 1u);
    EXPECT_EQ(invoices()[0]["spanAmount"], 46.0);

    // Cart 2 now: cart 1's request may still be answered, so nothing goes to the terminal until that time is over.
    ASSERT_EQ(storage.getBags().size(), 1u);
    Bytes quietRequest;
    QWidget *quiet = saveRefusedAs(*continueToCheckout(page).form(), "cardChargeQuietAlert", quietRequest);
    EXPECT_TRUE(quietRequest.empty()) << "no request: " << toHex(quietRequest);
    ASSERT_NE(quiet, nullptr) << "refused, naming the charge said approved";
    press(quiet->findChild<LoginButton *>(QStringLiteral("okButton")));
    ASSERT_TRUE(waitForTheAction(page));
    EXPECT_EQ(invoices().size(), 1u);
    const std::optional<TakenOffCharge> approved = CardApprovalStore(storage.preferences()).takenOff();
    ASSERT_TRUE(approved && approved->approved && approved->reference == kept[0].reference);
    CardApprovalStore(storage.preferences())
        .keepTakenOff({approved->reference, approved->amount, QDateTime::currentDateTimeUtc().addSecs(-1), true});

    // Its time over: cart 2's request is answered with a decline; the approvals left on the port are not its answer.
    EXPECT_EQ(payByCard(page, declinedReply).size(), 36u);
    EXPECT_EQ(invoices().size(), 1u) << "declined: nothing stored";
    EXPECT_EQ(payByCard(page, approvedReply).size(), 36u);
    const auto rows = invoices();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1]["spanAmount"], 6.25);
    EXPECT_TRUE(CardApprovalStore(storage.preferences()).all().empty());
}

// A charge with no known outcome; the slip shows nothing approved and the customer pays cash. The question is asked
// whatever card amount the form holds, and its third answer takes the charge off the record: the cart is free for
// a cash sale, which is stored with no card part and sends the terminal nothing, also with the terminal's late
// answer to the charge waiting on the port. For the terminal's longest late answer after that no card payment is
// sent from any cart.
TEST_F(CardCheckoutScreenTest, aChargeWithNoKnownOutcomeCanGiveWayToAnotherPayment) {
    bridgeFolder.set({.programFolder = QStringLiteral(TALLYRA_POS_FOLDER), .bridgeLimit = 1500ms});
    std::size_t saved = 0;
    for (const char *locale : {"en", "ar"}) {
        SCOPED_TRACE(locale);
        UiTest::useLocale(QString::fromLatin1(locale));
        freshWindow();
        PostPage &page = openSale({lineOf(1, 8.75, 1)}, 2, chooseMada);
        OrderInformation &form = *continueToCheckout(page).form();
        std::thread silent([this] {
            if (terminal.receive(36, 20s).size() == 36)
                std::this_thread::sleep_for(2000ms);
            terminal.send(approvedReply);
        });
        press(form.saveButton());
        QWidget *unknown = nullptr;
        ASSERT_TRUE(
            processEventsUntil([&] { return (unknown = shownAlert({QStringLiteral("paymentUnknownAlert")})); }));
        press(unknown->findChild<LoginButton *>(QStringLiteral("okButton")));
        ASSERT_TRUE(waitForTheAction(page));
        silent.join();
        const std::vector<CardApproval> kept = CardApprovalStore(storage.preferences()).all();
        ASSERT_EQ(kept.size(), 1u);
        ASSERT_TRUE(kept[0].pending);

        QTest::mouseClick(form.findChild<QPushButton *>(QStringLiteral("payment_1")), Qt::LeftButton);
        type(form.cashField(), QStringLiteral("8.75"));
        type(form.cardField(), QStringLiteral("0"));
        toasts.clear();
        press(form.saveButton());
        QWidget *question = nullptr;
        EXPECT_TRUE(processEventsUntil([&] {
            question = shownAlert({QStringLiteral("cardChargeInterruptedAlert")});
            return question || !form.isBusy();
        }));
        ASSERT_NE(question, nullptr) << "asked about the charge: " << toasts.join(QLatin1Char('|')).toStdString();
        UiTest::saveScreenshot(*question, QStringLiteral("card_charge_interrupted_three_answers_%1").arg(locale));
        auto *other = question->findChild<LoginButton *>(QStringLiteral("otherPaymentButton"));
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(other->title(), AppHelpers::getTranslation(QStringLiteral("card_charge_interrupted_other_payment")));
        press(other);
        ASSERT_TRUE(waitForTheAction(page));
        EXPECT_EQ(invoices().size(), saved) << "the answer saves nothing";
        EXPECT_TRUE(CardApprovalStore(storage.preferences()).all().empty()) << "the charge is off the record";
        EXPECT_FALSE(storage.getBags().front().card_charge_ref);
        EXPECT_FALSE(storage.getBags().front().card_charged_lines);
        EXPECT_TRUE(toasts.contains(
            AppHelpers::getTranslation(QStringLiteral("card_charge_taken_off")).arg(AppHelpers::formatCurrency(8.75))))
            << toasts.join(QLatin1Char('|')).toStdString();

        press(form.saveButton());
        ASSERT_TRUE(waitForTheAction(page));
        EXPECT_TRUE(terminal.receive(36, 500ms).empty()) << "no further request";
        const auto rows = invoices();
        ASSERT_EQ(rows.size(), ++saved);
        EXPECT_EQ(rows.back()["cashAmount"], 8.75);
        EXPECT_EQ(rows.back()["spanAmount"], 0.0);
        EXPECT_EQ(rows.back()["paymentMethodId"], 1);
        EXPECT_TRUE(cartLines().empty());

        // The next card sale while the terminal may still answer the charge taken off: its late approval would be
        // read as this sale's, so nothing is sent, whatever arrives on the port meanwhile.
        freshWindow();
        PostPage &next = openSale({lineOf(2, 6.25, 1)}, 2, chooseMada);
        Bytes request;
        QWidget *quiet = saveRefusedAs(*continueToCheckout(next).form(), "cardChargeQuietAlert", request);
        EXPECT_TRUE(request.empty()) << "no request: " << toHex(request);
        ASSERT_NE(quiet, nullptr) << "refused, naming the charge taken off";
        UiTest::saveScreenshot(*quiet, QStringLiteral("card_charge_quiet_%1").arg(locale));
        press(quiet->findChild<LoginButton *>(QStringLiteral("okButton")));
        ASSERT_TRUE(waitForTheAction(next));
        EXPECT_EQ(invoices().size(), saved);

        // Its time over, the terminal takes cards again.
        const std::optional<TakenOffCharge> takenOff = CardApprovalStore(storage.preferences()).takenOff();
        ASSERT_TRUE(takenOff);
        EXPECT_EQ(takenOff->amount, 8.75);
        CardApprovalStore(storage.preferences())
            .keepTakenOff({takenOff->reference, takenOff->amount, QDateTime::currentDateTimeUtc().addSecs(-1)});
        EXPECT_EQ(payByCard(next, approvedReply).size(), 36u);
        ASSERT_EQ(invoices().size(), ++saved);
        EXPECT_EQ(invoices().back()["spanAmount"], 6.25);
    }
}

// The terminal answers late. The cashier, asked at the next Save, says the charge was not approved and charges again
// at once: the first request may still be answered, and its approval would be read as the new request's (two
// approvals, one sale). So nothing goes to the terminal until the time a late answer could come is over: the refusal
// names the charge, its cart and that time, and the charge stays as asked, for Save to ask about again. Once the time
// is over, "charge again" charges the cart anew, once.
TEST_F(CardCheckoutScreenTest, chargeAgainWaitsUntilTheFirstRequestCanNoLongerBeAnswered) {
    bridgeFolder.set({.programFolder = QStringLiteral(TALLYRA_POS_FOLDER), .bridgeLimit = 1500ms});
    UiTest::useLocale(QStringLiteral("ar"));
    PostPage &page = openSale({lineOf(1, 7.5, 1)}, 2, chooseMada);
    OrderInformation &form = *continueToCheckout(page).form();
    std::thread silent([this] { terminal.receive(36, 20s); });
    press(form.saveButton());
    QWidget *unknown = nullptr;
    ASSERT_TRUE(processEventsUntil([&] { return (unknown = shownAlert({QStringLiteral("paymentUnknownAlert")})); }));
    press(unknown->findChild<LoginButton *>(QStringLiteral("okButton")));
    ASSERT_TRUE(waitForTheAction(page));
    silent.join();
    const std::vector<CardApproval> kept = CardApprovalStore(storage.preferences()).all();
    ASSERT_EQ(kept.size(), 1u);
    ASSERT_TRUE(kept[0].pending);

    // "Not approved: charge again", while the first request's late approval arrives on the port.
    Bytes second;
    std::thread late([this, &second] {
        second = terminal.receive(36, 3s);
        terminal.send(approvedReply);
    });
    press(form.saveButton());
    QWidget *question = nullptr;
    ASSERT_TRUE(processEventsUntil([&] {
        question = shownAlert({QStringLiteral("cardChargeInterruptedAlert")});
        return question || !form.isBusy();
    }));
    ASSERT_NE(question, nullptr);
    press(question->findChild<LoginButton *>(QStringLiteral("noButton")));
    QWidget *refusal = nullptr;
    EXPECT_TRUE(processEventsUntil([&] {
        refusal = shownAlert({QStringLiteral("cardChargeAgainQuietAlert")});
        auto *screen = qobject_cast<OrderCalculate *>(page.checkoutScreen());
        return refusal || (!sale().state().isOrderLoading && (!screen || !screen->form()->isBusy()));
    }));
    late.join();
    EXPECT_TRUE(second.empty()) << "no second request while the first may still be answered: " << toHex(second);
    EXPECT_TRUE(invoices().empty()) << "nothing stored with the first request's approval";
    ASSERT_NE(refusal, nullptr) << "refused, naming the charge and the time";
    const std::vector<CardApproval> still = CardApprovalStore(storage.preferences()).all();
    ASSERT_EQ(still.size(), 1u) << "the charge stays as asked";
    EXPECT_TRUE(still[0].pending);
    const QString until =
        QDateTime::fromString(
            QString::fromStdString(
                (*storage.preferences()->find(CardApprovalStore::key))[0]["answerableUntil"].get<std::string>()),
            Qt::ISODateWithMs)
            .toLocalTime()
            .toString(QStringLiteral("HH:mm:ss"));
    EXPECT_TRUE(textsOf(refusal).contains(AppHelpers::getTranslation(QStringLiteral("card_charge_again_quiet"))
                                              .arg(AppHelpers::formatCurrency(7.5),
                                                   AppHelpers::isolateLeftToRight(kept[0].reference),
                                                   QStringLiteral("1"), AppHelpers::isolateLeftToRight(until))))
        << textsOf(refusal).join(QLatin1Char('|')).toStdString();
    UiTest::saveScreenshot(*refusal, QStringLiteral("card_charge_again_quiet_ar"));
    press(refusal->findChild<LoginButton *>(QStringLiteral("okButton")));
    ASSERT_TRUE(waitForTheAction(page));

    // Its time over: asked again, "charge again" charges the cart anew, once.
    endAnswerWindows();
    EXPECT_EQ(saveAnswering(page, "noButton", QStringLiteral("ar")).size(), 36u) << "charged anew";
    EXPECT_TRUE(terminal.receive(36, 300ms).empty()) << "once";
    const auto rows = invoices();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["spanAmount"], 7.5);
    EXPECT_TRUE(CardApprovalStore(storage.preferences()).all().empty());
}

// A charge approved for a cart whose save did not finish is money no sale records yet: the cart's clear and the bag
// strip's close refuse, naming it, and so does a save with another card amount (no second charge). Saved with that
// very amount it is a sale like any, and the cart is free again.
TEST_F(CardCheckoutScreenTest, aCartHoldingAChargeNoSaleRecordsIsNeitherEmptiedClosedNorSoldWithoutIt) {
    CardApprovalStore(storage.preferences())
        .record({QStringLiteral("1000"), 46, QStringLiteral("2025-06-01 10:00:00"), QStringLiteral("1000"),
                 QStringLiteral("2025-06-01 10:00:00")});
    BagData walkIn = LocalStorage::emptyBag();
    walkIn.bag_products = std::vector<BagProductData>{lineOf(2, 23, 1)};
    BagData charged = chargedBag(QStringLiteral("1000"));
    charged.index = 1;
    charged.bag_products = sampleLines();
    storage.setBags({walkIn, charged});
    auto &page = show(new PostPage(container, nullptr));
    settle();
    RightSide &panel = cartPanelOf(page);
    QTest::mouseClick(panel.bagTab(1), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([this] { return sale().state().selectedBagIndex == 1; }));
    settle();
    const QString held =
        AppHelpers::getTranslation(QStringLiteral("card_charge_holds_its_cart")).arg(AppHelpers::formatCurrency(46));

    toasts.clear();
    QTest::mouseClick(panel.currentPage()->clearButton(), Qt::LeftButton);
    processEventsFor(50ms);
    EXPECT_EQ(storage.getBags().at(1).bag_products->size(), 2u) << "the cart's clear keeps the lines";
    EXPECT_TRUE(toasts.contains(held)) << toasts.join(QLatin1Char('|')).toStdString();

    toasts.clear();
    QTest::mouseClick(panel.bagTabClose(1), Qt::LeftButton);
    processEventsFor(50ms);
    EXPECT_EQ(storage.getBags().size(), 2u) << "the bag is not closed";
    EXPECT_TRUE(toasts.contains(held)) << toasts.join(QLatin1Char('|')).toStdString();

    OrderInformation &form = *continueToCheckout(page).form();
    ASSERT_TRUE(saveWithParts(page, form, "6", "40"));
    EXPECT_TRUE(terminal.receive(36, 300ms).empty()) << "no second charge";
    EXPECT_TRUE(invoices().empty()) << "not sold with another card amount";
    EXPECT_TRUE(toasts.contains(AppHelpers::getTranslation(QStringLiteral("card_charge_other_amount"))
                                    .arg(AppHelpers::formatCurrency(46), AppHelpers::formatCurrency(40))))
        << toasts.join(QLatin1Char('|')).toStdString();

    ASSERT_TRUE(saveWithParts(page, form, "0", "46"));
    EXPECT_TRUE(terminal.receive(36, 300ms).empty()) << "no second charge";
    const auto rows = invoices();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["invoiceId"], "1000");
    EXPECT_EQ(rows[0]["spanAmount"], 46.0);
    EXPECT_TRUE(CardApprovalStore(storage.preferences()).all().empty());
    ASSERT_EQ(storage.getBags().size(), 1u) << "the paid bag went";
    EXPECT_EQ(cartLines().size(), 1u) << "the walk-in cart is left";
}

// A card amount above the sale's total is refused at the form, before the terminal hears of it, in the card's own
// words rather than as a payment that does not add up: with no charge held, that the card amount is above the total;
// in a cart that holds a charge, the amount the terminal took for it.
TEST_F(CardCheckoutScreenTest, aCardAmountAboveTheTotalIsRefusedInTheCardsOwnWords) {
    struct Case {
        const char *name;
        bool held;
        QString said;
    };
    const Case cases[] = {
        {"no charge held", false,
         AppHelpers::getTranslation(QStringLiteral("card_charge_over_total"))
             .arg(AppHelpers::formatCurrency(50), AppHelpers::formatCurrency(46))},
        {"a charge of 46 held", true,
         AppHelpers::getTranslation(QStringLiteral("card_charge_other_amount"))
             .arg(AppHelpers::formatCurrency(46), AppHelpers::formatCurrency(50))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        freshWindow();
        storage.preferences()->remove(CardApprovalStore::key);
        if (c.held)
            CardApprovalStore(storage.preferences())
                .record({QStringLiteral("1000"), 46, QStringLiteral("2025-06-01 10:00:00"), QStringLiteral("1000"),
                         QStringLiteral("2025-06-01 10:00:00")});
        PostPage &page = openSale(sampleLines(), 2, [&c](BagData &bag) {
            chooseMada(bag);
            if (c.held)
                bag.card_charge_ref = QStringLiteral("1000");
        });
        OrderInformation &form = *continueToCheckout(page).form();
        ASSERT_TRUE(saveWithParts(page, form, "0", "50"));
        EXPECT_TRUE(terminal.receive(36, 300ms).empty()) << "nothing charged";
        EXPECT_TRUE(invoices().empty());
        EXPECT_TRUE(toasts.contains(c.said)) << toasts.join(QLatin1Char('|')).toStdString();
    }
}

// A message about a cart's money stays only while what it tells of lasts: the refusal naming the card payment a cart
// holds goes once that sale is saved, an edit's refusal once the edit is saved, rather than staying over the next
// sale.
TEST_F(CardCheckoutScreenTest, aMessageAboutACartsMoneyGoesOnceWhatItTellsOfHasEnded) {
    AppToast::resetToastFunction();
    const auto showing = [this](const QString &message) {
        for (QWidget *toast : window->findChildren<QWidget *>(QStringLiteral("toast"), Qt::FindDirectChildrenOnly)) {
            const auto *text = toast->findChild<QLabel *>(QStringLiteral("toastText"));
            if (toast->isVisible() && text && text->accessibleName() == message)
                return true;
        }
        return false;
    };
    Permission editor;
    editor.canEditInvoice = 1;
    loadRights(editor);
    CardApprovalStore(storage.preferences())
        .record({QStringLiteral("1000"), 46, QStringLiteral("2025-06-01 10:00:00"), QStringLiteral("1000"),
                 QStringLiteral("2025-06-01 10:00:00")});
    BagData charged = chargedBag(QStringLiteral("1000"));
    charged.bag_products = sampleLines();
    storage.setBags({charged});
    auto &page = show(new PostPage(container, nullptr));
    settle();
    const QString held =
        AppHelpers::getTranslation(QStringLiteral("card_charge_holds_its_cart")).arg(AppHelpers::formatCurrency(46));
    QTest::mouseClick(cartPanelOf(page).currentPage()->clearButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return showing(held); }));
    press(continueToCheckout(page).form()->saveButton());
    ASSERT_TRUE(waitForTheAction(page));
    ASSERT_EQ(invoices().size(), 1u);
    EXPECT_TRUE(processEventsUntil([&] { return !showing(held); })) << "gone with the sale saved";

    // The sale opened for an edit with more by card than the terminal took: refused; saved as it may be, the
    // refusal goes.
    ASSERT_NO_FATAL_FAILURE(editWithOneMore(page));
    OrderInformation &form = *continueToCheckout(page).form();
    ASSERT_TRUE(saveWithParts(page, form, "0", "69"));
    const QString refused = AppHelpers::getTranslation(QStringLiteral("invoice_edit_card_over_charged"))
                                .arg(AppHelpers::formatCurrency(46), AppHelpers::formatCurrency(69));
    ASSERT_TRUE(processEventsUntil([&] { return showing(refused); }));
    ASSERT_TRUE(saveWithParts(page, form, "23", "46"));
    EXPECT_EQ(invoices()[0]["total"], 69.0);
    EXPECT_TRUE(processEventsUntil([&] { return !showing(refused); })) << "gone with the edit saved";
}

// An edit of a card sale asks the terminal for nothing, so it records no more by card than the terminal took for the
// sale: a raised card amount is refused, naming both, and the rest is taken in cash.
TEST_F(CardCheckoutScreenTest, anEditOfACardSaleRecordsNoMoreByCardThanTheTerminalTook) {
    Permission editor;
    editor.canEditInvoice = 1;
    loadRights(editor);
    PostPage &page = openSale(sampleLines(), 2, chooseMada);
    continueToCheckout(page);
    ASSERT_EQ(payByCard(page, approvedReply).size(), 36u);
    ASSERT_NO_FATAL_FAILURE(editWithOneMore(page));

    OrderInformation &form = *continueToCheckout(page).form();
    ASSERT_TRUE(saveWithParts(page, form, "0", "69"));
    EXPECT_TRUE(terminal.receive(36, 300ms).empty());
    auto rows = invoices();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["spanAmount"], 46.0) << "not recorded as taken by card";
    EXPECT_EQ(rows[0]["total"], 46.0);
    EXPECT_TRUE(toasts.contains(AppHelpers::getTranslation(QStringLiteral("invoice_edit_card_over_charged"))
                                    .arg(AppHelpers::formatCurrency(46), AppHelpers::formatCurrency(69))))
        << toasts.join(QLatin1Char('|')).toStdString();

    ASSERT_TRUE(saveWithParts(page, form, "23", "46"));
    rows = invoices();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["total"], 69.0);
    EXPECT_EQ(rows[0]["spanAmount"], 46.0);
    EXPECT_EQ(rows[0]["cashAmount"], 23.0);
    EXPECT_EQ(rows[0]["editCount"], 1);
}

} // namespace
