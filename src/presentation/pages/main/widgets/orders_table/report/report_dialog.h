#pragma once

#include "core/services/sales_report_gathering.h"
#include "models/data/price_group.h"

#include <QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QDialog;
class QLabel;
class QVBoxLayout;

namespace tallyra {

class CircularProgress;
class CustomCheckbox;
class ProviderContainer;

// What a sales report shows: the documents of its range (shared, never changed), the price lists that name its
// groups, and the range.
struct SalesReportData {
    std::shared_ptr<const SalesReportDocuments> documents;
    std::vector<PriceGroup> priceGroups;
    QDateTime start;
    QDateTime end;

    const std::vector<ReportDocument> &invoices() const { return documents->invoices; }
    const std::vector<ReportDocument> &refunds() const { return documents->refunds; }
    // Price-list mode: any invoice or refund names a price list.
    bool hasAnyPriceGroup() const;
};

// The translation key of payment method 1, 2 or 3: "cash", "card" or "credit".
const char *paymentMethodKey(std::int64_t method);

// The print button of the report: idle an icon and "print"; while a print runs disabled with a white ring. A
// print that reached the printer closes the report; one that did not keeps it open and says "print_error".
class ReportPrintButton : public QPushButton {
    Q_OBJECT
public:
    ReportPrintButton(SalesReportData data, QWidget *parent = nullptr);

    void setByCategory(bool byCategory) { m_byCategory = byCategory; }
    bool isPrinting() const { return m_printing; }

Q_SIGNALS:
    void printed();

private:
    static QCoro::Task<void> print(QPointer<ReportPrintButton> self);
    void setPrinting(bool printing);

    SalesReportData m_data;
    bool m_byCategory = false;
    bool m_printing = false;
    CircularProgress *m_ring = nullptr;
};

// The foot of the report: the sales-by-category choice, "cancel", "Preview" (payment-method mode only) and the
// print button.
class ReportActionsBar : public QWidget {
    Q_OBJECT
public:
    ReportActionsBar(SalesReportData data, bool showPreview, QWidget *parent = nullptr);

    bool byCategory() const { return m_byCategory; }
    void setByCategory(bool byCategory);

Q_SIGNALS:
    void cancelled();
    void printed();
    void previewOpened(QWidget *preview);

private:
    SalesReportData m_data;
    bool m_byCategory = false;
    CustomCheckbox *m_box;
    ReportPrintButton *m_print;
};

// The on-screen sales report of a range: by price list when any document names one, else by payment method;
// the refunds taken from the sales; the net cash, card and credit. It computes from the documents it is given
// (SalesFigures) and reads nothing else.
class ReportDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelSize = 600;

    explicit ReportDialog(SalesReportData data, QWidget *parent = nullptr);

    // The range line: "from <start> - to <end>", "yyyy-MM-dd hh:mm AM".
    static QString dateRangeLabel(const QDateTime &start, const QDateTime &end);
    static QString reportDate(const QDateTime &moment);
    // The same, isolated so that it keeps its left-to-right order inside an Arabic line.
    static QString isolatedReportDate(const QDateTime &moment);
    // The price list's name for the report: "no_price_group" without one.
    QString priceGroupName(std::optional<std::int64_t> priceGroupId) const;
    ReportActionsBar *actionsBar() const { return m_actions; }
    const SalesReportData &data() const { return m_data; }

    // Opens the report in a dialog over `context`.
    static QDialog *show(QWidget *context, SalesReportData data);

Q_SIGNALS:
    void closeRequested();

private:
    void buildPriceGroupSections(QVBoxLayout *list);
    void buildPaymentMethodSections(QVBoxLayout *list);
    void buildFinalTotals(QVBoxLayout *list);

    SalesReportData m_data;
    ReportActionsBar *m_actions;
};

// The invoices page's report button: gathers the completed documents of the range behind a progress dialog and
// opens the report over `context` (while it is shown). The price lists are the main screen's, when it exists.
QCoro::Task<void> openSalesReport(QWidget *context, ProviderContainer &container, std::optional<QDateTime> start,
                                  std::optional<QDateTime> end);

} // namespace tallyra
