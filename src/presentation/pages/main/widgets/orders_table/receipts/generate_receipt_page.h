#pragma once

#include "models/data/receipt.h"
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

// The print preview of a payment receipt (voucher): the company with its tax numbers, address, phone and branch
// once the settings are read, the voucher's number, user, customer, date, payment method, card type (when set),
// note (when not blank) and amount, and "print". A voucher that did not print shows "print_error: " with the
// reason. Openers place it in a dialog (open); it never closes itself.
class GenerateReceiptPage : public PrintPreviewCard {
    Q_OBJECT
public:
    explicit GenerateReceiptPage(Receipt receipt, QWidget *parent = nullptr);

    // The preview in the common alert dialog over `context`'s window; `onClosed` runs when the cashier closes it.
    static QDialog *open(QWidget *context, Receipt receipt, std::function<void()> onClosed = {});

    // The voucher's date as shown: "dd/MM/yyyy HH:mm" in local time; a text that does not read as a date as it
    // stands; "--" when there is none.
    static QString formatDate(const std::optional<QString> &date);

    bool hasSettings() const { return m_settings.has_value(); }
    LoginButton *printButton() const { return m_print; }

Q_SIGNALS:
    void settingsLoaded();
    // A print started by the button ended, whatever became of it.
    void printFinished();

private:
    static QCoro::Task<void> loadSettings(QPointer<GenerateReceiptPage> page);
    static QCoro::Task<void> print(QPointer<GenerateReceiptPage> page, Receipt receipt);
    void buildRows();
    void showCompanyLines();

    Receipt m_receipt;
    std::optional<Setting> m_settings;
    QWidget *m_companyLines = nullptr;
    LoginButton *m_print = nullptr;
};

} // namespace tallyra
