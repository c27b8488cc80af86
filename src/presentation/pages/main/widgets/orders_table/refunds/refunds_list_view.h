#pragma once

#include "models/data/refund.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

namespace tallyra {

class DocumentTable;
class DocumentTableFooter;
class ProviderContainer;
class UploadRefusalsNotifier;
class RefundsListNotifier;
class SyncFilterDropdown;

// The refunds tab: the title bar with the sync filter, the table of refunds (a tap opens one in the order detail
// view of the invoices tab) with their menu (edit in the sale screen, print, delete) and the footer with their
// count and sum. It reads nothing by itself: the rail's refunds item reads the first page.
class RefundsListView : public QWidget {
    Q_OBJECT
public:
    explicit RefundsListView(ProviderContainer &container, QWidget *parent = nullptr);

    DocumentTable *table() const { return m_table; }
    DocumentTableFooter *footer() const { return m_footer; }

Q_SIGNALS:
    void dialogOpened(QWidget *dialog);

private:
    void render();
    void openActions(int row, QPoint at);
    void startEdit(const Refund &refund);
    static QCoro::Task<void> edit(QPointer<RefundsListView> self, Refund refund);
    void print(const Refund &refund);
    void askDelete(const Refund &refund);
    // The refusal of the delete while the cart works on an edit of the refund; empty when it does not.
    QString heldByTheCart(const Refund &refund) const;

    ProviderContainer &m_container;
    RefundsListNotifier &m_list;
    UploadRefusalsNotifier &m_refusals;
    SyncFilterDropdown *m_filter;
    DocumentTable *m_table;
    DocumentTableFooter *m_footer;
};

} // namespace tallyra
