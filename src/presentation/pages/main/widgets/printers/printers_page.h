#pragma once

#include "models/data/printer.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <optional>

class QDialog;
class QVBoxLayout;

namespace tallyra {

class CategoryPrinterView;
struct CopyInvoiceChoices;
class LoginButton;
class PaymentTerminalSettingsCard;
class PrinterTable;
class PrintersNotifier;
class ProviderContainer;

// The printers tab of the main screen: the register's receipt and kitchen printers with their status and default
// pills and row actions, adding a printer (found or typed), the copy-invoice and amount settings, the payment
// terminal card and, in place of all that, the view that links main categories to kitchen printers. It renders
// PrintersNotifier's state and forwards input to it.
class PrintersPage : public QWidget {
    Q_OBJECT
public:
    explicit PrintersPage(ProviderContainer &container, QWidget *parent = nullptr);
    ~PrintersPage() override;

    PrintersNotifier &notifier() const { return *m_notifier; }
    // Null while the other view shows.
    PrinterTable *table() const { return m_table; }
    PaymentTerminalSettingsCard *terminalCard() const { return m_card; }
    CategoryPrinterView *linkingView() const { return m_linking; }
    LoginButton *linkButton() const { return m_linkButton; }
    LoginButton *addButton() const { return m_addButton; }
    LoginButton *settingsButton() const { return m_settingsButton; }

private:
    static QCoro::Task<void> reload(QPointer<PrintersPage> page);
    static QCoro::Task<void> toggle(QPointer<PrintersPage> page, Printer printer, bool status,
                                    QPointer<QDialog> dialog);
    static QCoro::Task<void> printTest(QPointer<PrintersPage> page, Printer printer);
    static QCoro::Task<void> deletePrinter(QPointer<PrintersPage> page, std::int64_t id);
    // A choice (a link or an unlink) that could not be stored is told, and the linking view shows what the store
    // holds, read again.
    static QCoro::Task<void> linkPrinter(QPointer<PrintersPage> page, std::int64_t category,
                                         std::optional<std::int64_t> printer);
    static QCoro::Task<void> addCustomPrinter(QPointer<PrintersPage> page, QString name, QString address,
                                              QPointer<QDialog> dialog);
    static QCoro::Task<void> saveCopySettings(QPointer<PrintersPage> page, CopyInvoiceChoices choices,
                                              QPointer<QDialog> dialog);
    void render();
    void showView(bool linking);
    QWidget *buildListView();
    void confirmToggle(const Printer &printer, bool status);
    void showAddChoice();
    void showPrintPage();
    void showManualForm();
    void showCopySettings();
    void reloadLater();

    ProviderContainer &m_container;
    PrintersNotifier *m_notifier;
    QVBoxLayout *m_body = nullptr;
    QWidget *m_view = nullptr;
    bool m_showingLinking = false;
    PrinterTable *m_table = nullptr;
    PaymentTerminalSettingsCard *m_card = nullptr;
    CategoryPrinterView *m_linking = nullptr;
    LoginButton *m_linkButton = nullptr;
    LoginButton *m_addButton = nullptr;
    LoginButton *m_settingsButton = nullptr;
};

} // namespace tallyra
