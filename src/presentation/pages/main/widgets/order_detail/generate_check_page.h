#pragma once

#include "core/services/kitchen_print_outcome.h"
#include "models/data/invoice.h"
#include "models/data/setting.h"
#include "presentation/pages/main/widgets/order_detail/print_preview_card.h"

#include <QCoroTask>
#include <QPointer>

#include <functional>
#include <optional>

class QDialog;
class QLabel;

namespace tallyra {

class LoginButton;

// The print preview of an invoice (or of a refund in invoice form): the ticket as the cashier knows it, with
// "print" and, while the kitchen split (`invoiceSplit` 1) is on, "print_kitchen". Openers place it in a dialog
// (open); it never closes itself. Its totals are the rows the cart showed for the sale (InvoiceTicket::totals, in
// the invoice's own tax mode): "total" before the discounts (with the tax when prices include it, net when it is
// added), the tax ("tax_included" or "tax"), "discount" of the lines and the invoice together, and "grand_total".
//
// "print" prints the customer's ticket (and its copy on the copy printer) and then, when the kitchen split is on
// and `afterSale` is set, the kitchen tickets (of an edit, only what it changed); only the checkout sets `afterSale`,
// so a preview opened from a list never prints the kitchen twice. "print_kitchen" prints the kitchen tickets. A ticket
// or copy that did not print shows "print_error: " with the reason, kitchen tickets that need attention what the
// kitchen print says. The buttons stay usable while a print runs.
class GenerateCheckPage : public PrintPreviewCard {
    Q_OBJECT
public:
    GenerateCheckPage(Invoice invoice, bool afterSale, QWidget *parent = nullptr);

    // The preview in the common alert dialog over `context`'s window; `onClosed` runs when the cashier closes it.
    static QDialog *open(QWidget *context, Invoice invoice, bool afterSale, std::function<void()> onClosed = {});
    // How the kitchen hears of a saved invoice printed from its preview.
    using KitchenOfSave = std::function<QCoro::Task<KitchenPrintOutcome>(Invoice saved)>;
    // The checkout's preview of a saved invoice; one saved over `replaced` (an edit) tells the kitchen only what
    // changed (PrintService::printKitchenOfSave). A table order's payment gives its own `kitchenOfSave`: the kitchen
    // may have heard of the order along the way.
    static QDialog *openAfterSave(QWidget *context, Invoice saved, std::optional<Invoice> replaced,
                                  KitchenOfSave kitchenOfSave = {});

    const Invoice &invoice() const { return m_invoice; }
    bool afterSale() const { return m_afterSale; }
    bool hasSettings() const { return m_settings.has_value(); }
    LoginButton *printButton() const { return m_print; }
    LoginButton *kitchenButton() const { return m_kitchen; }

Q_SIGNALS:
    // The settings were read; the kitchen button shows when the split is on.
    void settingsLoaded();
    // A print started by a button ended, whatever became of it.
    void printFinished();

private:
    static QCoro::Task<void> loadSettings(QPointer<GenerateCheckPage> page);
    static QCoro::Task<void> loadCustomer(QPointer<GenerateCheckPage> page, Invoice invoice);
    static QCoro::Task<void> print(QPointer<GenerateCheckPage> page, Invoice invoice, bool kitchenToo,
                                   std::optional<Invoice> replaced, KitchenOfSave kitchenOfSave);
    static QCoro::Task<void> printKitchen(QPointer<GenerateCheckPage> page, Invoice invoice);
    static void finish(QPointer<GenerateCheckPage> page, const QStringList &problems);
    bool splitOn() const;
    void buildRows();

    Invoice m_invoice;
    bool m_afterSale;
    std::optional<Invoice> m_replaced;
    KitchenOfSave m_kitchenOfSave;
    std::optional<Setting> m_settings;
    QLabel *m_customer = nullptr;
    LoginButton *m_print = nullptr;
    LoginButton *m_kitchen = nullptr;
};

} // namespace tallyra
