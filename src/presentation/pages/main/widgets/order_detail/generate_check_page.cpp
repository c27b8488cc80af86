/*
 * Shows an invoice as a card laid out like its ticket and prints it from there. The constructor
 * builds all rows from the invoice at once, then starts two readings: the settings decide whether
 * the kitchen button shows, and the customer's name fills a label left empty until then. Printing
 * runs in static tasks that work on their own copies, so they go on after the card is closed. Both
 * end in finish, which reports the problems and signals the end if the card still exists.
 */
#include "presentation/pages/main/widgets/order_detail/generate_check_page.h"

#include "core/services/app_helpers.h"
#include "core/services/invoice_ticket.h"
#include "core/services/print_service.h"
#include "core/services/ticket_renderer.h"
#include "core/storage/local_storage.h"
#include "core/storage/localization.h"
#include "core/utils/async.h"
#include "presentation/components/app_alerts.h"
#include "presentation/components/login_button.h"
#include "presentation/theme/app_colors.h"
#include "presentation/theme/screen_scaler.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tallyra {

namespace {

// Picks the side itself and adds AlignAbsolute, because Qt would otherwise mirror left and right
// once more in a right-to-left layout and undo the choice.
Qt::Alignment startAlignment() {
    const bool rtl = QApplication::layoutDirection() == Qt::RightToLeft;
    return Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute;
}

// The opposite side of startAlignment, absolute for the same reason.
Qt::Alignment endAlignment() {
    const bool rtl = QApplication::layoutDirection() == Qt::RightToLeft;
    return Qt::AlignVCenter | (rtl ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignAbsolute;
}

// A label in a column 100 wide (scaled) and its value.
QHBoxLayout *labelledRow(const char *key, QLabel *value, QWidget *parent) {
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    QLabel *label = PrintPreviewCard::text(localized(key), 13, 500, parent);
    // The same width in every such row makes the values start on one line below each other.
    label->setFixedWidth(int(ScreenScaler::instance().w(100)));
    label->setAlignment(startAlignment());
    row->addWidget(label);
    // Without a value the stretch takes its place, so the label stays at the start.
    if (value) {
        value->setAlignment(startAlignment());
        row->addWidget(value, 1);
    } else {
        row->addStretch(1);
    }
    return row;
}

// A totals row: the label at the start, the amount at the end; the amount is named after `key`, the label
// reads `captionKey` when given.
QHBoxLayout *amountRow(const char *key, double amount, int labelWeight, QWidget *parent,
                       const char *captionKey = nullptr) {
    auto *row = new QHBoxLayout;
    QLabel *label = PrintPreviewCard::text(localized(captionKey ? captionKey : key), 13, labelWeight, parent);
    label->setAlignment(startAlignment());
    QLabel *value = PrintPreviewCard::text(AppHelpers::formatCurrency(amount), 13, labelWeight, parent);
    // Named after `key` even when the caption differs: the tax row with the caption "tax_included"
    // is still found as amount_tax.
    value->setObjectName(QStringLiteral("amount_%1").arg(QLatin1String(key)));
    value->setAlignment(endAlignment());
    // The label takes the spare width, which pushes the amount to the end of the row.
    row->addWidget(label, 1);
    row->addWidget(value);
    return row;
}

// The English name is used only when it is wanted and not empty, else the product's `name`. A line
// without a product gets an empty name, and one without a quantity is formatted with 0.
QString lineText(const InvoiceDetails &line, bool englishNames) {
    const Product product = line.product.value_or(Product());
    const QString nameEn = product.nameEn.value_or(QString());
    const QString name = englishNames && !nameEn.isEmpty() ? nameEn : product.name.value_or(QString());
    return name + QStringLiteral(" x ") + AppHelpers::formatNumber(line.quantity.value_or(0));
}

} // namespace

GenerateCheckPage::GenerateCheckPage(Invoice invoice, bool afterSale, QWidget *parent)
    : PrintPreviewCard(parent)
    , m_invoice(std::move(invoice))
    , m_afterSale(afterSale) {
    setObjectName(QStringLiteral("GenerateCheckPage"));
    // Has to come before the two readings: a QCoro task starts running when it is called, and
    // these write to m_kitchen and m_customer, which buildRows creates.
    buildRows();
    QPointer<GenerateCheckPage> self(this);
    spawn(loadSettings(self), QStringLiteral("reading the settings of the invoice preview"));
    spawn(loadCustomer(self, m_invoice), QStringLiteral("naming the invoice preview's customer"));
}

QDialog *GenerateCheckPage::open(QWidget *context, Invoice invoice, bool afterSale, std::function<void()> onClosed) {
    return AppAlerts::showAlertDialog(new GenerateCheckPage(std::move(invoice), afterSale), context,
                                      std::move(onClosed));
}

QDialog *GenerateCheckPage::openAfterSave(QWidget *context, Invoice saved, std::optional<Invoice> replaced,
                                          KitchenOfSave kitchenOfSave) {
    // Opened as after a sale, which lets the print button send the kitchen tickets too. The two
    // members below can be set after construction because they are read only when that button is
    // tapped.
    auto *page = new GenerateCheckPage(std::move(saved), true);
    page->m_replaced = std::move(replaced);
    page->m_kitchenOfSave = std::move(kitchenOfSave);
    return AppAlerts::showAlertDialog(page, context, {});
}

void GenerateCheckPage::buildRows() {
    // The widget the rows lie on, which becomes the parent of every label and button made here.
    QWidget *body = rows()->parentWidget();
    QLabel *company = text(AppHelpers::getAppName(), 16, 900, body);
    company->setObjectName(QStringLiteral("previewCompany"));
    company->setAlignment(Qt::AlignCenter);
    company->setWordWrap(true);
    rows()->addWidget(company);
    // The title is the ticket's own, in Arabic whatever the screen's language; the number keeps its own order. A
    // refund's reads as its ticket does, in both languages, and names its number and its sale.
    const bool refund = m_invoice.refundOf.has_value();
    QLabel *title =
        text(refund ? QStringLiteral("إشعار دائن (مرتجع) | Credit Note (Refund)")
                    : QStringLiteral(" فاتورة  #") + TicketRenderer::ltr(m_invoice.invoiceId.value_or(QString())),
             16, 500, body);
    title->setObjectName(QStringLiteral("previewTitle"));
    title->setAlignment(Qt::AlignCenter);
    // Only the refund's title wraps, being a long text in two languages.
    title->setWordWrap(refund);
    rows()->addWidget(title);
    rows()->addWidget(dashedSeparator(body));
    if (refund) {
        // The title of a refund carries no number, so it gets a row of its own here, followed by
        // the sale it refunds.
        QLabel *number = text(AppHelpers::isolateLeftToRight(m_invoice.invoiceId.value_or(QString())), 13, 600, body);
        number->setObjectName(QStringLiteral("previewRefundNumber"));
        rows()->addLayout(labelledRow("refund_number", number, body));
        QLabel *sale = text(AppHelpers::isolateLeftToRight(*m_invoice.refundOf), 13, 600, body);
        sale->setObjectName(QStringLiteral("previewRefundOf"));
        rows()->addLayout(labelledRow("original_sale", sale, body));
    }

    // Empty for now; loadCustomer sets the text when the name is known.
    m_customer = text(QString(), 13, 600, body);
    m_customer->setObjectName(QStringLiteral("previewCustomer"));
    rows()->addLayout(labelledRow("customer", m_customer, body));
    QLabel *date = text(m_invoice.invoiceDateTime.value_or(QString()), 10, 500, body);
    date->setObjectName(QStringLiteral("previewDate"));
    rows()->addLayout(labelledRow(refund ? "refund_date" : "invoice_date", date, body));
    // As the ticket: no payment on a table's invoice.
    const QString payment =
        m_invoice.table_session_id || m_invoice.tableId ? QString() : InvoiceTicket::shownPaymentText(m_invoice);
    // An empty text means the row is left out altogether, label included.
    if (!payment.isEmpty()) {
        QLabel *paid = text(payment, 13, 600, body);
        paid->setObjectName(QStringLiteral("previewPayment"));
        paid->setWordWrap(true);
        rows()->addLayout(labelledRow("payment_method", paid, body));
    }
    rows()->addWidget(divider(AppColors::color(AppColors::divider), body));

    const std::optional<UserData> user = LocalStorage::instance().getUser();
    // With no stored user, or any other value of productLang, the lines show the product's `name`.
    const bool englishNames = user && user->productLang == 1;
    for (const InvoiceDetails &line : m_invoice.invoiceDetails.value_or(std::vector<InvoiceDetails>())) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        QLabel *name = text(lineText(line, englishNames), 13, 600, body);
        name->setObjectName(QStringLiteral("previewLine"));
        name->setWordWrap(true);
        name->setAlignment(startAlignment());
        // At most two lines of text: with a line spacing of 18 the label stops at 36, however long
        // the product's name.
        name->setMaximumHeight(name->fontMetrics().lineSpacing() * 2);
        QLabel *price = text(AppHelpers::formatCurrency(line.price.value_or(0)), 13, 500, body);
        price->setAlignment(endAlignment());
        row->addWidget(name, 1);
        row->addWidget(price);
        rows()->addLayout(row);
        rows()->addWidget(dashedSeparator(body));
    }

    rows()->addWidget(dashedSeparator(body));
    // The cart's rows of the sale: with the tax included, the total less the discount is the grand total; with the
    // tax added, the total is net and the tax comes on top.
    const ShownTotals totals = InvoiceTicket::totals(m_invoice).rows;
    // The amounts come ready from InvoiceTicket::totals and are only formatted here, so a change
    // of the calculation belongs there.
    rows()->addLayout(amountRow("total", totals.subtotal, 500, body));
    rows()->addLayout(amountRow("tax", totals.tax, 500, body, totals.taxIncluded ? "tax_included" : "tax"));
    rows()->addLayout(amountRow("discount", totals.discount, 500, body));
    rows()->addLayout(amountRow("grand_total", totals.total, 700, body));
    rows()->addWidget(dashedSeparator(body));

    m_print = button(localized("print"), body);
    m_print->setObjectName(QStringLiteral("previewPrint"));
    rows()->addWidget(m_print);
    m_kitchen = button(localized("print_kitchen"), body);
    m_kitchen->setObjectName(QStringLiteral("previewPrintKitchen"));
    // Hidden until loadSettings finds the split turned on, so it does not flash up for a shop
    // without it.
    m_kitchen->hide();
    rows()->addWidget(m_kitchen);
    rows()->addStretch(1);

    connect(m_print, &LoginButton::tapped, this, [this] {
        // Until the settings are read the split counts as off, as it does for the kitchen button.
        const bool kitchenToo = splitOn() && m_afterSale;
        // The members are passed as copies, not moved, so a second tap prints the same invoice
        // again.
        spawn(print(QPointer<GenerateCheckPage>(this), m_invoice, kitchenToo, m_replaced, m_kitchenOfSave),
              QStringLiteral("printing an invoice"));
    });
    // Prints the split alone. Unlike the print button it passes neither the replaced invoice nor
    // the save's own kitchen callback, and it does not depend on m_afterSale.
    connect(m_kitchen, &LoginButton::tapped, this, [this] {
        spawn(printKitchen(QPointer<GenerateCheckPage>(this), m_invoice),
              QStringLiteral("printing an invoice's kitchen tickets"));
    });
}

// False both before the settings are read and when invoiceSplit is missing or not 1.
bool GenerateCheckPage::splitOn() const {
    return m_settings && m_settings->invoiceSplit == 1;
}

QCoro::Task<void> GenerateCheckPage::loadSettings(QPointer<GenerateCheckPage> page) {
    auto reading = LocalStorage::instance().getSettingsListAsync();
    std::optional<Setting> settings = co_await std::move(reading);
    if (!page)
        co_return;
    // Missing settings become a default Setting, so from here on m_settings always holds a value
    // and means "read".
    page->m_settings = settings ? std::move(settings) : std::optional<Setting>(Setting());
    page->m_kitchen->setVisible(page->splitOn());
    // The card's wanted size changes with the kitchen button, so the layout around it has to ask
    // again.
    page->updateGeometry();
    Q_EMIT page->settingsLoaded();
}

QCoro::Task<void> GenerateCheckPage::loadCustomer(QPointer<GenerateCheckPage> page, Invoice invoice) {
    auto naming = PrintService::invoiceCustomerDisplayName(std::move(invoice));
    const QString name = co_await std::move(naming);
    if (page)
        page->m_customer->setText(name);
}

// Prints the invoice, its copy if there is one, and then the kitchen tickets. A failure does not
// stop the next step; its text joins `problems`, so the cashier hears of all of them together at
// the end. The card is touched only in finish.
QCoro::Task<void> GenerateCheckPage::print(QPointer<GenerateCheckPage> page, Invoice invoice, bool kitchenToo,
                                           std::optional<Invoice> replaced, KitchenOfSave kitchenOfSave) {
    QStringList problems;
    // Passed without a move, as the kitchen step below still needs the invoice.
    auto printing = PrintService::printInvoice(invoice);
    const InvoicePrintResult result = co_await std::move(printing);
    if (!result.ticket.printed)
        problems.append(printFailure(result.ticket.error));
    if (result.copy && !result.copy->printed)
        problems.append(printFailure(result.copy->error));
    // The kitchen tickets follow even when the cashier closed the preview meanwhile.
    if (kitchenToo) {
        // The callback given to openAfterSave goes first; `replaced` is used only when there is
        // none. Both ways may move from the invoice, as this is its last use.
        auto kitchen = kitchenOfSave ? kitchenOfSave(std::move(invoice))
                                     : PrintService::printKitchenOfSave(std::move(invoice), std::move(replaced));
        const KitchenPrintOutcome outcome = co_await std::move(kitchen);
        if (outcome.needsAttention())
            problems.append(outcome.attentionMessage());
    }
    finish(page, problems);
}

// The invoice is a copy held by the task, so closing the card does not end the printing.
QCoro::Task<void> GenerateCheckPage::printKitchen(QPointer<GenerateCheckPage> page, Invoice invoice) {
    auto kitchen = PrintService::printSplit(std::move(invoice));
    const KitchenPrintOutcome outcome = co_await std::move(kitchen);
    finish(page, outcome.needsAttention() ? QStringList{outcome.attentionMessage()} : QStringList{});
}

// With the card gone there is neither a message nor a signal. Otherwise the problems share one
// message, a line for each: a failed ticket and a failed kitchen give two lines.
void GenerateCheckPage::finish(QPointer<GenerateCheckPage> page, const QStringList &problems) {
    if (!page)
        return;
    if (!problems.isEmpty())
        AppAlerts::showSnackBar(page, problems.join(QLatin1Char('\n')));
    // Sent after failures as well, so it means that printing ended, not that it worked. It comes
    // last, and nothing here uses the card after it, so a receiver may close it.
    Q_EMIT page->printFinished();
}

} // namespace tallyra
