// How a sale was paid, as its ticket, its print preview and the order view name it: a sale paid partly in cash and
// partly by card names both ways with their amounts, as the checkout took them, on the sale's ticket, on its reprint
// from the invoices list, and on its refund's ticket; a credit sale with a part paid names the part and the credit.
#include "DB/refunds_database.h"
#include "core/services/ticket_renderer.h"
#include "core/storage/localization.h"
#include "presentation/pages/main/widgets/checkout/checkout_screen_test.h"
#include "presentation/pages/main/widgets/order_detail/generate_check_page.h"
#include "presentation/pages/main/widgets/order_detail/order_detail_page.h"
#include "presentation/pages/main/widgets/orders_table/invoice_table_layout.h"
#include "presentation/pages/main/widgets/orders_table/orders_tables_page.h"
#include "presentation/pages/main/widgets/orders_table/refunds/refunds_list_notifier.h"
#include "presentation/pages/main/widgets/orders_table/refunds/refunds_list_view.h"
#include "support/esc_pos_decoder.h"
#include "support/task_values.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QMenu>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;

namespace {

using R = TicketRenderer;

class SplitPaymentTicketTest : public CheckoutScreenTest {
protected:
    void SetUp() override {
        CheckoutScreenTest::SetUp();
        container.overrideWithValue(ordersRepositoryProvider, orders);
        container.overrideWithValue(refundsRepositoryProvider, refunds);
        container.overrideWithValue(receiptsRepositoryProvider, receipts);
        container.overrideWithValue(fiscalYearSyncServiceProvider, fiscalYears);
        container.overrideWithValue(usersRepositoryProvider, users);
        run("INSERT OR REPLACE INTO customers (_id, name) VALUES (5, 'Omar')");
        Permission rights;
        rights.canEditInvoice = 1;
        rights.canSellWithCredit = 1;
        loadRights(rights);
    }
    void TearDown() override {
        lists.reset();
        CheckoutScreenTest::TearDown();
    }

    // A sale saved at the touch page's checkout with `cash` and `card` typed; its ticket printed.
    Invoice sell(std::vector<BagProductData> lines, std::int64_t paymentId, const QString &cash, const QString &card,
                 const std::function<void(BagData &)> &more = {}) {
        const std::size_t printed = counter.tickets().size();
        PostPage &page = openSale(std::move(lines), paymentId, more);
        OrderInformation &form = *continueToCheckout(page).form();
        type(form.cashField(), cash);
        type(form.cardField(), card);
        press(form.saveButton());
        EXPECT_TRUE(waitForTheAction(page));
        EXPECT_TRUE(processEventsUntil([&] { return counter.tickets().size() == printed + 1; }))
            << toasts.join(QLatin1Char('|')).toStdString();
        return valueOf(InvoicesDatabase::instance().getAllInvoicesConfirm()).front();
    }

    template <class View>
    View &showList(View *view) {
        lists = std::make_unique<QWidget>();
        lists->resize(1280, 760);
        auto *layout = new QVBoxLayout(lists.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        lists->show();
        processEventsFor(20ms);
        return *view;
    }
    void chooseAction(QWidget &view, DocumentTable &table, int row, const char *entry) {
        QTest::mouseClick(table.body()->viewport(), Qt::LeftButton, {}, table.actionRect(row).center());
        QMenu *menu = nullptr;
        for (QMenu *open : view.findChildren<QMenu *>(QStringLiteral("rowMenu")))
            if (open->isVisible())
                menu = open;
        ASSERT_NE(menu, nullptr);
        menu->findChild<QAction *>(QString::fromLatin1(entry))->trigger();
        menu->close();
        processEventsFor(20ms);
    }
    // The preview a list's "print_button" opened, its settings read.
    static GenerateCheckPage *openedPreview(QWidget *opened) {
        auto *preview = opened ? opened->findChild<GenerateCheckPage *>() : nullptr;
        EXPECT_NE(preview, nullptr);
        if (preview) {
            EXPECT_TRUE(processEventsUntil([&] { return preview->hasSettings(); }));
        }
        return preview;
    }
    static QString labelText(const QWidget &within, const char *name) {
        const auto *label = within.findChild<QLabel *>(QString::fromLatin1(name));
        EXPECT_NE(label, nullptr) << name;
        return label ? label->text() : QString();
    }
    // The ticket's payment when it took more than one way: a line of its own, the ways in Arabic with their amounts.
    static QImage ticketPayment(const QString &ways) {
        return R::arabicTextToImage2Col(QStringLiteral("طريقة الدفع : ") + ways, QString(), 23, 23);
    }
    static QString ticketWay(const char *name, double amount) {
        return QString::fromUtf8(name) + QLatin1Char(' ') + R::ltr(AppHelpers::formatCurrency2(amount).trimmed());
    }
    // The same on the screens, in the screen's language, the amounts as the checkout's fields show them.
    static QString shownWay(const char *key, double amount) {
        return localized(key) + QLatin1Char(' ') +
               AppHelpers::isolateLeftToRight(AppHelpers::formatNumber(amount, AppHelpers::configuredAmountDigits()));
    }

    std::unique_ptr<QWidget> lists;
};

// 27.31 paid as 20 in cash and 7.31 by card, the screens in English: the ticket says so in Arabic, the reprint from
// the invoices list and its preview too, the order view in the screen's language; its refund pays back the same
// ways and its ticket names them.
TEST_F(SplitPaymentTicketTest, aSaleTakenInCashAndByCardNamesBothWaysWhereverItIsShownOrPrinted) {
    const QImage split = ticketPayment(ticketWay("نقدي", 20) + QStringLiteral(" + ") + ticketWay("شبكة", 7.31));
    const Invoice sold = sell({lineOf(1, 27.31, 1)}, 1, QStringLiteral("20"), QStringLiteral("7.31"));
    ASSERT_DOUBLE_EQ(sold.cashAmount.value_or(0), 20);
    ASSERT_DOUBLE_EQ(sold.spanAmount.value_or(0), 7.31);
    const DecodedTicket saleTicket = decodeEscPos(counter.tickets().back());
    saleTicket.saveTo(QStringLiteral(TALLYRA_TEST_ARTIFACT_DIR "/screens/split_payment_sale_ticket.png"));
    EXPECT_TRUE(printsPicture(saleTicket, split)) << "the checkout's ticket";

    InvoicePreviewScope previews([](const Invoice &invoice, QWidget *parent) -> QWidget * {
        return new GenerateCheckPage(invoice, false, parent);
    });
    for (const char *locale : {"en", "ar"}) {
        SCOPED_TRACE(locale);
        UiTest::useLocale(QString::fromLatin1(locale));
        const QString shown = shownWay("payment_cash", 20) + QStringLiteral(" + ") + shownWay("payment_network", 7.31);
        QWidget *opened = nullptr;
        auto &page = showList(new OrdersTablesPage(container));
        QObject::connect(&page, &OrdersTablesPage::dialogOpened, &page,
                         [&opened](QWidget *dialog) { opened = dialog; });
        ASSERT_TRUE(processEventsUntil([&] { return page.table()->rowCount() == 1; }));
        chooseAction(page, *page.table(), 0, "print_button");
        GenerateCheckPage *preview = openedPreview(opened);
        ASSERT_NE(preview, nullptr);
        EXPECT_EQ(labelText(*preview, "previewPayment"), shown);
        UiTest::saveScreenshot(*lists, QStringLiteral("split_payment_preview_%1").arg(QLatin1String(locale)));
        if (locale == std::string("en")) {
            const std::size_t printed = counter.tickets().size();
            press(preview->printButton());
            ASSERT_TRUE(processEventsUntil([&] { return counter.tickets().size() == printed + 1; }));
            EXPECT_TRUE(printsPicture(decodeEscPos(counter.tickets().back()), split)) << "the reprint";
        }
        delete opened;

        // The row opens the order view.
        QTest::mouseClick(page.table()->body()->viewport(), Qt::LeftButton, {}, page.table()->rowRect(0).center());
        ASSERT_TRUE(processEventsUntil([&] { return page.detailPage() != nullptr; }));
        processEventsFor(50ms);
        EXPECT_EQ(labelText(*page.detailPage(), "fact_payment_method"), shown);
        UiTest::saveScreenshot(*lists, QStringLiteral("split_payment_order_view_%1").arg(QLatin1String(locale)));
        main().setOrder(std::nullopt);
    }
    UiTest::useLocale(QStringLiteral("en"));

    // Its refund, from the invoices list, pays back 20 in cash and 7.31 by card; the refunds list reprints it.
    auto &page = showList(new OrdersTablesPage(container));
    ASSERT_TRUE(processEventsUntil([&] { return page.table()->rowCount() == 1; }));
    chooseAction(page, *page.table(), 0, "refund_invoice");
    ASSERT_TRUE(processEventsUntil([this] { return bool(sale().state().refundSourceInvoice); }, 30s))
        << toasts.join(QLatin1Char('|')).toStdString();
    settle();
    OrderInformation &form = *continueToCheckout(*window->findChild<PostPage *>()).form();
    EXPECT_DOUBLE_EQ(form.cashField()->text().toDouble(), 20);
    EXPECT_DOUBLE_EQ(form.cardField()->text().toDouble(), 7.31);
    press(form.saveButton());
    ASSERT_TRUE(waitForTheAction(*window->findChild<PostPage *>()));
    ASSERT_EQ(valueOf(RefundsDatabase::instance().getAllRefundsConfirm()).size(), 1u)
        << toasts.join(QLatin1Char('|')).toStdString();
    QWidget *opened = nullptr;
    auto &refundsList = showList(new RefundsListView(container));
    QObject::connect(&refundsList, &RefundsListView::dialogOpened, &refundsList,
                     [&opened](QWidget *dialog) { opened = dialog; });
    ASSERT_TRUE(runTask(container.read(refundsListProvider).fetchRefunds(true)).ok());
    ASSERT_TRUE(processEventsUntil([&] { return refundsList.table()->rowCount() == 1; }));
    chooseAction(refundsList, *refundsList.table(), 0, "print_button");
    GenerateCheckPage *preview = openedPreview(opened);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(labelText(*preview, "previewPayment"),
              shownWay("payment_cash", 20) + QStringLiteral(" + ") + shownWay("payment_network", 7.31));
    const std::size_t printed = counter.tickets().size();
    press(preview->printButton());
    ASSERT_TRUE(processEventsUntil([&] { return counter.tickets().size() == printed + 1; }));
    const DecodedTicket refundTicket = decodeEscPos(counter.tickets().back());
    refundTicket.saveTo(QStringLiteral(TALLYRA_TEST_ARTIFACT_DIR "/screens/split_payment_refund_ticket.png"));
    EXPECT_TRUE(printsPicture(refundTicket, split)) << "the refund's ticket";
    delete opened;
}

// A credit sale of 11.25 with 5 paid in cash names the cash part and what is left on credit; one paid by card alone
// names the card, in Arabic, as a single way beside the invoice type.
TEST_F(SplitPaymentTicketTest, aCreditSaleNamesThePartPaidAndTheCreditAndASingleWayStaysInItsRow) {
    const auto omar = [](BagData &bag) { bag.selected_user = Customer::fromJson(Json{{"_id", 5}, {"name", "Omar"}}); };
    const Invoice credit = sell({lineOf(1, 11.25, 1)}, 3, QStringLiteral("5"), QStringLiteral("0"), omar);
    EXPECT_TRUE(printsPicture(decodeEscPos(counter.tickets().back()),
                              ticketPayment(ticketWay("نقدي", 5) + QStringLiteral(" + ") + ticketWay("آجل", 6.25))));
    auto &page = showList(new OrdersTablesPage(container));
    ASSERT_TRUE(processEventsUntil([&] { return page.table()->rowCount() == 1; }));
    QTest::mouseClick(page.table()->body()->viewport(), Qt::LeftButton, {}, page.table()->rowRect(0).center());
    ASSERT_TRUE(processEventsUntil([&] { return page.detailPage() != nullptr; }));
    processEventsFor(50ms);
    EXPECT_EQ(labelText(*page.detailPage(), "fact_payment_method"),
              shownWay("payment_cash", 5) + QStringLiteral(" + ") + shownWay("payment_credit", 6.25));
    main().setOrder(std::nullopt);

    delete window->findChild<PostPage *>();
    const Invoice card = sell({lineOf(1, 7.31, 1)}, 1, QStringLiteral("0"), QStringLiteral("7.31"));
    ASSERT_DOUBLE_EQ(card.spanAmount.value_or(0), 7.31);
    QString type;
    if (card.typeOfServiceId)
        for (const Json &row : run("SELECT name FROM invoiceTypes WHERE _id = ?", {*card.typeOfServiceId}))
            type = QStringLiteral("نوع الفاتورة : ") + QString::fromStdString(row["name"].get<std::string>());
    EXPECT_TRUE(printsPicture(decodeEscPos(counter.tickets().back()),
                              R::arabicTextToImage2Col(type, QStringLiteral("طريقة الدفع : شبكة"), 23, 23)))
        << "a single way keeps its row, named in Arabic";
}

} // namespace
