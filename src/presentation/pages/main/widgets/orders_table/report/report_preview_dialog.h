#pragma once

#include "core/services/sales_figures.h"
#include "presentation/pages/main/widgets/orders_table/report/report_dialog.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class QDialog;
class QTextBrowser;

namespace tallyra {

// The report laid out like its ticket, read only: the header lines, the invoices and refunds by payment method,
// the final totals, the net sold products and, when asked for, the sales by main category. The product figures
// are computed away from the screens and appear when ready.
class ReportPreviewDialog : public QWidget {
    Q_OBJECT
public:
    ReportPreviewDialog(SalesReportData data, bool byCategory, QWidget *parent = nullptr);

    // Opens the preview in a dialog over `context`.
    static QDialog *show(QWidget *context, SalesReportData data, bool byCategory);

    bool isReady() const { return m_figures.has_value(); }
    // The body as plain text, a line per row.
    QString bodyText() const;

Q_SIGNALS:
    void closeRequested();
    void ready();

private:
    static QCoro::Task<void> computeFigures(QPointer<ReportPreviewDialog> self);
    QString html() const;

    SalesReportData m_data;
    bool m_byCategory;
    std::optional<ProductSalesFigures> m_figures;
    QTextBrowser *m_body;
};

} // namespace tallyra
