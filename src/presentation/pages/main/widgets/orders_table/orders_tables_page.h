#pragma once

#include "models/data/invoice.h"
#include "presentation/pages/main/widgets/order_detail/order_detail_page.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <optional>

class QStackedLayout;

namespace tallyra {

class DocumentTable;
class DocumentTableFooter;
class FiscalYearDestinationSection;
class MainNotifier;
class NewOrdersNotifier;
class OrderTableNotifier;
class ProviderContainer;
class UploadRefusalsNotifier;
class StartEndDate;
class SyncFilterDropdown;
class TitleBarIconButton;

// The invoices tab: the title bar (sync filter, the report's date range, the sales report, the manual upload and
// pull), the destination fiscal year, the table of invoices with a menu per row (refund, edit, print, delete) and
// the footer with the count and sum of the rows loaded. While the main screen has an order selected, the order
// detail view stands in place of all of it. Opening it reads the first page and sets the range to today.
class OrdersTablesPage : public QWidget {
    Q_OBJECT
public:
    // The table area's height is the window's less this.
    static constexpr int tableHeightReserve = 180;

    explicit OrdersTablesPage(ProviderContainer &container, QWidget *parent = nullptr);

    DocumentTable *table() const { return m_table; }
    DocumentTableFooter *footer() const { return m_footer; }
    SyncFilterDropdown *syncFilter() const { return m_filter; }
    TitleBarIconButton *reportButton() const { return m_report; }
    TitleBarIconButton *uploadButton() const { return m_upload; }
    TitleBarIconButton *pullButton() const { return m_pull; }
    FiscalYearDestinationSection *fiscalYearSection() const { return m_fiscalYear; }
    // The detail view while an order is selected, else none.
    OrderDetailPage *detailPage() const { return m_detail; }
    bool isPulling() const { return m_isPulling; }

Q_SIGNALS:
    // A dialog of the page opened (tests, screenshots).
    void dialogOpened(QWidget *dialog);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void render();
    void showSelectedOrder();
    void openActions(int row, QPoint at);
    void startRefund(const Invoice &invoice);
    void startEdit(const Invoice &invoice);
    void print(const Invoice &invoice);
    void askDelete(const Invoice &invoice);
    // The refusal of the delete while a cart works on a refund or an edit of the invoice; empty when none does.
    QString heldByTheCart(const Invoice &invoice) const;
    // The delete's question, unless a stored refund names the invoice: then the refusal, before anything is asked.
    static QCoro::Task<void> confirmDelete(QPointer<OrdersTablesPage> self, Invoice invoice);
    static QCoro::Task<void> refund(QPointer<OrdersTablesPage> self, Invoice invoice);
    static QCoro::Task<void> edit(QPointer<OrdersTablesPage> self, Invoice invoice);
    static QCoro::Task<void> uploadPendingSales(QPointer<OrdersTablesPage> self);
    static QCoro::Task<void> pullServerData(QPointer<OrdersTablesPage> self);

    ProviderContainer &m_container;
    NewOrdersNotifier &m_list;
    UploadRefusalsNotifier &m_refusals;
    MainNotifier &m_main;
    OrderTableNotifier &m_range;
    bool m_isPulling = false;
    std::optional<std::int64_t> m_selectedSyncFilter;
    QStackedLayout *m_stack;
    QWidget *m_listPage;
    SyncFilterDropdown *m_filter;
    StartEndDate *m_dates;
    TitleBarIconButton *m_report;
    TitleBarIconButton *m_upload;
    TitleBarIconButton *m_pull;
    FiscalYearDestinationSection *m_fiscalYear;
    DocumentTable *m_table;
    DocumentTableFooter *m_footer;
    QPointer<OrderDetailPage> m_detail;
    std::optional<Invoice> m_detailSource;
};

} // namespace tallyra
