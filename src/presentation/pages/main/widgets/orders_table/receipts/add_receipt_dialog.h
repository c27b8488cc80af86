#pragma once

#include "models/data/customer.h"
#include "models/data/payment_method.h"
#include "models/data/receipt.h"
#include "models/data/visa_type.h"

#include <QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class QAction;
class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QListWidget;
class QToolButton;

namespace tallyra {

class LoginButton;
class OutlinedBorderTextField;
class ProviderContainer;

// Records a payment receipt from a customer, or changes one not uploaded yet (edit mode: given a receipt). The
// customer comes from the main screen's customers (never the walk-in customer 1), the payment method from the
// active ones except credit, a card type only for a card payment. The form is checked when "save" is pressed.
class AddReceiptDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 520;

    AddReceiptDialog(ProviderContainer &container, std::optional<Receipt> receipt, QWidget *parent = nullptr);

    // Opens the dialog over `context`.
    static QDialog *show(QWidget *context, ProviderContainer &container, std::optional<Receipt> receipt);
    // Takes `message` off the save of every open dialog that shows it.
    static void dismissEverywhere(const QString &message);

    bool isEditMode() const { return m_receipt.has_value(); }
    bool isReady() const { return m_ready; }
    // The customers the list offers for the search text now.
    std::vector<Customer> filteredCustomers() const;
    std::optional<Customer> selectedCustomer() const { return m_customer; }
    std::optional<PaymentMethod> selectedPaymentMethod() const;
    std::optional<VisaType> selectedVisaType() const;
    QDate date() const { return m_date.date(); }

Q_SIGNALS:
    void closeRequested();
    void saved();
    // Both stores were read and the choices filled.
    void initialized();
    void datePickerOpened(QWidget *dialog);

private:
    static QCoro::Task<void> initialize(QPointer<AddReceiptDialog> self);
    static QCoro::Task<void> save(QPointer<AddReceiptDialog> self);
    void populateFromReceipt();
    void onCustomerTyped(const QString &text);
    void pickCustomer(const Customer &customer);
    void clearCustomer();
    void refreshCustomerList();
    void onPaymentMethodChosen(int index);
    void refreshVisaChoices();
    void openDatePicker();
    void showDate();
    // The amount check of the form: the message under the field, empty when it passes.
    bool checkAmount();
    void setSaving(bool saving);
    // Why the save wrote nothing, shown on the dialog over its buttons (a toast would go under the dialog and outlive
    // it); empty hides it.
    void sayAtSave(const QString &text);

    ProviderContainer &m_container;
    std::optional<Receipt> m_receipt;
    std::optional<Customer> m_customer;
    QDateTime m_date;
    std::vector<PaymentMethod> m_methods;
    std::vector<VisaType> m_visas;
    QString m_customerSearch;
    bool m_ready = false;
    bool m_saving = false;
    // The payment methods could be read: without them nothing can be saved.
    bool m_methodsRead = true;

    QLineEdit *m_customerField;
    QAction *m_clearCustomer;
    OutlinedBorderTextField *m_amount;
    QLabel *m_amountMessage;
    QWidget *m_customerBox;
    QListWidget *m_customerList;
    QLabel *m_noResults;
    QToolButton *m_dateField;
    QComboBox *m_methodChoice;
    QLabel *m_methodsMessage;
    QWidget *m_visaColumn;
    QComboBox *m_visaChoice;
    OutlinedBorderTextField *m_note;
    QLabel *m_saveMessage;
    LoginButton *m_save;
};

} // namespace tallyra
