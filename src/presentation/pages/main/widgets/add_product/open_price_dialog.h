#pragma once

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QRegularExpressionValidator;

namespace tallyra {

class LoginButton;
class OutlinedBorderTextField;

// Asks for a price: the field takes digits with at most one point and two decimals, and the confirm button (or
// Enter) closes the dialog with the price when it is above zero, else shows "price_must_be_greater_than_zero" under
// the field. A barcode scanned into the field is taken out again and confirms nothing. The close icon, "cancel", a
// tap outside and Escape close it without a price.
class OpenPriceDialog : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString productName;
        std::optional<double> price{};
        QString title{};        // empty: the translation of "open_price"
        QString confirmLabel{}; // empty: the translation of "add"
    };

    // Opens the dialog over the window of `context` and answers what it closes with.
    static QCoro::Task<std::optional<double>> ask(QWidget *context, Options options);

    OutlinedBorderTextField *priceField() const { return m_field; }
    QString error() const;

Q_SIGNALS:
    void confirmed(double price);
    void closeRequested();

private:
    explicit OpenPriceDialog(const Options &options);
    void confirm();
    void showError(bool shown);

    OutlinedBorderTextField *m_field;
    QRegularExpressionValidator *m_validator;
    QLabel *m_error;
    LoginButton *m_confirm;
};

// The open price of a product that needs one (`needed`), none when it does not or the dialog was closed.
QCoro::Task<std::optional<double>> showOpenPriceDialogIfNeeded(QWidget *context, bool needed, QString productName,
                                                               std::optional<double> price);
// A new price for a cart line: "edit_item_price", the line's price to start from, "apply" to confirm.
QCoro::Task<std::optional<double>> showEditItemPriceDialog(QWidget *context, QString productName,
                                                           std::optional<double> currentPrice);

} // namespace tallyra
