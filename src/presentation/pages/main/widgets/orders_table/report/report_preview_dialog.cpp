/*
 * Builds the preview as one HTML text and shows it in a text browser, in two passes. The first
 * pass runs in the constructor and holds what the documents give at once: header, payment blocks
 * and final totals, with a placeholder for the products. A coroutine then computes the product
 * figures off the thread, stores them and has the whole body written again from the same function.
 * The body is never patched in place, so whatever it shows must be derivable from the stored data,
 * the stored figures, the local storage and the layout direction.
 */
#include "presentation/pages/main/widgets/orders_table/report/report_preview_dialog.h"

#include "core/services/app_helpers.h"
#include "core/storage/local_storage.h"
#include "core/storage/localization.h"
#include "core/utils/async.h"
#include "presentation/components/app_dialog.h"
#include "presentation/components/pos_design.h"
#include "presentation/theme/app_icons.h"
#include "presentation/theme/app_typography.h"
#include "presentation/theme/screen_scaler.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tallyra {

namespace {

QString escaped(const QString &text) {
    return text.toHtmlEscaped();
}

// Rows are written in the order they are seen, the label at the reading start and the value at its end, so the
// document itself is laid out left to right in both languages.
class PreviewHtml {
public:
    explicit PreviewHtml(bool rightToLeft)
        : m_rtl(rightToLeft) {}

    // The text is filled in last, after both numbers, so a "%1" inside it is not taken for a
    // placeholder. The other writers pass their strings in one call to arg for the same reason.
    void centered(const QString &text, int size, int weight) {
        m_html += QStringLiteral("<p align=\"center\" style=\"font-size:%1px; font-weight:%2; margin:2px\">%3</p>")
                      .arg(size)
                      .arg(weight)
                      .arg(escaped(text));
    }
    void line(const QString &text) {
        m_html += QStringLiteral("<p align=\"%1\" style=\"margin:2px\">%2</p>").arg(start(), escaped(text));
    }
    void divider() { m_html += QStringLiteral("<hr/>"); }
    void heading(const QString &text) {
        m_html += QStringLiteral("<p align=\"%1\" style=\"font-size:15px; font-weight:700; color:#065986; "
                                 "margin-top:10px; margin-bottom:2px\">%2</p>")
                      .arg(start(), escaped(text));
    }
    void subHeading(const QString &text) {
        m_html += QStringLiteral("<p align=\"%1\" style=\"font-weight:700; margin-top:6px; margin-bottom:0\">%2</p>")
                      .arg(start(), escaped(text));
    }
    // A label at the start and a value at the end.
    void info(const QString &label, const QString &value) { table({{label, 1}, {value, 1}}, false, {true, false}); }
    // Columns of the given weights, their texts from the reading start.
    void table(const std::vector<std::pair<QString, int>> &cells, bool bold, std::vector<bool> atStart = {}) {
        QStringList columns;
        int weights = 0;
        for (const auto &cell : cells)
            weights += cell.second;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const bool first = atStart.empty() ? i == 0 : atStart[i];
            // Widths are whole percentages, rounded down: weights 3 and 1 give 75 and 25, weights
            // 3, 1 and 2 give 50, 16 and 33. The lower bound of 1 keeps the division valid when
            // the weights add up to zero.
            columns.push_back(QStringLiteral("<td width=\"%1%\" align=\"%2\">%3</td>")
                                  .arg(100 * cells[i].second / std::max(weights, 1))
                                  .arg(first ? start() : end(), escaped(cells[i].first)));
        }
        // The markup runs left to right, so for a right-to-left language the cells are turned
        // round: the first one given is written last and lands at the right edge.
        if (m_rtl)
            std::reverse(columns.begin(), columns.end());
        m_html += QStringLiteral("<table width=\"100%\" cellpadding=\"2\" style=\"%1\"><tr>%2</tr></table>")
                      .arg(bold ? QStringLiteral("font-weight:700") : QString(), columns.join(QString()));
    }
    QString html() const { return m_html; }

private:
    // The align attribute names a physical side, so the reading start and end have to be
    // translated into left and right here.
    QString start() const { return m_rtl ? QStringLiteral("right") : QStringLiteral("left"); }
    QString end() const { return m_rtl ? QStringLiteral("left") : QStringLiteral("right"); }

    bool m_rtl;
    QString m_html;
};

QString currencyText(double value) {
    return AppHelpers::formatCurrency(value);
}

QString number(double value) {
    return AppHelpers::formatNumber(value);
}

// Writes one kind of document: a part for each payment method that the summary shows, then the
// grand total of the whole summary. Without documents it writes nothing, not even the heading.
// Both keys are translation keys, and the count key labels the methods and the grand total alike.
template <class Document>
void documentBlock(PreviewHtml &out, const std::vector<Document> &documents, const char *headingKey,
                   const char *countKey) {
    if (documents.empty())
        return;
    const PaymentMethodSummary summary = SalesFigures::paymentMethodSummary(documents);
    out.heading(localized(headingKey));
    for (const PaymentMethodLine &method : summary.shownMethods()) {
        out.subHeading(localized(paymentMethodKey(method.method)));
        out.info(localized(countKey), QString::number(method.count));
        out.info(localized("total"), currencyText(method.total));
    }
    out.heading(localized("grand_total_report"));
    out.info(localized(countKey), QString::number(summary.count()));
    out.info(localized("total"), currencyText(summary.breakdown().total()));
}

} // namespace

ReportPreviewDialog::ReportPreviewDialog(SalesReportData data, bool byCategory, QWidget *parent)
    : QWidget(parent)
    , m_data(std::move(data))
    , m_byCategory(byCategory) {
    setObjectName(QStringLiteral("ReportPreviewDialog"));
    const ScreenScaler &scaler = ScreenScaler::instance();
    setFixedWidth(int(scaler.w(700)));
    setMaximumHeight(int(scaler.h(800)));
    // Taking the smaller value keeps the minimum from passing the maximum set above: if 800 scales
    // to 500, both are 500; if it scales to 900, the minimum stays 560.
    setMinimumHeight(std::min(int(scaler.h(800)), 560));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    auto *titleRow = new QHBoxLayout;
    auto *title = new QLabel(QStringLiteral("Print Preview"), this);
    title->setFont(AppTypography::dialogTitle().withSize(18).font());
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    auto *close = new QToolButton(this);
    close->setObjectName(QStringLiteral("closePreviewIcon"));
    close->setAutoRaise(true);
    close->setIcon(AppIcons::icon(AppIcons::close, Qt::black, 22));
    titleRow->addWidget(close);
    column->addLayout(titleRow);

    m_body = new QTextBrowser(this);
    m_body->setObjectName(QStringLiteral("previewBody"));
    m_body->setFrameShape(QFrame::NoFrame);
    m_body->setFont(AppTypography::body(500).withSize(14).font());
    m_body->setLayoutDirection(Qt::LeftToRight);
    // The first pass, while m_figures is still empty. The body is readable at once and ends with
    // the placeholder in the product section.
    m_body->setHtml(html());
    column->addWidget(m_body, 1);

    auto *done = new QPushButton(QStringLiteral("Close"), this);
    done->setObjectName(QStringLiteral("closePreview"));
    done->setCursor(Qt::PointingHandCursor);
    done->setFont(AppTypography::button().withSize(14).font());
    done->setStyleSheet(QStringLiteral("QPushButton { background: #065986; color: white; border: none; "
                                       "border-radius: 8px; min-height: 40px; }"));
    column->addWidget(done);

    // Both buttons just ask to be closed. The widget does not close anything itself; show() ties
    // the request to the dialog around it.
    connect(close, &QToolButton::clicked, this, &ReportPreviewDialog::closeRequested);
    connect(done, &QPushButton::clicked, this, &ReportPreviewDialog::closeRequested);
    spawn(computeFigures(QPointer<ReportPreviewDialog>(this)), QStringLiteral("report preview: product figures"));
}

// Static, with a guarded pointer instead of this, because the preview can be closed and destroyed
// while the figures are being computed. After the wait, self has to be tested before any member is
// touched.
QCoro::Task<void> ReportPreviewDialog::computeFigures(QPointer<ReportPreviewDialog> self) {
    // The lambda holds its own share of the documents, so they outlive the preview if it goes away
    // during the computation. It must not capture the widget or reach its members.
    auto computing = runOffThread([documents = self->m_data.documents] {
        return SalesFigures::productFigures(documents->invoices, documents->refunds, *documents->catalogue);
    });
    ProductSalesFigures figures = co_await std::move(computing);
    if (!self)
        co_return;
    // Largest quantity first. The sort is stable, so products with equal quantities keep the order
    // in which they were computed.
    std::stable_sort(figures.netSoldProducts.begin(), figures.netSoldProducts.end(),
                     [](const NetSoldProduct &a, const NetSoldProduct &b) { return a.quantity > b.quantity; });
    // The order matters: html() reads m_figures, so they are stored first, and ready() comes last
    // so that a listener calling bodyText() already finds the products.
    self->m_figures = std::move(figures);
    self->m_body->setHtml(self->html());
    Q_EMIT self->ready();
}

// Writes the complete body from the current state and is called once before and once after the
// figures arrive. User and settings are read from the local storage on each call and may both be
// missing: the user line then has an empty name, the branch line is left out and the print
// language is passed on as unset.
QString ReportPreviewDialog::html() const {
    PreviewHtml out(QApplication::layoutDirection() == Qt::RightToLeft);
    const std::optional<Setting> settings = LocalStorage::instance().getSettingsList();
    const std::optional<UserData> user = LocalStorage::instance().getUser();
    const std::optional<std::int64_t> printLang = settings ? settings->printLang : std::nullopt;

    out.centered(AppHelpers::getAppName(), 22, 800);
    out.centered(localized("report"), 16, 600);
    out.line(localized("report_from").arg(ReportDialog::isolatedReportDate(m_data.start)));
    out.line(localized("report_to").arg(ReportDialog::isolatedReportDate(m_data.end)));
    out.line(localized("report_user").arg(user ? user->firstname.value_or(QString()) : QString()));
    const QString branch = settings ? settings->branchName.value_or(QString()).trimmed() : QString();
    if (!branch.isEmpty())
        out.line(localized("report_branch").arg(branch));
    out.divider();
    documentBlock(out, m_data.invoices(), "invoices", "invoices_count");
    documentBlock(out, m_data.refunds(), "tab_refunds", "refunds_count");
    // One kind is enough: a range with refunds and no invoices still gets its final totals.
    if (!m_data.invoices().empty() || !m_data.refunds().empty()) {
        const PaymentBreakdown net = SalesFigures::netBreakdown(m_data.invoices(), m_data.refunds());
        out.heading(localized("final_totals"));
        out.info(localized("cash"), currencyText(net.cash));
        out.info(localized("card"), currencyText(net.card));
        out.info(localized("credit"), currencyText(net.credit));
        out.info(localized("total"), currencyText(net.total()));
    }

    out.divider();
    out.heading(localized("net_sold_products"));
    out.table({{localized("product_name_col"), 3}, {localized("quantity_label"), 1}}, true);
    // Everything below reads m_figures, so the text ends here until they exist. The category part
    // is therefore missing from the first pass even when it was asked for.
    if (!m_figures) {
        out.line(QStringLiteral("…"));
        return out.html();
    }
    for (const NetSoldProduct &entry : m_figures->netSoldProducts)
        if (entry.product)
            out.table({{SalesFigures::soldProductPrintName(printLang, entry.product, entry.unit), 3},
                       {number(entry.quantity), 1}},
                      false);

    // Each category has its product rows, then its amounts, then its total. Entries without a
    // product have no name to print and are skipped; the total line is taken from the group, not
    // added up from the rows shown.
    if (m_byCategory) {
        out.divider();
        out.heading(localized("sales_by_category"));
        for (const CategorySalesGroup &group : m_figures->categories) {
            out.subHeading(SalesFigures::categoryPrintName(group, printLang));
            out.table({{localized("product_name_col"), 3}, {localized("quantity_label"), 1}, {localized("total"), 2}},
                      true);
            for (const CategoryProductSaleRow &row : group.rows)
                if (row.product)
                    out.table({{SalesFigures::soldProductPrintName(printLang, row.product, row.unit), 3},
                               {number(row.quantity), 1},
                               {currencyText(row.total), 2}},
                              false);
            const std::pair<const char *, double> amounts[] = {
                {"discount", group.discount}, {"cash", group.cash}, {"card", group.card}, {"credit", group.credit}};
            // Amounts within epsilon of zero are left out. The magnitude is compared, so a
            // negative amount is listed just like a positive one of the same size.
            for (const auto &[key, value] : amounts)
                if (std::abs(value) > SalesFigures::epsilon)
                    out.info(localized(key), currencyText(value));
            // Weights 3, 1 and 2 again, as in the header and the rows above, to keep quantity and
            // total in their columns.
            out.table(
                {{localized("category_total"), 3}, {number(group.quantity()), 1}, {currencyText(group.total()), 2}},
                true);
        }
    }
    return out.html();
}

QString ReportPreviewDialog::bodyText() const {
    return m_body->toPlainText();
}

// Returns while the dialog is still open, because open() does not wait for it to be closed. Either
// close button ends it through accept().
QDialog *ReportPreviewDialog::show(QWidget *context, SalesReportData data, bool byCategory) {
    auto *preview = new ReportPreviewDialog(std::move(data), byCategory);
    auto *dialog = new AppDialog(context, preview, AppDialog::Options{});
    connect(preview, &ReportPreviewDialog::closeRequested, dialog, &QDialog::accept);
    dialog->open();
    return dialog;
}

} // namespace tallyra
