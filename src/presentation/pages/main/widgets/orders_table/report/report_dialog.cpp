/*
 * Builds the sales report dialog for a date range and prints it. openSalesReport checks the range,
 * reads the documents behind a progress dialog and then shows ReportDialog, which lays out cards
 * by price group or by payment method above a net total. The same report data passes from the
 * dialog to the actions bar and on to the print button, with the documents held through one shared
 * pointer. The "by category" choice lives in the bar and is pushed to the button. A cancel or a
 * successful print travels back up as signals until the dialog closes.
 */
#include "presentation/pages/main/widgets/orders_table/report/report_dialog.h"

#include "core/services/app_helpers.h"
#include "core/services/print_service.h"
#include "core/services/sales_figures.h"
#include "core/storage/localization.h"
#include "core/utils/async.h"
#include "presentation/components/app_alerts.h"
#include "presentation/components/app_dialog.h"
#include "presentation/components/circular_progress.h"
#include "presentation/components/custom_checkbox.h"
#include "presentation/components/pos_design.h"
#include "presentation/pages/main/main_notifier.h"
#include "presentation/pages/main/widgets/orders_table/report/report_preview_dialog.h"
#include "presentation/theme/app_colors.h"
#include "presentation/theme/app_icons.h"
#include "presentation/theme/app_typography.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tallyra {

namespace {

constexpr char32_t printGlyph = 0xE8AD;
constexpr char32_t previewGlyph = 0xE8F4; // visibility
constexpr QRgb cardFill = 0xFFF8FAFC;

// Colour goes through the style sheet and the font through setFont, so both parts of the text
// style apply. An empty name leaves the label without an object name.
QLabel *label(const QString &text, const TextStyle &style, QWidget *parent, const QString &name = {}) {
    auto *item = new QLabel(text, parent);
    item->setFont(style.font());
    item->setStyleSheet(QStringLiteral("color: %1;").arg(style.color.name()));
    if (!name.isEmpty())
        item->setObjectName(name);
    return item;
}

QString amount(double value) {
    return AppHelpers::formatCurrency(value);
}

QString countLine(const char *countKey, std::int64_t count) {
    return localized(countKey) + QStringLiteral(": ") + QString::number(count);
}

// A rounded box of the report's list.
QWidget *card(QWidget *parent, const QString &name, QRgb fill = cardFill) {
    auto *box = new QWidget(parent);
    box->setObjectName(name);
    // A plain QWidget paints a style sheet's background only with this attribute.
    box->setAttribute(Qt::WA_StyledBackground);
    // name() writes the colour without its alpha, so a fill of 0xFFEEF4F8 becomes #eef4f8.
    box->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid #E6E6E6; border-radius: 10px; }")
                           .arg(name, QColor::fromRgba(fill).name()));
    return box;
}

// A card's first line: the name, the count and, at the end, the amount.
QHBoxLayout *cardHead(QWidget *box, const QString &name, const QString &count, double total) {
    auto *row = new QHBoxLayout;
    row->addWidget(label(name, AppTypography::body(700).withSize(14), box, QStringLiteral("cardName")));
    row->addWidget(label(count, AppTypography::body(500).withSize(13).withColor(QColor::fromRgba(AppColors::grey)), box,
                         QStringLiteral("cardCount")));
    row->addStretch(1);
    row->addWidget(label(amount(total), AppTypography::body(700).withSize(14), box, QStringLiteral("cardAmount")));
    return row;
}

// The three columns "cash", "card" and "credit", each a label over its amount.
QHBoxLayout *paymentColumns(QWidget *box, const PaymentBreakdown &breakdown) {
    auto *row = new QHBoxLayout;
    const std::pair<const char *, double> columns[] = {
        {"cash", breakdown.cash}, {"card", breakdown.card}, {"credit", breakdown.credit}};
    // The key is both the translation key and the end of the amount's object name, so the card
    // column's amount is named payment_card. Renaming a key changes both.
    for (const auto &[key, value] : columns) {
        auto *column = new QVBoxLayout;
        column->setSpacing(0);
        column->addWidget(label(localized(key), AppTypography::summaryLabel(), box), 0, Qt::AlignHCenter);
        column->addWidget(label(amount(value), AppTypography::summaryValue(), box,
                                QStringLiteral("payment_%1").arg(QLatin1String(key))),
                          0, Qt::AlignHCenter);
        // Equal stretch gives the three columns the same share of the width, however long their
        // amounts are.
        row->addLayout(column, 1);
    }
    return row;
}

QLabel *sectionHeader(const QString &text, QWidget *parent) {
    QLabel *heading = label(text, AppTypography::sectionTitle().withColor(QColor::fromRgba(PosDesign::primary)), parent,
                            QStringLiteral("sectionHeader"));
    heading->setContentsMargins(0, 8, 0, 0);
    return heading;
}

} // namespace

// One document with a price group, among the invoices or the refunds, is enough to switch the
// whole report to the price group layout. Two empty lists give false, which leads to the payment
// method layout.
bool SalesReportData::hasAnyPriceGroup() const {
    const auto named = [](const ReportDocument &document) { return document.priceGroupId.has_value(); };
    return std::any_of(invoices().begin(), invoices().end(), named) ||
           std::any_of(refunds().begin(), refunds().end(), named);
}

// --- print button ---

ReportPrintButton::ReportPrintButton(SalesReportData data, QWidget *parent)
    : QPushButton(parent)
    , m_data(std::move(data)) {
    setObjectName(QStringLiteral("reportPrint"));
    setCursor(Qt::PointingHandCursor);
    setMinimumSize(110, 40);
    setFont(AppTypography::button().withWeight(700).withSize(14).font());
    setStyleSheet(QStringLiteral("QPushButton { background: #065986; color: white; border: none; border-radius: 8px; "
                                 "padding: 0 16px; } QPushButton:disabled { background: #4F8BAB; }"));
    // The ring is a child of the button and belongs to no layout, so setPrinting places it by
    // hand.
    m_ring = new CircularProgress(Qt::white, 2.5, this);
    m_ring->setFixedSize(20, 20);
    m_ring->hide();
    // Sets the idle look through the same method that restores it after a print, so icon and text
    // are defined in one place.
    setPrinting(false);
    // The flag is tested besides the disabled state, so a second click cannot start another print
    // while one runs.
    connect(this, &QPushButton::clicked, this, [this] {
        if (!m_printing)
            spawn(print(QPointer<ReportPrintButton>(this)), QStringLiteral("sales report: print"));
    });
}

// Switches flag, enabled state, icon, text and ring together. Every way out of print() that leaves
// the button alive must come back here with false, or the button stays disabled.
void ReportPrintButton::setPrinting(bool printing) {
    m_printing = printing;
    setEnabled(!printing);
    setIcon(printing ? QIcon() : AppIcons::icon(printGlyph, Qt::white, 18));
    setText(printing ? QString() : localized("print"));
    // Centred from the button's present size on each call, as the layout may have resized it. A
    // button of 110 by 40 puts the 20 pixel ring at 45, 10.
    m_ring->move((width() - m_ring->width()) / 2, (height() - m_ring->height()) / 2);
    m_ring->setVisible(printing);
}

// Runs in three steps: copy the documents on another thread, hand them to the print service, show
// the outcome. The dialog may be closed during either wait, so the button is reached through
// `self` and tested before each use after them. A print already handed over goes on without the
// button.
QCoro::Task<void> ReportPrintButton::print(QPointer<ReportPrintButton> self) {
    self->setPrinting(true);
    std::optional<PrintResult> result;
    try {
        // The documents are copied for the print away from the screens: a long report holds many lines.
        auto copying = runOffThread([data = self->m_data, byCategory = self->m_byCategory] {
            return SalesReportInput{data.start,       data.end,   data.invoices(),          data.refunds(),
                                    data.priceGroups, byCategory, data.documents->catalogue};
        });
        // Nothing of the button is read between the two waits: the input carries all that the
        // print needs, so a closed dialog does no harm here.
        SalesReportInput input = co_await std::move(copying);
        auto printing = PrintService::printReport(std::move(input));
        result = co_await std::move(printing);
    } catch (...) {
        // The button comes back for another try; the error itself goes to the handler of uncaught errors.
        if (self)
            self->setPrinting(false);
        throw;
    }
    if (!self)
        co_return;
    self->setPrinting(false);
    // The result is set by now, because the catch above throws again when either wait fails.
    // Success is only signalled here; the dialog closes by way of the bar's own printed signal.
    if (result->printed) {
        Q_EMIT self->printed();
        co_return;
    }
    // The report stays open so the cashier can try again once the printer is back.
    AppAlerts::showSnackBar(self, localized("print_error"), true);
}

// --- actions bar ---

ReportActionsBar::ReportActionsBar(SalesReportData data, bool showPreview, QWidget *parent)
    : QWidget(parent)
    , m_data(std::move(data)) {
    // The checkbox and the text beside it are two widgets acting as one control. The preview
    // button is added only when asked for, while cancel and print are always there.
    setObjectName(QStringLiteral("reportActions"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 0);

    auto *choice = new QHBoxLayout;
    m_box = new CustomCheckbox(false, this);
    m_box->setObjectName(QStringLiteral("byCategoryBox"));
    auto *choiceText = new QToolButton(this);
    choiceText->setObjectName(QStringLiteral("byCategoryText"));
    choiceText->setAutoRaise(true);
    choiceText->setText(localized("print_sales_by_category"));
    choiceText->setFont(AppTypography::body(600).withSize(14).font());
    choiceText->setCursor(Qt::PointingHandCursor);
    choice->addWidget(m_box);
    choice->addWidget(choiceText);
    choice->addStretch(1);
    column->addLayout(choice);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(localized("cancel"), this);
    cancel->setObjectName(QStringLiteral("reportCancel"));
    cancel->setFlat(true);
    cancel->setFont(AppTypography::button().withSize(14).font());
    cancel->setCursor(Qt::PointingHandCursor);
    cancel->setStyleSheet(
        QStringLiteral("QPushButton { color: #065986; border: none; padding: 0 12px; min-height: 40px; }"));
    buttons->addWidget(cancel);
    if (showPreview) {
        auto *preview = new QPushButton(AppIcons::icon(previewGlyph, QColor::fromRgba(PosDesign::primary), 18),
                                        QStringLiteral("Preview"), this);
        preview->setObjectName(QStringLiteral("reportPreview"));
        preview->setCursor(Qt::PointingHandCursor);
        preview->setFont(AppTypography::button().withSize(14).font());
        preview->setStyleSheet(QStringLiteral("QPushButton { color: #065986; background: white; border: 1px solid "
                                              "#065986; border-radius: 8px; padding: 0 14px; min-height: 38px; }"));
        buttons->addWidget(preview);
        connect(preview, &QPushButton::clicked, this, [this] {
            // Read at the press, so the preview shows the choice that was set then, even if it
            // changes before the timer fires.
            const bool byCategory = m_byCategory;
            // After the press has been drawn, and only while the report is still there.
            QTimer::singleShot(0, this, [this, byCategory] {
                Q_EMIT previewOpened(ReportPreviewDialog::show(this, m_data, byCategory));
            });
        });
    }
    // The button gets its own copy of the report data, which shares the documents with the bar's
    // copy.
    m_print = new ReportPrintButton(m_data, this);
    buttons->addWidget(m_print);
    column->addLayout(buttons);

    // The box and the text both go through setByCategory, which starts from the bar's own flag and
    // not from the look of the box.
    connect(m_box, &CustomCheckbox::tapped, this, [this] { setByCategory(!m_byCategory); });
    connect(choiceText, &QToolButton::clicked, this, [this] { setByCategory(!m_byCategory); });
    connect(cancel, &QPushButton::clicked, this, &ReportActionsBar::cancelled);
    connect(m_print, &ReportPrintButton::printed, this, &ReportActionsBar::printed);
}

// The one place that changes the choice. The flag, the box and the print button must agree,
// otherwise the paper would differ from what the cashier ticked.
void ReportActionsBar::setByCategory(bool byCategory) {
    m_byCategory = byCategory;
    m_box->setCheckedValue(byCategory);
    m_print->setByCategory(byCategory);
}

// --- the report ---

const char *paymentMethodKey(std::int64_t method) {
    // 2 is card and 3 is credit. Each other number, 0 and 1 included, falls back to cash, so an
    // unknown method still gets a label.
    return method == 2 ? "card" : method == 3 ? "credit" : "cash";
}

QString ReportDialog::reportDate(const QDateTime &moment) {
    // In Qt's date patterns AP makes hh count to twelve, so 15:30 is written as 03:30 with the
    // afternoon marker.
    return AppHelpers::formatDateTime(moment, QStringLiteral("yyyy-MM-dd hh:mm AP"));
}

QString ReportDialog::isolatedReportDate(const QDateTime &moment) {
    // A date holds digits and signs that right-to-left text around it could reorder. The isolation
    // keeps its parts in sequence.
    return AppHelpers::isolateLeftToRight(reportDate(moment));
}

QString ReportDialog::dateRangeLabel(const QDateTime &start, const QDateTime &end) {
    // Each date is isolated by itself and not the whole line, so the translated words between them
    // still follow the direction of their language.
    return localized("from") + QLatin1Char(' ') + isolatedReportDate(start) + QStringLiteral(" - ") + localized("to") +
           QLatin1Char(' ') + isolatedReportDate(end);
}

QString ReportDialog::priceGroupName(std::optional<std::int64_t> priceGroupId) const {
    // The fallback text is passed in for a document without a price group, so such documents still
    // get a card with a readable name.
    return SalesFigures::priceGroupName(priceGroupId, m_data.priceGroups, localized("no_price_group"));
}

// Builds the whole content once from the data, with no refresh later. Title, range and actions
// stay fixed, and only the sections between them scroll.
ReportDialog::ReportDialog(SalesReportData data, QWidget *parent)
    : QWidget(parent)
    , m_data(std::move(data)) {
    setObjectName(QStringLiteral("ReportDialog"));
    setFixedSize(panelSize, panelSize);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(label(localized("report"), AppTypography::dialogTitle().withSize(18), this));
    titleRow->addStretch(1);
    auto *close = new QToolButton(this);
    close->setObjectName(QStringLiteral("closeReport"));
    close->setAutoRaise(true);
    close->setIcon(AppIcons::icon(AppIcons::close, Qt::black, 22));
    close->setCursor(Qt::PointingHandCursor);
    titleRow->addWidget(close);
    column->addLayout(titleRow);

    QLabel *range = label(dateRangeLabel(m_data.start, m_data.end),
                          AppTypography::body(500).withSize(13).withColor(QColor::fromRgba(AppColors::grey)), this,
                          QStringLiteral("reportRange"));
    range->setWordWrap(true);
    // Room for three wrapped lines at most, so that a long translation cannot push the sections
    // and buttons out of the panel, whose size is fixed.
    range->setMaximumHeight(range->fontMetrics().lineSpacing() * 3);
    column->addWidget(range);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *sections = new QWidget;
    sections->setObjectName(QStringLiteral("reportSections"));
    auto *list = new QVBoxLayout(sections);
    list->setContentsMargins(0, 0, 8, 0);
    list->setSpacing(8);
    // Decided once and used twice: it picks the layout of the sections and, further down, whether
    // the bar offers a preview.
    const bool byPriceGroup = m_data.hasAnyPriceGroup();
    if (byPriceGroup)
        buildPriceGroupSections(list);
    else
        buildPaymentMethodSections(list);
    buildFinalTotals(list);
    // Takes up the height left over, so a short report stays at the top and its cards are not
    // pulled apart.
    list->addStretch(1);
    scroll->setWidget(sections);
    column->addWidget(scroll, 1);

    // The preview is offered only for the payment method layout; a report by price group can be
    // printed but not previewed from here.
    m_actions = new ReportActionsBar(m_data, !byPriceGroup, this);
    column->addWidget(m_actions);

    // Three ways lead to the same signal: the cross, cancel and a finished print. The panel does
    // not close itself, as the dialog around it belongs to show().
    connect(close, &QToolButton::clicked, this, &ReportDialog::closeRequested);
    connect(m_actions, &ReportActionsBar::cancelled, this, &ReportDialog::closeRequested);
    connect(m_actions, &ReportActionsBar::printed, this, &ReportDialog::closeRequested);
}

// Adds one card for each price group, the invoices first and then the refunds. Each card holds the
// group's name, its number of documents, its total and the split into cash, card and credit. A
// list without documents adds no heading either.
void ReportDialog::buildPriceGroupSections(QVBoxLayout *list) {
    // The widget on which the layout was installed. It is there only because the constructor
    // creates the layout with its widget, so a layout without one must not be passed in.
    QWidget *owner = list->parentWidget();
    const auto section = [&](const auto &documents, const char *headingKey, const char *countKey) {
        if (documents.empty())
            return;
        list->addWidget(sectionHeader(localized(headingKey), owner));
        for (const PriceGroupDocuments &group : SalesFigures::groupByPriceGroup(documents)) {
            QWidget *box = card(owner, QStringLiteral("priceGroupCard"));
            auto *inside = new QVBoxLayout(box);
            inside->addLayout(cardHead(box, priceGroupName(group.priceGroupId),
                                       countLine(countKey, std::int64_t(group.documents.size())), group.total));
            inside->addLayout(paymentColumns(box, group.breakdown()));
            list->addWidget(box);
        }
    };
    section(m_data.invoices(), "invoices", "invoices_count");
    section(m_data.refunds(), "tab_refunds", "refunds_count");
}

// Adds one card for each payment method the summary chooses to show, then a darker card with the
// total of the section. It is used when no document has a price group. Without a method to show,
// the heading and the total card are left out as well.
void ReportDialog::buildPaymentMethodSections(QVBoxLayout *list) {
    QWidget *owner = list->parentWidget();
    const auto section = [&](const PaymentMethodSummary &summary, const char *headingKey, const char *countKey) {
        const std::vector<PaymentMethodLine> methods = summary.shownMethods();
        if (methods.empty())
            return;
        // Taken from the summary and not added up from the cards, whose counts belong to single
        // methods.
        const std::int64_t count = summary.count();
        list->addWidget(sectionHeader(localized(headingKey), owner));
        for (const PaymentMethodLine &method : methods) {
            QWidget *box = card(owner, QStringLiteral("methodCard"));
            auto *inside = new QVBoxLayout(box);
            inside->addLayout(cardHead(box, localized(paymentMethodKey(method.method)),
                                       countLine(countKey, method.count), method.total));
            list->addWidget(box);
        }
        QWidget *box = card(owner, QStringLiteral("methodSummaryCard"), 0xFFEEF4F8);
        auto *inside = new QVBoxLayout(box);
        // The total is the sum of the three method totals: 50 in cash, 30 by card and 0 on credit
        // give 80.
        inside->addLayout(cardHead(box, localized("total"), countLine(countKey, count),
                                   summary.cashTotal + summary.cardTotal + summary.creditTotal));
        list->addWidget(box);
    };
    section(SalesFigures::paymentMethodSummary(m_data.invoices()), "invoices", "invoices_count");
    section(SalesFigures::paymentMethodSummary(m_data.refunds()), "tab_refunds", "refunds_count");
}

// Closes both layouts with one card in which invoices and refunds are set against each other. If
// only one of the lists has documents the card is still shown. With both empty it is left out, and
// no sections are shown.
void ReportDialog::buildFinalTotals(QVBoxLayout *list) {
    if (m_data.invoices().empty() && m_data.refunds().empty())
        return;
    QWidget *owner = list->parentWidget();
    list->addWidget(sectionHeader(localized("final_totals"), owner));
    // The large total and the three columns come from this one breakdown, so they cannot disagree.
    const PaymentBreakdown net = SalesFigures::netBreakdown(m_data.invoices(), m_data.refunds());
    QWidget *box = card(owner, QStringLiteral("finalTotals"), 0xFFEEF4F8);
    auto *inside = new QVBoxLayout(box);
    auto *totalRow = new QHBoxLayout;
    totalRow->addWidget(label(localized("total"), AppTypography::body(700), box));
    totalRow->addStretch(1);
    totalRow->addWidget(label(amount(net.total()),
                              AppTypography::body(800).withColor(QColor::fromRgba(PosDesign::primary)), box,
                              QStringLiteral("netTotal")));
    inside->addLayout(totalRow);
    inside->addLayout(paymentColumns(box, net));
    list->addWidget(box);
}

// Returns as soon as the dialog is open and does not wait for it to close. The report asks to be
// closed through its signal, which is connected before the dialog opens.
QDialog *ReportDialog::show(QWidget *context, SalesReportData data) {
    auto *report = new ReportDialog(std::move(data));
    AppDialog::Options options;
    // The panel has a fixed width, so the dialog must be at least that wide; 32 is added on top of
    // it.
    options.width = panelSize + 32;
    auto *dialog = new AppDialog(context, report, options);
    connect(report, &ReportDialog::closeRequested, dialog, &QDialog::accept);
    dialog->open();
    return dialog;
}

// --- gathering ---

QCoro::Task<void> openSalesReport(QWidget *context, ProviderContainer &container, std::optional<QDateTime> start,
                                  std::optional<QDateTime> end) {
    // The page may be left while the documents are read, so what follows the wait uses this guard
    // and not `context`.
    QPointer<QWidget> page(context);
    // Both ends are needed. With one missing the cashier gets a message and nothing is read.
    if (!start || !end) {
        AppAlerts::showSnackBar(context, localized("please_select_date_range"));
        co_return;
    }
    auto *spinner = new CircularProgress(QColor::fromRgba(PosDesign::primary), 4);
    spinner->setObjectName(QStringLiteral("reportProgress"));
    spinner->setFixedSize(48, 48);
    AppDialog::Options options;
    // A tap beside the spinner must not close it, since the reading goes on regardless.
    options.dismissOnBarrier = false;
    // Guarded because the dialog may be gone before the reading ends, for instance together with
    // its page.
    QPointer<QDialog> progress = new AppDialog(context, spinner, options);
    progress->open();

    std::optional<SalesReportDocuments> gathered;
    try {
        auto gathering = SalesReportGathering::gather(*start, *end);
        gathered = co_await std::move(gathering);
    } catch (const std::exception &e) {
        // The failure is only logged at this point. `gathered` stays empty, and that is what leads
        // to the message further down, after the progress dialog has closed.
        qWarning().noquote() << "The sales report's documents could not be read:" << e.what();
    }
    // Closed before the outcome is looked at, so that success, failure and a page that has gone
    // all leave no spinner behind.
    if (progress)
        progress->accept();
    if (!gathered) {
        if (page)
            AppAlerts::showSnackBar(page, localized("error_loading_report"));
        co_return;
    }
    if (!page)
        co_return;
    // The toast of an unreadable date replaces the one before: the last one is what would stay.
    if (!gathered->unreadableInvoiceDates.empty())
        AppAlerts::showSnackBar(page, QStringLiteral("Error : ") + gathered->unreadableInvoiceDates.back());
    SalesReportData data;
    // Asks for a main notifier that is already there and accepts that there may be none. The price
    // groups then stay empty, and the report is still shown.
    if (const MainNotifier *main = container.existing(mainProvider))
        data.priceGroups = main->state().priceGroups.copy();
    data.start = *start;
    data.end = *end;
    // A long range holds many documents: they are freed away from the screens when the report goes.
    data.documents = std::shared_ptr<const SalesReportDocuments>(
        new SalesReportDocuments(std::move(*gathered)), [](const SalesReportDocuments *documents) {
            // The deleter runs when the last share is dropped, be it by the dialog, its bar and
            // button or a print still copying. It only queues the delete, so the thread that lets
            // go does not wait for it.
            QThreadPool::globalInstance()->start([documents] { delete documents; });
        });
    // After the progress dialog's closing has been drawn.
    QTimer::singleShot(0, page, [page, data = std::move(data)]() mutable {
        // A page that still exists may have been switched away from during the reading. The report
        // is then dropped, so it does not open over another screen.
        if (page && page->isVisible())
            ReportDialog::show(page, std::move(data));
    });
}

} // namespace tallyra
