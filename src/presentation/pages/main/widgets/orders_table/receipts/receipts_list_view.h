#pragma once

#include "models/data/receipt.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace tallyra {

class DocumentTable;
class DocumentTableFooter;
class ProviderContainer;
class UploadRefusalsNotifier;
class ReceiptsListNotifier;
class SyncFilterDropdown;

// The payment receipts tab: the title bar with "add_new" and the sync filter, the table of receipts with their
// menu (edit, print, delete) and the footer with their count and sum.
class ReceiptsListView : public QWidget {
    Q_OBJECT
public:
    // Makes the voucher's print preview page (with its own print button) for the row menu's "print_button"; the
    // wiring sets it.
    using PreviewPage = std::function<QWidget *(const Receipt &receipt, QWidget *parent)>;
    static void setPreviewPage(PreviewPage page);

    explicit ReceiptsListView(ProviderContainer &container, QWidget *parent = nullptr);

    DocumentTable *table() const { return m_table; }
    DocumentTableFooter *footer() const { return m_footer; }

Q_SIGNALS:
    // A dialog of this view was opened (the add-receipt dialog, a confirmation, a preview).
    void dialogOpened(QWidget *dialog);

private:
    void render();
    void openActions(int row, QPoint at);
    void openAddDialog(const Receipt *receipt);
    void startEdit(const Receipt &receipt);
    static QCoro::Task<void> edit(QPointer<ReceiptsListView> self, Receipt receipt);
    void print(const Receipt &receipt);
    void askDelete(const Receipt &receipt);

    ProviderContainer &m_container;
    ReceiptsListNotifier &m_list;
    UploadRefusalsNotifier &m_refusals;
    SyncFilterDropdown *m_filter;
    DocumentTable *m_table;
    DocumentTableFooter *m_footer;
};

} // namespace tallyra
