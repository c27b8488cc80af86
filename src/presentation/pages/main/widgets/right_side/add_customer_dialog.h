#pragma once

#include "core/utils/json.h"
#include "models/data/customer.h"
#include "presentation/providers/provider_container.h"
#include "presentation/providers/state_notifier.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QAbstractButton;
class QComboBox;
class QLabel;

namespace tallyra {

class AppConnectivity;
class CustomersRepository;
class LoginButton;
class OutlinedBorderTextField;

// The state behind the add-customer dialog; only `createUserLoading`, `users` and `selectUser` ever change.
struct CustomerState {
    bool isLoading = false;
    bool isMoreLoading = false;
    bool createUserLoading = false;
    bool hasMore = true;
    QString query;
    std::vector<Customer> users;
    std::optional<Customer> selectUser;
    std::int64_t totalCount = 0;
    std::optional<Customer> user;

    // "CustomerState(isLoading: false, …)", every field in order.
    QString toString() const;
    bool operator==(const CustomerState &) const = default;
};

class CustomerNotifier : public StateNotifier<CustomerState> {
    Q_OBJECT
public:
    CustomerNotifier(CustomersRepository &customers, const AppConnectivity &connectivity);

    // Posts the customer; offline it only tells the cashier (no request). On success the customer goes first in
    // `users`, becomes `selectUser`, "customer_added" is shown and `onCreated` gets it. Nothing happens once
    // `context` is gone.
    QCoro::Task<void> createCustomer(QPointer<QWidget> context, std::function<void(Customer)> onCreated, Json body);

private:
    CustomersRepository &m_customers;
    const AppConnectivity &m_connectivity;
    bool m_creating = false;
};

// Made for each dialog and released with it, so every opening starts afresh.
extern const Provider<CustomerNotifier> customerProvider;

// A new customer: name, mobile number with its dialling code, identity, tax method and number, and the national
// address. The mobile number is required with the setting `customerPhoneRequired`, the identity and address
// fields with `useZatca`. The form is checked only on "save"; while it saves, the close icon, "cancel" and the
// drop-downs are locked.
class AddCustomerDialog : public QWidget {
    Q_OBJECT
public:
    AddCustomerDialog(ProviderContainer &container, std::function<void(Customer)> onCreated, QWidget *parent = nullptr);
    // Opens the dialog over `context`'s window.
    static QDialog *open(QWidget *context, ProviderContainer &container, std::function<void(Customer)> onCreated);

    OutlinedBorderTextField *field(const QString &key) const;
    QComboBox *countryCodeField() const { return m_countryCode; }
    QComboBox *identityTypeField() const { return m_identityType; }
    QComboBox *taxMethodField() const { return m_taxMethod; }
    LoginButton *saveButton() const { return m_save; }
    QAbstractButton *cancelButton() const { return m_cancel; }
    // The messages the last check showed, by field key.
    QStringList errors() const;
    // The request the form makes now, keys in the server's order.
    Json body() const;
    bool validate();

Q_SIGNALS:
    void closeRequested();

private:
    void render();
    void save();
    QString text(const QString &key) const;
    bool phoneRequired() const;
    bool zatcaRequired() const;

    ProviderContainer &m_container;
    CustomerNotifier &m_notifier;
    std::function<void(Customer)> m_onCreated;
    std::vector<std::pair<QString, OutlinedBorderTextField *>> m_fields;
    std::vector<std::pair<QString, QLabel *>> m_errors;
    QComboBox *m_countryCode;
    QComboBox *m_identityType;
    QComboBox *m_taxMethod;
    QAbstractButton *m_close;
    QAbstractButton *m_cancel;
    LoginButton *m_save;
};

} // namespace tallyra
