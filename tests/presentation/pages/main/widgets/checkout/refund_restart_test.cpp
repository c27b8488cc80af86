// A refund, an edit of a stored sale or a waiting call being paid, left in the cart when the register stops: started
// again, the cart is still that document, held to what its sale left, on the touch page and on the keyboard page; one
// that can no longer be opened leaves the cart with a word to the cashier. Its lines are never saved as a new sale.
#include "presentation/pages/main/widgets/checkout/stored_document_register_test.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;

namespace {

class RefundRestartTest : public StoredDocumentRegisterTest {};

// The refund of sale 1111 open in the cart when the register stops. Started again (the touch page, then the
// keyboard page), the cart is that refund with what the cashier left in it: its checkout is the refund's, "+" past
// what the sale sold is refused, and its save stores a refund, never a sale.
TEST_F(RefundRestartTest, aRefundInTheCartIsStillThatRefundAfterARestartOnBothSalePages) {
    struct Case {
        const char *name;
        bool touch;
    };
    for (const Case c : {Case{"touch page", true}, Case{"keyboard page", false}}) {
        SCOPED_TRACE(c.name);
        useSalePage(c.touch);
        if (root)
            restartRegister();
        else
            openRegister();
        forgetDocuments();
        storeSale();
        refundFromInvoicesList();
        if (c.touch) {
            // The cashier takes one coffee out: two go back.
            ASSERT_NE(cart(), nullptr);
            ASSERT_EQ(cart()->lines().size(), 1u);
            QTest::mouseClick(cart()->lines()[0]->decreaseButton(), Qt::LeftButton);
            ASSERT_TRUE(processEventsUntil([&] { return cartLines()[0].quantity == 2.0; }));
            timers.advance(500ms);
            processEventsFor(50ms);
        }
        const double returned = c.touch ? 2 : 3;
        const std::int64_t salesBefore = count("invoices");

        restartRegister();
        ASSERT_EQ(keyboardPage() != nullptr, !c.touch) << "the sale tab the settings ask for";
        ASSERT_TRUE(
            processEventsUntil([&] { return sale().state().refundSourceInvoice && cartLines().size() == 1; }, 30s));
        EXPECT_EQ(cartLines()[0].quantity, returned) << "the lines the cashier left";
        if (c.touch) {
            // Held to what the sale sold: back to three, and no fourth.
            ASSERT_NE(cart(), nullptr);
            for (int press = 0; press < 2; ++press) {
                QTest::mouseClick(cart()->lines()[0]->increaseButton(), Qt::LeftButton);
                processEventsFor(100ms);
                timers.advance(500ms);
                processEventsFor(50ms);
            }
            EXPECT_EQ(cartLines()[0].quantity, 3.0) << "a fourth coffee was never sold";
            EXPECT_EQ(toastText(*root).toStdString(),
                      localized("refund_more_than_sold")
                          .arg(QChar(0x2068) + cartLines()[0].product->name.value_or(QString()) + QChar(0x2069),
                               AppHelpers::isolateLeftToRight(QStringLiteral("1111")),
                               AppHelpers::isolateLeftToRight(QStringLiteral("3")))
                          .toStdString());
            QTest::mouseClick(cart()->lines()[0]->decreaseButton(), Qt::LeftButton);
            ASSERT_TRUE(processEventsUntil([&] { return cartLines()[0].quantity == 2.0; }));
            timers.advance(500ms);
            processEventsFor(50ms);
        }

        OrderInformation *form = continueToCheckout();
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->saveButton()->title().toStdString(), localized("save_refund").toStdString());
        EXPECT_EQ(bannerText(*form).toStdString(),
                  localized("refund_banner").arg(QChar(0x2066) + QStringLiteral("1111") + QChar(0x2069)).toStdString());
        EXPECT_FALSE(form->callButton()->isVisible());
        if (c.touch) {
            // As the cashier sees it, in both languages.
            processEventsFor(200ms);
            saveScreenshot(*root, QStringLiteral("refund_after_restart_en"));
            switchLanguage("ar");
            saveScreenshot(*root, QStringLiteral("refund_after_restart_ar"));
            switchLanguage("en");
        }

        form = qobject_cast<OrderCalculate *>(keyboardPage() ? keyboardPage()->checkoutScreen()
                                                             : touchPage()->checkoutScreen())
                   ->form();
        QTest::mouseClick(form->saveButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return count("refunds") == 1 && !sale().state().isOrderLoading; }, 30s))
            << toastText(*root).toStdString();
        EXPECT_EQ(count("invoices"), salesBefore) << "no sale of the goods coming back";
        const auto stored = sql("SELECT total, cashAmount, InvoiceRefId FROM refunds").front();
        EXPECT_DOUBLE_EQ(stored["total"].get<double>(), returned * 2.0);
        EXPECT_DOUBLE_EQ(stored["cashAmount"].get<double>(), returned * 2.0);
        EXPECT_TRUE(processEventsUntil([&] { return cartLines().empty(); }));
    }
}

// An edit of stored refund REF-9 (one of the three coffees) open in the cart when the register stops: started again,
// the cart is still that edit, held to what the sale sold, and its save updates REF-9.
TEST_F(RefundRestartTest, anEditedRefundInTheCartIsStillThatEditAfterARestart) {
    openRegister();
    const std::int64_t sold = storeSale();
    storeRefund(sold, 1, 0.50, 2.00, QStringLiteral("REF-9"));
    main().changeIndex(2);
    ASSERT_TRUE(runTask(container().read(refundsListProvider).fetchRefunds(true)).ok());
    chooseRowAction(2, "edit_refund");
    ASSERT_TRUE(processEventsUntil([&] { return sale().state().editingRefund && cartLines().size() == 1; }, 30s))
        << toastText(*root).toStdString();

    restartRegister();
    ASSERT_TRUE(processEventsUntil([&] { return sale().state().editingRefund && cartLines().size() == 1; }, 30s));
    ASSERT_NE(cart(), nullptr);
    for (int press = 0; press < 3; ++press) {
        QTest::mouseClick(cart()->lines()[0]->increaseButton(), Qt::LeftButton);
        processEventsFor(100ms);
        timers.advance(500ms);
        processEventsFor(50ms);
    }
    EXPECT_EQ(cartLines()[0].quantity, 3.0) << "no more than the sale sold";
    OrderInformation *form = continueToCheckout();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->saveButton()->title().toStdString(), localized("update_refund").toStdString());
    EXPECT_EQ(
        bannerText(*form).toStdString(),
        localized("edit_refund_number").arg(QChar(0x2066) + QStringLiteral("REF-9") + QChar(0x2069)).toStdString());
    processEventsFor(200ms);
    saveScreenshot(*root, QStringLiteral("refund_edit_after_restart_en"));
    switchLanguage("ar");
    saveScreenshot(*root, QStringLiteral("refund_edit_after_restart_ar"));
    switchLanguage("en");
    form = qobject_cast<OrderCalculate *>(touchPage()->checkoutScreen())->form();
    QTest::mouseClick(form->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return cartLines().empty() && !sale().state().isOrderLoading; }, 30s))
        << toastText(*root).toStdString();
    EXPECT_EQ(count("invoices"), 1) << "no sale of the goods coming back";
    const auto stored = sql("SELECT refundId, total FROM refunds");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["refundId"], "REF-9");
    EXPECT_DOUBLE_EQ(stored[0]["total"].get<double>(), 6.00);
}

// A refund that can no longer be opened after the restart: the register stopped after the refund was saved and
// before its lines left the cart. They leave the cart then, the cashier hears of it, and nothing is sold.
TEST_F(RefundRestartTest, aRefundThatCannotBeOpenedAgainLeavesTheCartWithAWord) {
    for (const char *locale : {"en", "ar"}) {
        SCOPED_TRACE(locale);
        useLocale(QString::fromLatin1(locale));
        if (root)
            restartRegister();
        else
            openRegister();
        forgetDocuments();
        const std::int64_t sold = storeSale();
        refundFromInvoicesList();
        restartRegister([&] {
            Refund saved = Refund::fromCheckoutInvoice(
                valueOf(InvoicesDatabase::instance().readHydratedInvoice(sold)).value(), sold);
            saved.refundId = QStringLiteral("REF-1");
            ASSERT_TRUE(runTask(RefundsDatabase::instance().createAllRefund(saved)).ok());
        });
        EXPECT_TRUE(toastShows(localized("refund_cart_not_reopened"))) << toastText(*root).toStdString();
        EXPECT_TRUE(processEventsUntil([&] { return cartLines().empty(); })) << "the refunded lines left the cart";
        EXPECT_TRUE(processEventsUntil([&] {
            const auto &summary = sale().state().paginateResponse;
            return summary && summary->total_price == 0;
        })) << "the cart's total is no more theirs";
        saveScreenshot(*root, QStringLiteral("refund_not_reopened_%1").arg(QLatin1String(locale)));
        EXPECT_FALSE(sale().state().refundSourceInvoice);
        EXPECT_EQ(count("invoices"), 1);
        EXPECT_EQ(count("refunds"), 1);
    }
}

// A refund, an edited refund and an edit of a sale made under a price list, left in the cart when the register stops:
// started again, the document comes back with its price list chosen on the main screen and in the sale, as the lists
// open it, so its modifiers and any line added again are priced as the document was.
TEST_F(RefundRestartTest, aDocumentLeftInTheCartComesBackWithItsPriceList) {
    openRegister();
    ASSERT_TRUE(runTask(main().fetchPriceGroups(true), 60s).ok());
    ASSERT_GE(main().state().priceGroups.size(), 2u);
    const std::int64_t listed = main().state().priceGroups[main().state().priceGroups.size() - 1].id.value();
    struct Case {
        const char *name;
        std::function<void()> open;
        std::function<bool()> isOpen;
    };
    const Case cases[] = {
        {"a refund", [&] { refundFromInvoicesList(); }, [&] { return bool(sale().state().refundSourceInvoice); }},
        {"an edited refund",
         [&] {
             refundFromInvoicesList();
             OrderInformation *form = continueToCheckout();
             ASSERT_NE(form, nullptr);
             QTest::mouseClick(form->saveButton(), Qt::LeftButton);
             ASSERT_TRUE(
                 processEventsUntil([&] { return count("refunds") == 1 && !sale().state().isOrderLoading; }, 30s));
             ASSERT_TRUE(runTask(container().read(refundsListProvider).fetchRefunds(true)).ok());
             chooseRowAction(2, "edit_refund");
             ASSERT_TRUE(
                 processEventsUntil([&] { return sale().state().editingRefund && cartLines().size() == 1; }, 30s));
         },
         [&] { return bool(sale().state().editingRefund); }},
        {"an edit", [&] { editFromInvoicesList(); }, [&] { return sale().state().isEditing; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        forgetDocuments();
        storeSale(false, listed);
        c.open();
        ASSERT_TRUE(main().state().selectedPriceGroup) << "the list chose the document's price list";

        restartRegister();
        ASSERT_TRUE(processEventsUntil(c.isOpen, 30s)) << "the document is open again";
        ASSERT_TRUE(main().state().selectedPriceGroup) << "the main screen's price list";
        EXPECT_EQ(main().state().selectedPriceGroup->id, listed);
        EXPECT_EQ(sale().state().selectedPriceGroupId, listed) << "the sale's price list";
    }
}

class EditRestartTest : public RefundRestartTest {};

// An edit of stored sale 1111 open in the cart when the register stops (the touch page, then the keyboard page), and
// 1111 as a waiting call invoice being paid from the cart. Started again, the cart is still that edit with what the
// cashier left in it, and its save updates 1111: the goods are never sold a second time.
TEST_F(EditRestartTest, anEditOrAWaitingCallInTheCartIsStillThatAfterARestartOnBothSalePages) {
    struct Case {
        const char *name;
        bool touch;
        bool waiting;
    };
    for (const Case c : {Case{"an edit, touch page", true, false}, Case{"an edit, keyboard page", false, false},
                         Case{"a waiting call being paid", true, true}}) {
        SCOPED_TRACE(c.name);
        useSalePage(c.touch, c.waiting);
        if (root)
            restartRegister();
        else
            openRegister();
        forgetDocuments();
        storeSale(c.waiting);
        if (c.waiting)
            payWaitingCallFromTheCart();
        else
            editFromInvoicesList();
        // On the touch page the cashier adds a fourth coffee.
        if (c.touch)
            raiseFirstLine();
        const double sold = c.touch ? 4 : 3;

        restartRegister();
        ASSERT_EQ(keyboardPage() != nullptr, !c.touch) << "the sale tab the settings ask for";
        ASSERT_TRUE(processEventsUntil([&] { return cartLines().size() == 1; }));
        EXPECT_EQ(cartLines()[0].quantity, sold) << "the lines the cashier left";
        EXPECT_TRUE(processEventsUntil([&] { return sale().state().isEditing; })) << "the cart is that edit";
        OrderInformation *form = continueToCheckout();
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->saveButton()->title().toStdString(), localized("update_invoice").toStdString());
        EXPECT_EQ(
            bannerText(*form).toStdString(),
            localized("edit_invoice_number").arg(QChar(0x2066) + QStringLiteral("1111") + QChar(0x2069)).toStdString());
        EXPECT_FALSE(form->callButton()->isVisible());
        if (c.touch && !c.waiting) {
            processEventsFor(200ms);
            saveScreenshot(*root, QStringLiteral("invoice_edit_after_restart_en"));
            switchLanguage("ar");
            saveScreenshot(*root, QStringLiteral("invoice_edit_after_restart_ar"));
            switchLanguage("en");
            form = openForm();
            ASSERT_NE(form, nullptr);
        }

        payInCash(*form);
        QTest::mouseClick(form->saveButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return cartLines().empty() && !sale().state().isOrderLoading; }, 30s))
            << toastText(*root).toStdString();
        EXPECT_EQ(count("invoices"), 1) << "no second sale of the same goods";
        const auto stored = sql("SELECT invoiceId, status, total, cashAmount FROM invoices").front();
        EXPECT_EQ(stored["invoiceId"], "1111");
        EXPECT_EQ(stored["status"].get<std::int64_t>(), 1);
        EXPECT_DOUBLE_EQ(stored["total"].get<double>(), sold * 2.50 - 1.50);
        EXPECT_DOUBLE_EQ(stored["cashAmount"].get<double>(), sold * 2.50 - 1.50);
        EXPECT_DOUBLE_EQ(sql("SELECT SUM(quantity) AS n FROM invoice_details").front()["n"].get<double>(), sold);
    }
}

// An edit that can no longer be made after the restart: its sale was uploaded or deleted meanwhile, or the waiting
// call it paid was cancelled. Its lines leave the cart, the cashier hears of it, and nothing is sold.
TEST_F(EditRestartTest, anEditThatCannotBeOpenedAgainLeavesTheCartWithAWord) {
    struct Case {
        const char *name;
        const char *locale;
        bool waiting;
        const char *meanwhile;
        std::int64_t invoicesLeft;
    };
    const Case cases[] = {
        {"uploaded", "en", false, "UPDATE invoices SET isSynced = 1", 1},
        {"deleted", "ar", false, "DELETE FROM invoices", 0},
        {"the call cancelled", "en", true, "UPDATE invoices SET status = 2", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        useLocale(QString::fromLatin1(c.locale));
        useSalePage(true, c.waiting);
        if (root)
            restartRegister();
        else
            openRegister();
        forgetDocuments();
        storeSale(c.waiting);
        if (c.waiting)
            payWaitingCallFromTheCart();
        else
            editFromInvoicesList();
        restartRegister([&] { sql(c.meanwhile); });
        EXPECT_TRUE(toastShows(localized("invoice_edit_cart_not_reopened"))) << toastText(*root).toStdString();
        EXPECT_TRUE(processEventsUntil([&] { return cartLines().empty(); })) << "the edit's lines left the cart";
        EXPECT_FALSE(sale().state().isEditing);
        if (!c.waiting)
            saveScreenshot(*root, QStringLiteral("invoice_edit_not_reopened_%1").arg(QLatin1String(c.locale)));
        EXPECT_EQ(count("invoices"), c.invoicesLeft);
    }
}

// Sale 1111 had two of its three coffees refunded (REF-7) and was open for editing when the register stopped.
// Started again, its edit down to one coffee is refused as it was before the stop, naming the refund.
TEST_F(EditRestartTest, anEditOfARefundedSaleIsHeldToItsRefundAfterARestart) {
    openRegister();
    const std::int64_t sold = storeSale();
    storeRefund(sold, 2, 1.00, 4.00, QStringLiteral("REF-7"));
    editFromInvoicesList();

    restartRegister();
    ASSERT_TRUE(processEventsUntil([&] { return cartLines().size() == 1 && sale().state().isEditing; }));
    lowerFirstLine();
    lowerFirstLine();
    OrderInformation *form = continueToCheckout();
    ASSERT_NE(form, nullptr);
    payInCash(*form);
    QTest::mouseClick(form->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return !sale().state().isOrderLoading; }, 30s));
    EXPECT_EQ(toastText(*root).toStdString(),
              localized("invoice_edit_below_refund_lines")
                  .arg(AppHelpers::isolateLeftToRight(QStringLiteral("REF-7")),
                       AppHelpers::isolateLeftToRight(QStringLiteral("2")),
                       QChar(0x2068) + cartLines()[0].product->name.value_or(QString()) + QChar(0x2069))
                  .toStdString());
    EXPECT_EQ(count("invoices"), 1) << "no second sale";
    EXPECT_DOUBLE_EQ(sql("SELECT total FROM invoices").front()["total"].get<double>(), 6.00) << "the sale as it was";
}

// An edit of a sale or of a refund left in the cart, and the register started again for a cashier who may not edit
// documents, or whose rights are not known yet: the edit is not opened for them, they hear why in the lists' words,
// and it stays in its cart, unopened and unsold, until a user who may edit signs in and takes it up as it was left.
// What they hear stays until the edit no longer waits: the cashier's clear of its cart takes it away.
TEST_F(EditRestartTest, anEditLeftInTheCartWaitsForAUserWhoMayEditDocuments) {
    struct Case {
        const char *name;
        const char *locale;
        bool refund;
        bool known;  // the cashier's rights: known, without the right, or not known yet
        bool clears; // the cashier clears the edit's cart
    };
    const Case cases[] = {
        {"a sale's edit, a cashier without the right", "en", false, true, false},
        {"a refund's edit, rights not known", "ar", true, false, false},
        {"a sale's edit, a cashier without the right who clears its cart", "ar", false, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        useLocale(QString::fromLatin1(c.locale));
        if (root)
            restartRegister();
        else
            openRegister();
        forgetDocuments();
        storeSale();
        QString number = QStringLiteral("1111");
        if (c.refund) {
            refundFromInvoicesList();
            OrderInformation *form = continueToCheckout();
            ASSERT_NE(form, nullptr);
            QTest::mouseClick(form->saveButton(), Qt::LeftButton);
            ASSERT_TRUE(
                processEventsUntil([&] { return count("refunds") == 1 && !sale().state().isOrderLoading; }, 30s));
            number = QString::fromStdString(sql("SELECT refundId FROM refunds").front()["refundId"].get<std::string>());
            ASSERT_TRUE(runTask(container().read(refundsListProvider).fetchRefunds(true)).ok());
            chooseRowAction(2, "edit_refund");
            ASSERT_TRUE(
                processEventsUntil([&] { return sale().state().editingRefund && cartLines().size() == 1; }, 30s));
        } else {
            editFromInvoicesList();
        }
        lowerFirstLine(); // the cashier's change: two coffees

        restartRegister([&] {
            signInAs(2, "cashier");
            rights = Permission{};
            rights->canEditInvoice = 0;
            if (!c.known) {
                rights.reset();
                PermissionsNotifier::expectFromPull(storage);
            }
        });
        const QString told = localized(c.refund ? "refund_edit_kept_in_cart" : "invoice_edit_kept_in_cart")
                                 .arg(AppHelpers::isolateLeftToRight(number));
        EXPECT_TRUE(toastShows(told)) << toastText(*root).toStdString();
        if (!c.clears)
            saveScreenshot(*root, QStringLiteral("edit_kept_in_cart_%1").arg(QLatin1String(c.locale)));
        EXPECT_FALSE(sale().state().isEditing || sale().state().editingRefund) << "not opened for this cashier";
        const std::vector<BagData> bags = storage.getBags();
        const auto kept =
            std::find_if(bags.begin(), bags.end(), [](const BagData &bag) { return bag.holdsDocument(); });
        ASSERT_NE(kept, bags.end()) << "the edit stays in its cart";
        ASSERT_EQ(kept->bag_products.value_or(std::vector<BagProductData>{}).size(), 1u);
        EXPECT_EQ(kept->bag_products->front().quantity, 2.0) << "as the cashier before left it";
        processEventsFor(1s);
        EXPECT_TRUE(saying(told)) << "gone while the edit still waits";

        if (c.clears) {
            ASSERT_NE(cart(), nullptr);
            QTest::mouseClick(cart()->clearButton(), Qt::LeftButton);
            ASSERT_TRUE(processEventsUntil([&] {
                const std::vector<BagData> now = storage.getBags();
                return std::none_of(now.begin(), now.end(), [](const BagData &bag) { return bag.holdsDocument(); });
            })) << "the cart still holds the edit";
            processEventsFor(200ms);
            EXPECT_FALSE(saying(told)) << "no edit waits any more, a toast still says one does";
            continue;
        }

        restartRegister([&] {
            signInAs(1, "admin");
            rights = editor();
            storage.preferences()->remove(PreferenceKeys::rightsAwaitingPull);
        });
        EXPECT_TRUE(processEventsUntil(
            [&] { return (c.refund ? bool(sale().state().editingRefund) : sale().state().isEditing); }, 30s))
            << "taken up by a user who may edit";
        ASSERT_EQ(cartLines().size(), 1u);
        EXPECT_EQ(cartLines()[0].quantity, 2.0);
        EXPECT_EQ(count("invoices"), 1);
    }
}

// The checkout's last word: a bag holding a refund's or an edit's lines whose document is not open is neither saved as
// a sale nor parked as a waiting one.
class RefundLinesCheckoutTest : public CheckoutScreenTest {};

TEST_F(RefundLinesCheckoutTest, aBagHoldingARefundsLinesIsNeverSavedAsASale) {
    useSettings(1, 0, [](Setting &setting) { setting.call_invoice = 1; });
    struct Case {
        const char *name;
        std::function<void(BagData &)> mark;
        const char *refusal;
    };
    const Case cases[] = {
        {"a refund's", [](BagData &bag) { bag.refund_sale_id = 1; }, "refund_lines_not_a_sale"},
        {"an edit's", [](BagData &bag) { bag.edit_invoice_id = 1; }, "invoice_edit_lines_not_a_sale"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        delete window->findChild<PostPage *>();
        PostPage &page = openSale(sampleLines(), 1, [&c](BagData &bag) {
            c.mark(bag);
            bag.caller_name = QStringLiteral("Sara");
        });
        continueToCheckout(page);
        const std::size_t stored = invoices().size();
        for (const bool call : {false, true}) {
            SCOPED_TRACE(call ? "call invoice" : "save");
            auto *screen = qobject_cast<OrderCalculate *>(page.checkoutScreen());
            ASSERT_NE(screen, nullptr) << "the checkout closed: its lines were saved";
            toasts.clear();
            press(call ? screen->form()->callButton() : screen->form()->saveButton());
            ASSERT_TRUE(waitForTheAction(page));
            EXPECT_EQ(toasts.join(QLatin1Char('|')).toStdString(), localized(c.refusal).toStdString());
            EXPECT_EQ(invoices().size(), stored);
        }
        EXPECT_EQ(cartLines().size(), 2u) << "the lines stay for the cashier to see";
        QTest::mouseClick(qobject_cast<OrderCalculate *>(page.checkoutScreen())->backButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&page] { return page.checkoutScreen() == nullptr; }));
    }
}

// While a waiting call is paid from the cart, its cart stays the selected one: another cart's tab and the bag strip's
// "+" are refused with a word, so no other cart's lines pay the call. Closing the call's cart, or cancelling the
// payment from the checkout, ends it and takes the call's cart, not the other, which then sells as it is.
TEST_F(RefundLinesCheckoutTest, aWaitingCallBeingPaidKeepsItsCartUntilItIsPaidOrLeft) {
    useSettings(1, 0, [](Setting &setting) { setting.call_invoice = 1; });
    for (const bool closeItsCart : {true, false}) {
        SCOPED_TRACE(closeItsCart ? "its cart closed" : "the payment cancelled");
        run("DELETE FROM invoices");
        delete window->findChild<PostPage *>();
        OrderInformation &parking =
            *checkoutOf(sampleLines(), 1, [](BagData &bag) { bag.caller_name = QStringLiteral("Sara"); }).form();
        press(parking.callButton());
        ASSERT_TRUE(
            processEventsUntil([this] { return invoices().size() == 1 && !sale().state().isOrderLoading; }, 30s))
            << toasts.join(QLatin1Char('|')).toStdString();
        const auto call = invoices().front();
        ASSERT_EQ(call["status"].get<std::int64_t>(), 0);

        // Another customer's tea in the first cart; the call is loaded into a second one.
        delete window->findChild<PostPage *>();
        PostPage &page = openSale({lineOf(2, 23, 1)});
        ASSERT_TRUE(runTask(sale().fetchCallInvoiceBags()).ok());
        RightSide &panel = *page.findChild<RightSide *>();
        QTest::mouseClick(panel.callInvoicesButton(), Qt::LeftButton);
        QWidget *dialog = waitForDialog(QStringLiteral("CallInvoicesDialog"));
        ASSERT_NE(dialog, nullptr);
        QTest::mouseClick(dialog->findChild<LoginButton *>(QStringLiteral("callInvoiceContinue")), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return sale().state().isEditing && panel.bagTabCount() == 2; }, 30s));
        // The continue says so once it has read the waiting calls again, after the cart is loaded.
        ASSERT_TRUE(processEventsUntil([this] { return toasts.contains(localized("invoice_loaded_for_payment")); }));
        settle();
        ASSERT_EQ(sale().state().selectedBagIndex, 1);

        toasts.clear();
        QTest::mouseClick(panel.bagTab(0), Qt::LeftButton);
        QTest::mouseClick(panel.addBagButton(), Qt::LeftButton);
        processEventsFor(50ms);
        EXPECT_EQ(sale().state().selectedBagIndex, 1) << "the call's cart stays selected";
        EXPECT_EQ(panel.bagTabCount(), 2) << "no cart is added while the call is paid";
        const QString held = localized("invoice_edit_holds_its_cart")
                                 .arg(AppHelpers::isolateLeftToRight(QString::fromStdString(call["invoiceId"])));
        EXPECT_EQ(toasts.join(QLatin1Char('|')).toStdString(), QStringList({held, held}).join(u'|').toStdString());

        if (closeItsCart) {
            QTest::mouseClick(panel.bagTabClose(1), Qt::LeftButton);
            auto *question = static_cast<ChangeDialog *>(waitForDialog(QStringLiteral("changeDialog")));
            ASSERT_NE(question, nullptr);
            QTest::mouseClick(question->confirmButton(), Qt::LeftButton);
        } else {
            OrderInformation &form = *continueToCheckout(page).form();
            click(&form, QStringLiteral("checkoutBannerAction"));
            ASSERT_TRUE(processEventsUntil([&page] { return page.checkoutScreen() == nullptr; }));
        }
        ASSERT_TRUE(processEventsUntil([&] { return panel.bagTabCount() == 1 && !sale().state().isEditing; }));
        settle();
        ASSERT_EQ(cartLines().size(), 1u);
        EXPECT_EQ(cartLines()[0].productId, 2) << "the tea's cart stays";

        // The tea is a sale of its own, and the call waits as it was.
        OrderInformation &sold = *continueToCheckout(page).form();
        EXPECT_EQ(sold.saveButton()->title().toStdString(), localized("save_order").toStdString());
        press(sold.saveButton());
        ASSERT_TRUE(waitForTheAction(page));
        const auto after = run("SELECT status, total FROM invoices ORDER BY _id");
        ASSERT_EQ(after.size(), 2u) << toasts.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(after[0]["status"].get<std::int64_t>(), 0);
        EXPECT_DOUBLE_EQ(after[0]["total"].get<double>(), 46.0);
        EXPECT_DOUBLE_EQ(after[1]["total"].get<double>(), 23.0);
    }
}

// A cart marked for a refund or an edit that is no longer open (left so by a stop or an older version) is refused as a
// sale; cleared through the cart's clear control it loses the mark, and what is then added to it sells.
TEST_F(RefundLinesCheckoutTest, aCartMarkedForADocumentNoLongerOpenSellsOnceCleared) {
    struct Case {
        const char *name;
        std::function<void(BagData &)> mark;
    };
    const Case cases[] = {
        {"a refund's", [](BagData &bag) { bag.refund_sale_id = 1; }},
        {"an edit's", [](BagData &bag) { bag.edit_invoice_id = 1; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        delete window->findChild<PostPage *>();
        run("DELETE FROM invoices");
        PostPage &page = openSale(sampleLines(), 1, c.mark);
        RightSide &panel = *page.findChild<RightSide *>();
        QTest::mouseClick(panel.currentPage()->clearButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([this] { return cartLines().empty(); }));
        EXPECT_FALSE(storage.getBags().front().holdsDocument()) << "the emptied cart is a cart like any other";

        ProductsList &grid = *page.leftSide()->productsList();
        ASSERT_TRUE(processEventsUntil([&] { return grid.tileFor(0) != nullptr; }));
        QTest::mouseClick(grid.tileFor(0), Qt::LeftButton);
        auto *choice = static_cast<AddProductDialog *>(waitForDialog(QStringLiteral("AddProductDialog")));
        ASSERT_NE(choice, nullptr);
        QTest::mouseClick(choice->addButton(), Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([this] { return cartLines().size() == 1; }));
        settle();
        OrderInformation &form = *continueToCheckout(page).form();
        type(form.cashField(), QString::number(form.amountDue(), 'f', 2));
        toasts.clear();
        press(form.saveButton());
        ASSERT_TRUE(waitForTheAction(page));
        EXPECT_EQ(invoices().size(), 1u) << toasts.join(QLatin1Char('|')).toStdString();
    }
}

} // namespace
