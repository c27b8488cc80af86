#include "presentation/pages/main/widgets/orders_table/report/report_dialog.h"

#include "DB/printers_database.h"
#include "core/services/app_helpers.h"
#include "core/utils/async.h"
#include "presentation/components/custom_checkbox.h"
#include "presentation/pages/main/widgets/orders_table/back_office_test.h"
#include "presentation/pages/main/widgets/orders_table/report/report_preview_dialog.h"

#include "support/printer_listener.h"
#include "support/sample_documents.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;

namespace {

Invoice paid(const QString &number, std::int64_t method, double cash, double card, double total,
             const char *when = "2025-03-10 12:00:00") {
    Invoice invoice = sale(number);
    invoice.paymentMethodId = method;
    invoice.cashAmount = cash;
    invoice.spanAmount = card;
    invoice.total = total;
    invoice.invoiceDateTime = QString::fromLatin1(when);
    return invoice;
}

Refund returned(const QString &number, std::int64_t method, double cash, double card, double total) {
    Refund refund = saleRefund(number);
    refund.paymentMethodId = method;
    refund.cashAmount = cash;
    refund.spanAmount = card;
    refund.total = total;
    refund.refundDateTime = QStringLiteral("2025-03-10 15:00:00");
    return refund;
}

PriceGroup priceList(std::int64_t id, const char *name) {
    PriceGroup group;
    group.id = id;
    group.name = QString::fromUtf8(name);
    return group;
}

// The texts of the labels named `name` inside the cards named `card`, card by card.
std::vector<QStringList> cardTexts(const QWidget &report, const QString &card) {
    std::vector<QStringList> cards;
    for (const QWidget *box : report.findChildren<QWidget *>(card)) {
        QStringList texts;
        for (const char *part : {"cardName", "cardCount", "cardAmount"})
            texts << box->findChild<QLabel *>(QString::fromLatin1(part))->text();
        cards.push_back(texts);
    }
    return cards;
}

QString money(double value) {
    return AppHelpers::formatCurrency(value);
}

class ReportDialogTest : public BackOfficeTest {
protected:
    void SetUp() override {
        BackOfficeTest::SetUp();
        page.resize(1366, 768);
        page.show();
    }

    // The report over the page, gathered for 10 March as the invoices page asks for it.
    ReportDialog &openForTheDay() {
        // A report closed before may not be deleted yet: the one asked for is the new one.
        const QList<ReportDialog *> before = page.findChildren<ReportDialog *>();
        const auto opening = runTask(openSalesReport(&page, container, QDateTime(QDate(2025, 3, 10), QTime(0, 0)),
                                                     QDateTime(QDate(2025, 3, 10), QTime(23, 59))));
        EXPECT_TRUE(opening.ok());
        ReportDialog *opened = nullptr;
        EXPECT_TRUE(processEventsUntil([this, &before, &opened] {
            for (ReportDialog *report : page.findChildren<ReportDialog *>())
                if (!before.contains(report))
                    opened = report;
            return opened != nullptr;
        }));
        return *opened;
    }
    ReportDialog &openWith(std::vector<Invoice> invoices, std::vector<Refund> refunds,
                           std::vector<PriceGroup> groups = {}) {
        SalesReportData data;
        data.documents = std::make_shared<const SalesReportDocuments>(
            SalesReportDocuments{ReportDocuments::of(invoices, refunds), {}});
        data.priceGroups = std::move(groups);
        data.start = QDateTime(QDate(2025, 3, 10), QTime(0, 0));
        data.end = QDateTime(QDate(2025, 3, 10), QTime(23, 59));
        QDialog *dialog = ReportDialog::show(&page, std::move(data));
        return *dialog->findChild<ReportDialog *>();
    }
    static void click(QWidget &report, const char *name) {
        auto *button = report.findChild<QAbstractButton *>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }

    QWidget page;
    PrintServiceScope printing{[] {
        PrintServiceHooks hooks;
        hooks.reportPause = 0ms;
        hooks.timeouts.connect = 2s;
        hooks.timeouts.stall = 500ms;
        hooks.timeouts.closeGrace = 300ms;
        return hooks;
    }()};
};

TEST_F(ReportDialogTest, paymentMethodFiguresEqualTheDocumentsOfTheDay) {
    const std::vector<Invoice> invoices{paid("I-CASH", 1, 50, 0, 50),
                                        paid("I-SPLIT", 1, 20, 5, 25),
                                        paid("I-CARD", 2, 30, 70, 100),
                                        paid("I-CREDIT", 3, 99, 0, 200),
                                        paid("I-OTHER", 4, 40, 0, 40),
                                        paid("I-LATE", 1, 7, 0, 7, "2025-03-10 23:59:30"),
                                        paid("I-NEXT", 1, 1000, 0, 1000, "2025-03-11 00:00:00")};
    for (const Invoice &invoice : invoices)
        storeInvoice(invoice);
    storeRefund(returned("R-CASH", 1, 12, 0, 12));
    storeRefund(returned("R-CARD", 2, 0, 8, 8));

    // Computed here from the day's documents alone.
    double cash = 0, card = 0, credit = 0;
    int cashCount = 0, cardCount = 0, creditCount = 0;
    for (const Invoice &invoice : invoices) {
        if (*invoice.invoiceId == QLatin1String("I-NEXT"))
            continue;
        const std::int64_t method = *invoice.paymentMethodId;
        if (method == 1 || method == 2) {
            (method == 1 ? cashCount : cardCount) += 1;
            cash += *invoice.cashAmount;
            card += *invoice.spanAmount;
        } else if (method == 3) {
            ++creditCount;
            credit += *invoice.total;
        }
    }
    ASSERT_EQ(cashCount, 3) << "23:59:30 belongs to the day, the next midnight does not";

    ReportDialog &report = openForTheDay();
    EXPECT_EQ(report.findChild<QLabel *>(QStringLiteral("reportRange"))->text(),
              localized("from") + QStringLiteral(" \u20662025-03-10 12:00 AM\u2069 - ") + localized("to") +
                  QStringLiteral(" \u20662025-03-10 11:59 PM\u2069"));
    const std::vector<QStringList> methods = cardTexts(report, QStringLiteral("methodCard"));
    ASSERT_EQ(methods.size(), 5u) << "cash, card and credit of the invoices, cash and card of the refunds";
    EXPECT_EQ(methods[0],
              (QStringList{localized("cash"), localized("invoices_count") + QStringLiteral(": 3"), money(cash)}));
    EXPECT_EQ(methods[1],
              (QStringList{localized("card"), localized("invoices_count") + QStringLiteral(": 1"), money(card)}));
    EXPECT_EQ(methods[2],
              (QStringList{localized("credit"), localized("invoices_count") + QStringLiteral(": 1"), money(credit)}));
    const std::vector<QStringList> summaries = cardTexts(report, QStringLiteral("methodSummaryCard"));
    ASSERT_EQ(summaries.size(), 2u);
    EXPECT_EQ(summaries[0][1], localized("invoices_count") + QStringLiteral(": 5")) << "method 4 counts nowhere";
    EXPECT_EQ(summaries[0][2], money(cash + card + credit));
    EXPECT_EQ(summaries[1][2], money(20));
    const auto final = [&report](const char *name) {
        return report.findChild<QWidget *>(QStringLiteral("finalTotals"))
            ->findChild<QLabel *>(QString::fromLatin1(name))
            ->text();
    };
    EXPECT_EQ(final("payment_cash"), money(cash - 12));
    EXPECT_EQ(final("payment_card"), money(card - 8));
    EXPECT_EQ(final("payment_credit"), money(credit));
    EXPECT_EQ(final("netTotal"), money(cash - 12 + card - 8 + credit));
    EXPECT_NE(report.findChild<QPushButton *>(QStringLiteral("reportPreview")), nullptr);

    report.resize(ReportDialog::panelSize, ReportDialog::panelSize);
    saveScreenshot(report, QStringLiteral("report_by_payment_method_en"));
    click(report, "closeReport");
    ASSERT_TRUE(processEventsUntil(
        [this] { return !page.findChild<ReportDialog *>() || !page.findChild<ReportDialog *>()->isVisible(); }));

    useLocale(QStringLiteral("ar"));
    ReportDialog &arabic = openForTheDay();
    arabic.resize(ReportDialog::panelSize, ReportDialog::panelSize);
    saveScreenshot(arabic, QStringLiteral("report_by_payment_method_ar"));
}

TEST_F(ReportDialogTest, aSingleCardSaleOfThirtyAndSeventyShowsItsCardLineAndTheSplitTotals) {
    ReportDialog &report = openWith({paid("C", 2, 30, 70, 100)}, {});
    const std::vector<QStringList> cardLine{
        {localized("card"), localized("invoices_count") + QStringLiteral(": 1"), money(70)}};
    const std::vector<QStringList> summary{
        {localized("total"), localized("invoices_count") + QStringLiteral(": 1"), money(100)}};
    EXPECT_EQ(cardTexts(report, QStringLiteral("methodCard")), cardLine) << "no cash line: the cash count is 0";
    EXPECT_EQ(cardTexts(report, QStringLiteral("methodSummaryCard")), summary);
    const QWidget *final = report.findChild<QWidget *>(QStringLiteral("finalTotals"));
    EXPECT_EQ(final->findChild<QLabel *>(QStringLiteral("payment_cash"))->text(), money(30));
    EXPECT_EQ(final->findChild<QLabel *>(QStringLiteral("payment_card"))->text(), money(70));
    EXPECT_EQ(final->findChild<QLabel *>(QStringLiteral("payment_credit"))->text(), money(0));
    EXPECT_EQ(final->findChild<QLabel *>(QStringLiteral("netTotal"))->text(), money(100));
}

TEST_F(ReportDialogTest, oneDocumentWithAPriceListGroupsBothKindsByPriceList) {
    Invoice first = paid("P1", 1, 50, 0, 50);
    first.priceGroupId = 1;
    Invoice second = paid("P2", 2, 0, 120, 120);
    second.priceGroupId = 2;
    Invoice unknown = paid("P9", 1, 5, 0, 5);
    unknown.priceGroupId = 9;
    Invoice none = paid("P0", 3, 0, 0, 80);
    Refund refund = returned("R", 1, 10, 0, 10);
    ReportDialog &report =
        openWith({first, second, unknown, none}, {refund}, {priceList(1, "قائمة الجملة"), priceList(2, "Retail")});
    const std::vector<QStringList> groups = cardTexts(report, QStringLiteral("priceGroupCard"));
    ASSERT_EQ(groups.size(), 5u);
    EXPECT_EQ(groups[0][0], QStringLiteral("Retail")) << "largest total first";
    EXPECT_EQ(groups[1][0], localized("no_price_group"));
    EXPECT_EQ(groups[2][0], QStringLiteral("قائمة الجملة"));
    EXPECT_EQ(groups[3][0], QStringLiteral("Unknown (ID: 9)"));
    EXPECT_EQ(groups[4], (QStringList{localized("no_price_group"), localized("refunds_count") + QStringLiteral(": 1"),
                                      money(10)}));
    EXPECT_EQ(report.findChild<QPushButton *>(QStringLiteral("reportPreview")), nullptr)
        << "no preview in price-list mode";
    report.resize(ReportDialog::panelSize, ReportDialog::panelSize);
    saveScreenshot(report, QStringLiteral("report_by_price_list_en"));
    useLocale(QStringLiteral("ar"));
    ReportDialog &arabic =
        openWith({first, second, unknown, none}, {refund}, {priceList(1, "قائمة الجملة"), priceList(2, "Retail")});
    arabic.resize(ReportDialog::panelSize, ReportDialog::panelSize);
    saveScreenshot(arabic, QStringLiteral("report_by_price_list_ar"));
}

TEST_F(ReportDialogTest, thePreviewShowsTheTicketsFiguresAndTheCategoriesWhenTicked) {
    const std::vector<Invoice> invoices{paid("A", 1, 10, 0, 10), paid("B", 2, 0, 15, 15)};
    for (const char *locale : {"en", "ar"}) {
        useLocale(QString::fromLatin1(locale));
        ReportDialog &report = openWith(invoices, {returned("R", 1, 4, 0, 4)});
        click(*report.actionsBar(), "byCategoryText");
        EXPECT_TRUE(report.actionsBar()->byCategory());
        QWidget *opened = nullptr;
        QObject::connect(report.actionsBar(), &ReportActionsBar::previewOpened,
                         [&opened](QWidget *dialog) { opened = dialog; });
        click(report, "reportPreview");
        ASSERT_TRUE(processEventsUntil([&opened] { return opened != nullptr; }));
        auto *preview = opened->findChild<ReportPreviewDialog *>();
        ASSERT_TRUE(processEventsUntil([preview] { return preview->isReady(); }));
        const QString body = preview->bodyText();
        EXPECT_TRUE(body.contains(localized("report_user").arg(QStringLiteral("Sara"))));
        EXPECT_TRUE(body.contains(localized("final_totals")));
        EXPECT_TRUE(body.contains(localized("net_sold_products")));
        EXPECT_TRUE(body.contains(localized("sales_by_category")));
        EXPECT_TRUE(body.contains(money(21))) << "the net total 10 + 15 - 4";
        saveScreenshot(*preview, QStringLiteral("report_preview_%1").arg(QLatin1String(locale)));
        click(*preview, "closePreview");

        // Unticked, the next preview leaves the categories out.
        click(*report.actionsBar(), "byCategoryBox");
        opened = nullptr;
        click(report, "reportPreview");
        ASSERT_TRUE(processEventsUntil([&opened] { return opened != nullptr; }));
        preview = opened->findChild<ReportPreviewDialog *>();
        ASSERT_TRUE(processEventsUntil([preview] { return preview->isReady(); }));
        EXPECT_FALSE(preview->bodyText().contains(localized("sales_by_category")));
        click(*preview, "closePreview");
    }
}

TEST_F(ReportDialogTest, aPrintedReportClosesAndOneThePrinterDidNotTakeStaysOpen) {
    PrinterListener printer;
    Printer stored;
    stored.printerType = QStringLiteral("network");
    stored.address = printer.address();
    stored.isDefault = 1;
    stored.status = 1;
    const auto saved = runTask(PrintersDatabase::instance().createOrUpdate(stored));
    ASSERT_TRUE(saved.ok());
    ReportDialog &report = openWith({paid("A", 1, 10, 0, 10)}, {});
    QPointer<QDialog> dialog = qobject_cast<QDialog *>(report.window());
    ASSERT_TRUE(dialog);
    click(report, "reportPrint");
    EXPECT_FALSE(report.findChild<QPushButton *>(QStringLiteral("reportPrint"))->isEnabled()) << "busy while printing";
    ASSERT_TRUE(processEventsUntil([&dialog] { return !dialog || !dialog->isVisible(); }, 20s));
    ASSERT_TRUE(printer.waitForJobs(1));
    EXPECT_GT(printer.tickets().front().size(), 1000);

    // The printer is gone: the report stays for another try and says so.
    Printer moved = *saved.value;
    moved.address = QStringLiteral("127.0.0.1:%1").arg(PrinterListener::unusedPort());
    ASSERT_TRUE(runTask(PrintersDatabase::instance().createOrUpdate(moved)).ok());
    ReportDialog &again = openWith({paid("A", 1, 10, 0, 10)}, {});
    QPointer<QDialog> stays = qobject_cast<QDialog *>(again.window());
    auto *print = again.findChild<QPushButton *>(QStringLiteral("reportPrint"));
    click(again, "reportPrint");
    ASSERT_TRUE(processEventsUntil([this] { return toasted(localized("print_error")); }, 20s));
    EXPECT_TRUE(stays && stays->isVisible());
    EXPECT_TRUE(print->isEnabled());
}

TEST_F(ReportDialogTest, aPrintThatBreaksUnexpectedlyGivesTheButtonBackAndPassesTheErrorOn) {
    // Something the printing does not expect: the shop logo's download fails with what is no std::exception.
    struct DownloadBroke {};
    PrintServiceHooks hooks = PrintService::hooks();
    hooks.fetchLogo = [](QUrl, std::chrono::milliseconds) -> QCoro::Task<std::optional<QByteArray>> {
        throw DownloadBroke{};
        co_return std::nullopt;
    };
    PrintService::setHooks(hooks);
    Setting setting;
    setting.logo = QStringLiteral("https://shop.example/logo.png");
    LocalStorage::instance().setSettingsList(setting);
    QStringList uncaught;
    setSpawnErrorHandler([&uncaught](const QString &context, const QString &) { uncaught << context; });

    ReportDialog &report = openWith({paid("A", 1, 10, 0, 10)}, {});
    QPointer<QDialog> dialog = qobject_cast<QDialog *>(report.window());
    auto *print = report.findChild<QPushButton *>(QStringLiteral("reportPrint"));
    click(report, "reportPrint");
    const bool reported = processEventsUntil([&uncaught] { return !uncaught.isEmpty(); }, 20s);
    setSpawnErrorHandler({});
    LocalStorage::instance().deleteSettingsList();
    ASSERT_TRUE(reported);
    EXPECT_EQ(uncaught, QStringList{QStringLiteral("sales report: print")});
    EXPECT_TRUE(print->isEnabled()) << "ready for another try";
    EXPECT_TRUE(dialog && dialog->isVisible());
    EXPECT_FALSE(toasted(localized("print_error"))) << "the error itself is not shown";
}

} // namespace
