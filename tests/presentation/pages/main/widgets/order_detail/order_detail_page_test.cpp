/*
 * Opens the order view on stored invoices and refunds while a scripted server answers the request
 * for the order's copy, then compares the labels with sums worked out by hand. A test stores a
 * document, reads it back for its local id, scripts the answer under that id and only then calls
 * open(), which waits until the request has settled. figure() reads the labels of the page opened
 * last. Most tests script a failure, so that the local copy stays on show; the first one checks
 * when the server's copy may replace it.
 */
#include "presentation/pages/main/widgets/order_detail/order_detail_page.h"

#include "presentation/components/back_nav_button.h"
#include "presentation/components/invoice_download.h"
#include "presentation/pages/main/widgets/order_detail/generate_check_page.h"
#include "presentation/pages/main/widgets/order_detail/order_details_notifier.h"
#include "presentation/pages/main/widgets/orders_table/back_office_test.h"

#include "support/sample_documents.h"
#include "support/test_hooks.h"
#include "support/test_server.h"

#include <QLabel>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <cmath>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;

namespace {

// Hundredths of an amount as a row shows it, whatever the currency's symbol: "SAR 2.51", "-SAR 2.51".
std::int64_t hundredthsOf(const QString &text) {
    // Matches digits with thousands commas and an optional fraction. The loop below keeps the last
    // match, so "SAR 1,234.50" gives "1,234.50" and, without the comma, 123450 hundredths.
    static const QRegularExpression amount(QStringLiteral("\\d[\\d,]*(\\.\\d+)?"));
    QString digits;
    for (auto match = amount.globalMatch(text); match.hasNext();)
        digits = match.next().captured();
    // A text with no number leaves the digits empty: the conversion fails, the test is marked as
    // failed and 0 comes back.
    bool read = false;
    const double value = digits.remove(QLatin1Char(',')).toDouble(&read);
    EXPECT_TRUE(read) << "not an amount: " << text.toStdString();
    // Rounds instead of cutting off, since 2.51 × 100 can land just below 251 in a double. The
    // sign is taken from the first character, in front of the currency: "-SAR 2.51" gives -251.
    return std::llround(value * 100) * (text.trimmed().startsWith(QLatin1Char('-')) ? -1 : 1);
}

// Looks through labels at any depth and wants the whole text to match, so "tax" is not found
// inside a longer label.
bool showsText(const QWidget &within, const QString &text) {
    const auto labels = within.findChildren<QLabel *>();
    return std::any_of(labels.begin(), labels.end(), [&](const QLabel *label) { return label->text() == text; });
}

// The customers of the order view, counting the reads.
class CountingUsers final : public UsersRepositoryImpl {
public:
    using UsersRepositoryImpl::UsersRepositoryImpl;
    int reads = 0;
    // Not a coroutine itself: it counts at the moment of the call and hands on the task of the
    // real search, whose results stay the same.
    QCoro::Task<ApiResult<UsersPaginateResponse>> searchUsers(std::optional<QString> text) override {
        ++reads;
        return UsersRepositoryImpl::searchUsers(std::move(text));
    }
};

// The order view against a scripted server for the order's copy, the rest of the register as in the back office.
class OrderDetailPageTest : public BackOfficeTest {
protected:
    void SetUp() override {
        BackOfficeTest::SetUp();
        seedLookups();
        // The base fixture has already registered its own repositories for these two providers.
        // These overrides come after it and before a page is opened, so that the view gets the
        // scripted and the counting one.
        container.overrideWithValue(ordersRepositoryProvider, serverOrders);
        container.overrideWithValue(usersRepositoryProvider, countingUsers);
        Setting settings;
        settings.companyName = QStringLiteral("متجر الواحة");
        settings.taxNumber1 = QStringLiteral("310123456700003");
        LocalStorage::instance().setSettingsList(settings);
    }

    // A stored sale of 115 with tax 15, a discount of 5 and a line of 3 × 4.5, sold at 14:15.
    Invoice storedSale(const QString &number) {
        InvoiceDetails line = productLine(100, 4.5);
        line.quantity = 3;
        Invoice invoice = sale(number, {line});
        invoice.total = 115;
        invoice.taxAmount = 15;
        invoice.invoiceDiscount = 5;
        invoice.invoiceDateTime = QStringLiteral("2025-03-10 14:15:00");
        storeInvoice(invoice);
        // Read back from the store because the local id is given there, and both the request path
        // and the view need it. Each test calls this once, so the front row is this sale.
        return runTask(InvoicesDatabase::instance().getAllInvoicesPaginated(std::nullopt, 0)).value->front();
    }
    // Must run before open(), which triggers the request. Scripting the same id again has to
    // replace the earlier answer, as the first test relies on.
    void answerOrder(std::int64_t id, ScriptedResponse response) {
        scripted.route("GET", "/api/v1/dashboard/seller/orders/" + std::to_string(id), std::move(response));
    }
    OrderDetailPage &open(const Invoice &invoice) {
        // The new page is built before the old one is destroyed. References and child pointers
        // from an earlier open() are dead afterwards.
        page = std::make_unique<OrderDetailPage>(container, invoice);
        page->resize(1180, 720);
        page->show();
        // A failed request counts as settled too; otherwise the tests that answer with 500 would
        // wait here until the timeout.
        EXPECT_TRUE(processEventsUntil([this] { return page->isOrderSettled(); }));
        processEventsFor(30ms);
        return *page;
    }
    // Needs an open page that has a label of this object name.
    QString figure(const char *name) const { return page->findChild<QLabel *>(QString::fromLatin1(name))->text(); }

    TestServer scripted;
    // The order of these fields matters: the client needs the server's address, and the repository
    // needs the client.
    HttpService scriptedHttp{settingsFor(scripted.baseUrl()), [] { return QStringLiteral("token-1"); }};
    OrdersRepositoryImpl serverOrders{scriptedHttp, InvoicesDatabase::instance(), [] { return QStringLiteral("en"); },
                                      uploadParts()};
    CountingUsers countingUsers{CustomersDatabase::instance()};
    // Declared last and so destroyed first, while the repositories it uses still exist.
    std::unique_ptr<OrderDetailPage> page;
};

TEST_F(OrderDetailPageTest, theServersCopyIsShownOnlyWhenItIsTheSameDocument) {
    const Invoice local = storedSale(QStringLiteral("INV-77"));
    // The server's copy differs from the local one in its total alone, so 115 or 999 on the screen
    // tells which copy is shown.
    Json server = local.toJson();
    server["total"] = 999.0;

    struct Case {
        const char *name;
        ScriptedResponse answer;
        double shownTotal;
    };
    // Carries the 999 as well, so if the view took a document with another number, the total would
    // give it away.
    Json other = server;
    other["invoiceId"] = "INV-1";
    const Case cases[] = {
        {"another document under that id", ScriptedResponse::json(200, {{"data", other}}), 115},
        {"an answer without an order", ScriptedResponse::json(200, Json::object()), 115},
        {"a failed request", ScriptedResponse::json(500, {{"message", "down"}}), 115},
        {"the same document", ScriptedResponse::json(200, {{"data", server}}), 999},
    };
    for (const Case &c : cases) {
        answerOrder(*local.id, c.answer);
        open(local);
        // Asserted because the next line reads through it.
        ASSERT_TRUE(page->shownOrder()) << c.name;
        EXPECT_EQ(page->shownOrder()->total, c.shownTotal) << c.name;
        EXPECT_EQ(figure("figure_grand_total"), AppHelpers::formatCurrency(c.shownTotal)) << c.name;
    }
    // Four openings, four requests: skipping the server for a known order, or asking again after
    // the 500, would change the count.
    EXPECT_EQ(scripted.requests().size(), 4u) << "asked by the local id each time";
}

TEST_F(OrderDetailPageTest, theFiguresTheDateWithItsDayHalfAndTheLines) {
    const Invoice local = storedSale(QStringLiteral("INV-5"));
    answerOrder(*local.id, ScriptedResponse::json(500, Json::object()));
    open(local);
    EXPECT_EQ(figure("figure_total"), AppHelpers::formatCurrency(105)) << "with tax added: 105 + 15 - 5 = 115";
    EXPECT_EQ(figure("figure_tax"), AppHelpers::formatCurrency(15));
    EXPECT_EQ(figure("figure_discount"), QStringLiteral("-") + AppHelpers::formatCurrency(5));
    EXPECT_EQ(figure("figure_grand_total"), AppHelpers::formatCurrency(115));
    // 14:15 has to come out as 02:15 PM. Whatever the label puts in front of the date is left
    // unchecked.
    EXPECT_TRUE(figure("orderDate").endsWith(QStringLiteral("2025-03-10 02:15 PM")))
        << figure("orderDate").toStdString();
    EXPECT_EQ(figure("syncBadge"), localized("status_pending"));
    // The name comes from the users row that seedLookups() stored for the cashier.
    EXPECT_EQ(figure("fact_username"), QStringLiteral("Sara Adel"));
    EXPECT_EQ(figure("companyName"), QStringLiteral("متجر الواحة"));
    QStringList texts;
    // Limited to the products table, so that an equal amount elsewhere on the page can neither
    // satisfy nor break the checks on the line.
    for (const QLabel *label : page->findChild<QWidget *>(QStringLiteral("ProductsScreen"))->findChildren<QLabel *>())
        texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("3.0")));
    EXPECT_TRUE(texts.contains(AppHelpers::formatCurrency(13.5))) << "the line's total: 3 x 4.5";
    EXPECT_FALSE(texts.contains(AppHelpers::formatCurrency(4.5))) << "the unit price under \"total\"";
    saveScreenshot(*page, QStringLiteral("order_detail_en"));
    useLocale(QStringLiteral("ar"));
    // Opened anew so that the page is built under the Arabic locale and its right-to-left layout.
    open(local);
    saveScreenshot(*page, QStringLiteral("order_detail_ar"));

    // Text that is no date and a missing date give the same two dashes.
    EXPECT_EQ(OrderDetailPage::dateText(QStringLiteral("tomorrow")), QStringLiteral("--"));
    EXPECT_EQ(OrderDetailPage::dateText(std::nullopt), QStringLiteral("--"));

    // Opening the page directly does not select the order in the main state. Without this the
    // check after the click could pass with nothing ever selected.
    main().setOrder(local);
    QTest::mouseClick(page->findChild<BackNavButton *>(QStringLiteral("orderBack")), Qt::LeftButton);
    EXPECT_FALSE(main().state().selectedOrder) << "back to the list";
}

// A refund opened from the refunds list is no order: the view calls it a credit note and names the sale it refunds.
TEST_F(OrderDetailPageTest, aRefundSaysItIsARefundOfItsSale) {
    const Invoice sold = storedSale(QStringLiteral("INV-41"));
    // The sale is stored first because the refund points to it by its local id, and the banner's
    // INV-41 is found through that link.
    storeRefund(saleRefund(QStringLiteral("REF-7"), *sold.id));
    const Refund refund = runTask(RefundsDatabase::instance().getAllRefundsPaginated(std::nullopt, 0)).value->front();
    answerOrder(*refund.id, ScriptedResponse::json(500, Json::object()));
    for (const char *locale : {"en", "ar"}) {
        useLocale(QString::fromLatin1(locale));
        // The page takes an Invoice, so the conversion has to carry over what marks the document
        // as a refund and which sale it belongs to.
        open(refund.toInvoiceForDisplay());
        EXPECT_EQ(figure("orderTitle"),
                  localized("credit_note") + QStringLiteral(" #") + localized("ID") + QStringLiteral("REF-7"));
        const auto *source = page->findChild<QLabel *>(QStringLiteral("orderRefundOf"));
        ASSERT_NE(source, nullptr);
        // The isolated number keeps its reading order inside the Arabic sentence.
        EXPECT_EQ(source->text(), localized("refund_banner").arg(AppHelpers::isolateLeftToRight("INV-41")));
        saveScreenshot(*page, QStringLiteral("order_detail_refund_%1").arg(QLatin1String(locale)));
    }
}

// The figures are the rows the print chip's preview shows for the same invoice, in the invoice's own tax mode:
// the lines' and the invoice's discounts together, and the rows add up to the grand total.
TEST_F(OrderDetailPageTest, theFiguresAreThePreviewsRowsInEitherTaxMode) {
    // For the length of the test, the print chip builds its preview with this function, so the
    // real preview page is compared with the order view.
    InvoicePreviewScope previewPage([](const Invoice &invoice, QWidget *parent) -> QWidget * {
        return new GenerateCheckPage(invoice, /*afterSale=*/false, parent);
    });
    struct Case {
        const char *name;
        std::int64_t taxIncluded;
        double total;
        double tax;
        // The rows add up as shown. Tax added: 2487 + 336 - 251 = 2572, where the plain 250 of
        // discounts would give 2573. Tax included: 2487 - 250 = 2237, with the 292 already inside,
        // from 22.36765 × 15 / 115 = 2.91752.
        std::vector<std::int64_t> rows; // subtotal, tax, discount (negative), grand total, in hundredths
    };
    // 1.235 kg at 7.99 and one at 15, 1.50 off the weighed line and 1 off the invoice. With tax added the subtotal
    // 24.86765 and the tax 3.3551475 both round up, so the discount row shows 2.51.
    const Case cases[] = {
        {"tax added", 0, 25.7227975, 3.3551475, {2487, 336, -251, 2572}},
        {"tax included", 1, 22.36765, 2.9175196, {2487, 292, -250, 2237}},
    };
    for (const Case &c : cases) {
        InvoiceDetails weighed = productLine(100, 7.99);
        weighed.quantity = 1.235;
        weighed.discount = 1.5;
        // The number comes from the tax mode, INV-30 and INV-31, so the two cases are stored as
        // separate invoices.
        Invoice sold = sale(QStringLiteral("INV-%1").arg(c.taxIncluded + 30), {weighed, productLine(101, 15)});
        sold.taxIncluded = c.taxIncluded;
        sold.taxPercent = 15;
        sold.total = c.total;
        sold.taxAmount = c.tax;
        // Repeats the weighed line's own 1.50 at invoice level. With the 1 off the invoice the
        // discounts come to 2.50, which is not 4.
        sold.productsDiscount = 1.5;
        sold.invoiceDiscount = 1;
        storeInvoice(sold);
        // As the invoices list hands it over, with its lines.
        const auto listed = runTask(InvoicesDatabase::instance().getAllInvoicesPaginated(std::nullopt, 0)).value;
        ASSERT_TRUE(listed && !listed->empty());
        const Invoice local = listed->front();
        // Both cases share one database, so this makes sure that the front row is the sale just
        // stored and not the one from the case before.
        ASSERT_EQ(local.invoiceId, sold.invoiceId);
        answerOrder(*local.id, ScriptedResponse::json(500, Json::object()));
        for (const char *locale : {"en", "ar"}) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << locale);
            useLocale(QString::fromLatin1(locale));
            open(local);
            const std::vector<std::int64_t> shown = {
                hundredthsOf(figure("figure_total")), hundredthsOf(figure("figure_tax")),
                hundredthsOf(figure("figure_discount")), hundredthsOf(figure("figure_grand_total"))};
            EXPECT_EQ(shown, c.rows);
            // The tax label is looked for in the panel of figures only, so the same word elsewhere
            // on the page does not count.
            const QWidget &figures = *page->findChild<QWidget *>(QStringLiteral("UserInformation"));
            EXPECT_TRUE(showsText(figures, localized(c.taxIncluded == 1 ? "tax_included" : "tax")));
            saveScreenshot(*page,
                           QStringLiteral("order_detail_figures_%1_%2")
                               .arg(c.taxIncluded == 1 ? QStringLiteral("tax_included") : QStringLiteral("tax_added"),
                                    QLatin1String(locale)));

            QPointer<QWidget> dialog;
            auto *chip = page->findChild<InvoiceDownload *>(QStringLiteral("orderPrint"));
            ASSERT_NE(chip, nullptr);
            QObject::connect(chip, &InvoiceDownload::previewOpened, chip,
                             [&dialog](QWidget *opened) { dialog = opened; });
            QTest::mouseClick(chip, Qt::LeftButton);
            // Checked straight after the click with no wait, so the chip has to announce its
            // preview while it handles the click.
            ASSERT_TRUE(dialog);
            const auto amount = [&dialog](const char *key) {
                return dialog->findChild<QLabel *>(QStringLiteral("amount_%1").arg(QLatin1String(key)))->text();
            };
            // The preview shows the discount without a minus, the order view with one; the sign is
            // turned here so that both compare with the same rows.
            const std::vector<std::int64_t> previewed = {hundredthsOf(amount("total")), hundredthsOf(amount("tax")),
                                                         -hundredthsOf(amount("discount")),
                                                         hundredthsOf(amount("grand_total"))};
            EXPECT_EQ(previewed, c.rows) << "the preview's rows";
            EXPECT_TRUE(showsText(*dialog, localized(c.taxIncluded == 1 ? "tax_included" : "tax")));
            // Closes this round's preview before the next open() replaces the page and its chip.
            delete dialog;
        }
    }
}

TEST_F(OrderDetailPageTest, theCustomerSearchReadsOnceForQuickTypingAndAPickClearsIt) {
    // Fills the customer store before the view opens. The users repository reads from that same
    // store, so the list would otherwise be empty.
    loadCustomers();
    const Invoice local = storedSale(QStringLiteral("INV-9"));
    answerOrder(*local.id, ScriptedResponse::json(500, Json::object()));
    open(local);
    OrderDetailsNotifier &details = container.read(orderDetailsProvider);
    ASSERT_FALSE(details.state().users.empty());
    // Opening the view has already loaded the list, so the reads are counted from here.
    const int before = countingUsers.reads;
    details.setUsersQuery(page.get(), QStringLiteral("a"));
    // The 200 ms must stay below usersSearchDelay. The second text then restarts the wait; if it
    // did not, "a" would come due during the next advance and make a second read.
    timers.advance(200ms);
    details.setUsersQuery(page.get(), QStringLiteral("ab "));
    timers.advance(OrderDetailsNotifier::usersSearchDelay);
    ASSERT_TRUE(processEventsUntil([&details] { return !details.state().isUsersLoading; }));
    EXPECT_EQ(countingUsers.reads, before + 1);
    // The space typed after "ab" is trimmed from the query.
    EXPECT_EQ(details.state().usersQuery, QStringLiteral("ab"));

    // Copied before the pick, which changes the state it is read from. The search for "ab" has to
    // leave at least one customer.
    const Customer first = details.state().users[0];
    details.setSelectedUser(page.get(), 0);
    EXPECT_EQ(details.state().selectedUser, first);
    EXPECT_EQ(details.state().usersQuery, QString());
    details.removeSelectedUser();
    EXPECT_FALSE(details.state().selectedUser);
}

} // namespace
