/*
 * Builds the printers screen and turns its taps into calls on the notifier. State flows one way: a
 * tap starts a coroutine, the notifier writes and publishes, and its changed signal runs render(),
 * which picks the view and fills it. The coroutines are static and take QPointers to the page and
 * its dialog, since either can be destroyed while the store is working. Errors are caught here and
 * shown as toasts. Several dialogs leave the refresh to their closing callback, which reads the
 * lists again.
 */
#include "presentation/pages/main/widgets/printers/printers_page.h"

#include "core/storage/local_storage.h"
#include "core/storage/localization.h"
#include "core/utils/async.h"
#include "presentation/components/app_alerts.h"
#include "presentation/components/app_toast.h"
#include "presentation/components/login_button.h"
#include "presentation/components/pos_design.h"
#include "presentation/pages/main/widgets/printers/category_printer_view.h"
#include "presentation/pages/main/widgets/printers/change_dialog.h"
#include "presentation/pages/main/widgets/printers/copy_invoice_settings_dialog.h"
#include "presentation/pages/main/widgets/printers/payment_terminal_settings_card.h"
#include "presentation/pages/main/widgets/printers/print_page.h"
#include "presentation/pages/main/widgets/printers/printer_form_dialog.h"
#include "presentation/pages/main/widgets/printers/printer_table.h"
#include "presentation/pages/main/widgets/printers/printers_notifier.h"
#include "presentation/providers/service_providers.h"
#include "presentation/theme/app_colors.h"
#include "presentation/theme/app_layout.h"
#include "presentation/theme/screen_scaler.h"

#include <QBoxLayout>
#include <QDebug>
#include <QDialog>

namespace tallyra {

namespace {

// The white panel the screen's views stand in.
class Panel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *event) override { PosDesign::paintPanel(*this, *event); }
};

// `key` is looked up as a translation, while `name` becomes the object name and is not shown.
LoginButton *brandButton(const char *key, const QString &name, QWidget *parent) {
    const QColor brand = AppColors::color(AppColors::brand);
    auto *button = new LoginButton(localized(key), {brand, Qt::white, brand, LoginButton::defaultHeight}, parent);
    button->setObjectName(name);
    return button;
}

// An empty size, with a width or height of zero or less, is replaced by 1366 x 768 so that dialog
// widths are not worked out from nothing.
QSize windowOf(const QWidget *widget) {
    const QSize window = AppLayout::windowSize(widget);
    return window.isEmpty() ? QSize(1366, 768) : window;
}

} // namespace

PrintersPage::PrintersPage(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_notifier(&container.watch(printersProvider, this)) {
    setObjectName(QStringLiteral("PrintersPage"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 12, 12, 12);
    auto *panel = new Panel(this);
    panel->setObjectName(QStringLiteral("printersPanel"));
    outer->addWidget(panel);
    m_body = new QVBoxLayout(panel);
    m_body->setContentsMargins(16, 16, 16, 16);
    connect(m_notifier, &NotifierBase::changed, this, &PrintersPage::render);
    // m_body must exist by now, as showView() adds the view to it. render() then fills the view
    // from the state already held, and the read started last brings the stored lists through the
    // changed signal.
    showView(m_notifier->state().linkingMode);
    render();
    reloadLater();
}

PrintersPage::~PrintersPage() = default;

void PrintersPage::reloadLater() {
    spawn(reload(QPointer<PrintersPage>(this)), QStringLiteral("reading the printers"));
}

QCoro::Task<void> PrintersPage::reload(QPointer<PrintersPage> page) {
    try {
        // The page is used here without a check, so callers must pass a live one. After the await
        // it may be gone, which is why the catch block tests it before showing the toast.
        auto reading = page->m_notifier->getPrinters();
        co_await std::move(reading);
    } catch (const std::exception &e) {
        qWarning().noquote() << "Printers screen: the printers could not be read:" << e.what();
        if (page)
            AppToast::show(page, localized("printers_not_read"), ToastKind::error);
    }
}

void PrintersPage::showView(bool linking) {
    // The first call passes this test because m_view is still null, whatever the mode. Later calls
    // with the same mode keep the view, so render() can call this on each state change without
    // rebuilding.
    if (m_view && linking == m_showingLinking)
        return;
    if (m_view) {
        // The terminal card goes with the list view, and comes back new with its stored values.
        m_view->hide();
        // The switch can be set off by a signal from a button inside this very view, so deleting
        // it at once would destroy the sender while it is still emitting. Hiding it first keeps it
        // from showing beside the new view until the event loop removes it.
        m_view->deleteLater();
        // These point into the view that is going away. Clearing them keeps render() and the
        // public accessors off deleted widgets.
        m_table = nullptr;
        m_card = nullptr;
        m_linking = nullptr;
        m_linkButton = m_addButton = m_settingsButton = nullptr;
    }
    m_showingLinking = linking;
    if (linking) {
        m_linking = new CategoryPrinterView(this);
        connect(m_linking, &CategoryPrinterView::backRequested, this, [this] { m_notifier->setLinkingMode(false); });
        connect(m_linking, &CategoryPrinterView::printerChosen, this,
                [this](std::int64_t category, std::optional<std::int64_t> printer) {
                    // Passing the page as a QPointer lets the coroutine outlive it.
                    spawn(linkPrinter(QPointer<PrintersPage>(this), category, printer),
                          QStringLiteral("linking a kitchen printer"));
                });
        m_view = m_linking;
    } else {
        m_view = buildListView();
    }
    // The new view is still empty here; render() fills it after showView() returns.
    m_body->addWidget(m_view);
}

// Builds the list view and sets the member pointers to its parts. They are all children of `view`,
// so they are destroyed with it and showView() has to clear the pointers. The three buttons share
// the width equally, and the table takes the height left over.
QWidget *PrintersPage::buildListView() {
    auto *view = new QWidget(this);
    view->setObjectName(QStringLiteral("printersListView"));
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_linkButton = brandButton("link_printer_sections", QStringLiteral("linkPrinterSections"), view);
    m_addButton = brandButton("add_printer", QStringLiteral("addPrinter"), view);
    m_settingsButton = brandButton("other_settings", QStringLiteral("otherSettings"), view);
    for (LoginButton *button : {m_linkButton, m_addButton, m_settingsButton})
        buttons->addWidget(button, 1);
    column->addLayout(buttons);
    m_card = new PaymentTerminalSettingsCard(m_container.read(localStorageProvider), view);
    column->addWidget(m_card);
    m_table = new PrinterTable(view);
    column->addWidget(m_table, 1);

    // This changes the state alone. The changed signal then leads through render() to showView(),
    // which replaces the view this button is in.
    connect(m_linkButton, &LoginButton::tapped, this, [this] { m_notifier->setLinkingMode(true); });
    connect(m_addButton, &LoginButton::tapped, this, &PrintersPage::showAddChoice);
    connect(m_settingsButton, &LoginButton::tapped, this, &PrintersPage::showCopySettings);
    // The flag tells confirmToggle() which pill was tapped: true for the status, false for the
    // default.
    connect(m_table, &PrinterTable::statusTapped, this,
            [this](const Printer &printer) { confirmToggle(printer, true); });
    connect(m_table, &PrinterTable::defaultTapped, this,
            [this](const Printer &printer) { confirmToggle(printer, false); });
    connect(m_table, &PrinterTable::testRequested, this, [this](const Printer &printer) {
        spawn(printTest(QPointer<PrintersPage>(this), printer), QStringLiteral("printing a test ticket"));
    });
    connect(m_table, &PrinterTable::deleteRequested, this, [this](const Printer &printer) {
        spawn(deletePrinter(QPointer<PrintersPage>(this), printer.id.value_or(0)),
              QStringLiteral("deleting a printer"));
    });
    return view;
}

void PrintersPage::render() {
    const PrintersState &state = m_notifier->state();
    // Has to come first, since it decides which of the two pointers below is set. In linking mode
    // m_table is null and m_linking is filled; in list mode it is the other way round.
    showView(state.linkingMode);
    if (m_table)
        m_table->setPrinters(state.printers);
    if (m_linking)
        m_linking->setContent(state.mainCategories, state.printers);
}

void PrintersPage::confirmToggle(const Printer &printer, bool status) {
    // The callbacks run after this method has returned, so they hold the page as a QPointer and
    // the printer as a copy. The caller's reference need not last until the user confirms.
    QPointer<PrintersPage> self(this);
    ChangeDialog::open(
        this, localized(status ? "confirm_change_printer_status" : "confirm_set_default_printer"),
        [self, printer, status](QPointer<QDialog> dialog) { return toggle(self, printer, status, dialog); },
        // Cancelled or not, the list is read again.
        [self] {
            if (self)
                self->reloadLater();
        });
}

QCoro::Task<void> PrintersPage::toggle(QPointer<PrintersPage> page, Printer printer, bool status,
                                       QPointer<QDialog> dialog) {
    // With the page gone there is no notifier to write through, so the dialog is closed and
    // nothing is stored.
    if (!page) {
        if (dialog)
            dialog->accept();
        co_return;
    }
    QString failure;
    try {
        auto writing = status ? page->m_notifier->toggleStatus(printer) : page->m_notifier->toggleDefault(printer);
        co_await std::move(writing);
    } catch (const std::exception &e) {
        qWarning().noquote() << "Printers screen: the printer could not be saved:" << e.what();
        // Kept for after the catch block, where the toast is shown if the page still exists. An
        // empty text means the write went through.
        failure = localized("printer_not_saved");
    }
    if (page && !failure.isEmpty())
        AppToast::show(page, failure, ToastKind::error);
    // The dialog closes after a failure too. It is checked apart from the page because either can
    // go first.
    if (dialog)
        dialog->accept();
}

// There is no try block because a failed print comes back as a result with `printed` false. A
// successful one shows no message.
QCoro::Task<void> PrintersPage::printTest(QPointer<PrintersPage> page, Printer printer) {
    auto printing = page->m_notifier->printTest(std::move(printer));
    const PrintResult result = co_await std::move(printing);
    if (page && !result.printed)
        AppToast::show(page, localized("print_error"), ToastKind::error);
}

QCoro::Task<void> PrintersPage::deletePrinter(QPointer<PrintersPage> page, std::int64_t id) {
    // Three outcomes are told apart below. An exception leaves a text in `failure`; no exception
    // but false means the printer is still linked to a category; true needs no message, since the
    // notifier has already read the list again.
    bool deleted = false;
    QString failure;
    try {
        auto deleting = page->m_notifier->deletePrinter(id);
        deleted = co_await std::move(deleting);
    } catch (const std::exception &e) {
        qWarning().noquote() << "Printers screen: the printer could not be deleted:" << e.what();
        failure = localized("printer_not_deleted");
    }
    if (!page)
        co_return;
    if (!failure.isEmpty())
        AppToast::show(page, failure, ToastKind::error);
    else if (!deleted)
        AppAlerts::showSnackBar(page, localized("cannot_delete_printer_linked"));
}

QCoro::Task<void> PrintersPage::linkPrinter(QPointer<PrintersPage> page, std::int64_t category,
                                            std::optional<std::int64_t> printer) {
    QString failure;
    try {
        auto linking = page->m_notifier->linkPrinter(category, printer);
        co_await std::move(linking);
        // Success ends here, so everything after the try block handles a failed link. The notifier
        // has by then started its own reload.
        co_return;
    } catch (const std::exception &e) {
        // The text is copied because the exception object does not outlive the catch block.
        failure = QString::fromUtf8(e.what());
    }
    // Logged before the page is checked, so the failure is recorded even when the screen has been
    // closed.
    qWarning().noquote() << "The kitchen printer of category" << category << "was not stored:" << failure;
    if (!page)
        co_return;
    // The chooser still shows the pick that was not stored. It goes back to the state at once, and to the store's
    // link once read again: the state may be older than the store (a link stored since on another screen).
    page->render();
    page->reloadLater();
    // Worded for a link and an unlink alike.
    AppToast::show(page, localized("kitchen_printer_choice_not_saved"), ToastKind::error);
}

void PrintersPage::showAddChoice() {
    const QSize window = windowOf(this);
    const bool compact = AppLayout::isCompactPosScreen(window);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("addPrinterChoice"));
    content->setFixedWidth(int(AppLayout::printerChoiceDialogWidth(window)));
    // On a compact window the two buttons stand one above the other, 12 apart; otherwise they
    // stand side by side with a scaled gap of 24.
    auto *layout = new QBoxLayout(compact ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(compact ? 12 : int(ScreenScaler::instance().w(24)));
    LoginButton *search = brandButton("search", QStringLiteral("searchPrinters"), content);
    LoginButton *manual = brandButton("add_manually", QStringLiteral("addManually"), content);
    layout->addWidget(search, 1);
    layout->addWidget(manual, 1);
    QDialog *dialog = AppAlerts::showAlertDialog(content, this);
    QPointer<PrintersPage> self(this);
    // Closes the choice before opening the next dialog, so the two do not stack. The connections
    // below copy it by value because this method has returned by the time of a tap. They use the
    // dialog as their context, so they end with it and the plain pointer stays valid.
    const auto then = [dialog, self](void (PrintersPage::*next)()) {
        dialog->accept();
        if (self)
            (self->*next)();
    };
    connect(search, &LoginButton::tapped, dialog, [then] { then(&PrintersPage::showPrintPage); });
    connect(manual, &LoginButton::tapped, dialog, [then] { then(&PrintersPage::showManualForm); });
}

void PrintersPage::showPrintPage() {
    QPointer<PrintersPage> self(this);
    // PrintPage reports nothing back here. Whatever was stored while it was open reaches the table
    // through the read on closing.
    AppAlerts::showAlertDialog(new PrintPage, this, [self] {
        if (self)
            self->reloadLater();
    });
}

void PrintersPage::showManualForm() {
    QPointer<PrintersPage> self(this);
    auto *form = new PrinterFormDialog(windowOf(this));
    QDialog *dialog = AppAlerts::showAlertDialog(
        form, this,
        [self] {
            if (self)
                self->reloadLater();
        },
        /*scrollable=*/true);
    // The user can close the form while the printer is being stored, so the coroutine gets a
    // guarded pointer to the dialog instead of a plain one.
    QPointer<QDialog> guard(dialog);
    connect(form, &PrinterFormDialog::submitted, dialog, [self, guard](const QString &name, const QString &address) {
        // The signal's strings are references; the coroutine takes them by value and so keeps its
        // own copies across the await.
        spawn(addCustomPrinter(self, name, address, guard), QStringLiteral("adding a printer"));
    });
}

QCoro::Task<void> PrintersPage::addCustomPrinter(QPointer<PrintersPage> page, QString name, QString address,
                                                 QPointer<QDialog> dialog) {
    if (!page)
        co_return;
    QString failure;
    try {
        auto storing = page->m_notifier->addCustomPrinter(std::move(name), std::move(address));
        co_await std::move(storing);
    } catch (const std::exception &e) {
        qWarning().noquote() << "Printers screen: the printer could not be saved:" << e.what();
        failure = localized("printer_not_saved");
    }
    if (!failure.isEmpty()) {
        // The form stays open with what was typed.
        if (page)
            AppToast::show(page, failure, ToastKind::error);
        co_return;
    }
    // Reached on success alone. Closing the dialog runs the callback from showManualForm(), which
    // reads the list with the new printer in it.
    if (dialog)
        dialog->accept();
}

void PrintersPage::showCopySettings() {
    const PrintersState &state = m_notifier->state();
    auto *content = new CopyInvoiceSettingsDialog(state.copy, state.printers);
    // The closing callback is left empty, unlike in the other dialogs: a successful save puts the
    // choices into the state itself, and a cancelled one changes nothing.
    QDialog *dialog = AppAlerts::showAlertDialog(content, this, {}, /*scrollable=*/true);
    QPointer<PrintersPage> self(this);
    QPointer<QDialog> guard(dialog);
    connect(content, &CopyInvoiceSettingsDialog::saveRequested, dialog,
            [self, guard](const CopyInvoiceChoices &choices) {
                spawn(saveCopySettings(self, choices, guard), QStringLiteral("saving the copy settings"));
            });
}

QCoro::Task<void> PrintersPage::saveCopySettings(QPointer<PrintersPage> page, CopyInvoiceChoices choices,
                                                 QPointer<QDialog> dialog) {
    if (!page)
        co_return;
    // No try block is needed for a failing store, because saveDeviceSettings() turns its
    // exceptions into an outcome with an error text.
    auto saving = page->m_notifier->saveCopySettings(std::move(choices));
    const DeviceSettingsSave outcome = co_await std::move(saving);
    if (!page)
        co_return;
    if (!outcome.saved) {
        // Returning without closing the dialog leaves the user's choices on screen for another
        // try.
        AppToast::show(page, outcome.error, ToastKind::error);
        co_return;
    }
    AppAlerts::showSnackBar(page, localized("saved"));
    if (dialog)
        dialog->accept();
}

} // namespace tallyra
