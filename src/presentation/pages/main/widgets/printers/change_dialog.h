#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

class QDialog;
class QLabel;

namespace tallyra {

class LoginButton;

// The yes/no question before a change (a printer's status or default, closing a cart): the translated
// "confirm_generic" with the subject, trimmed, over "cancel_button", which closes the dialog and runs nothing,
// and "confirm_button", which runs the action. Confirming does not close the dialog: the action closes it (with
// the dialog it is given) once its change is done, and reports its own errors.
class ChangeDialog : public QWidget {
    Q_OBJECT
public:
    // The dialog showing the question; null once it is gone.
    using Action = std::function<QCoro::Task<void>(QPointer<QDialog> dialog)>;

    static constexpr int maxWidth = 360;
    static constexpr QRgb cancelColor = 0xFFEF233C;
    static constexpr QRgb confirmColor = 0xFF065986;

    ChangeDialog(Action confirm, const QString &subject, QWidget *parent = nullptr);

    // Asks in the common alert dialog over `context`'s window; `onClosed` runs when the dialog closes, however it
    // closes. Returns the open dialog.
    static QDialog *open(QWidget *context, const QString &subject, Action confirm, std::function<void()> onClosed = {});
    // Asks over `context`'s window and closes on either answer; true only when confirmed.
    static QCoro::Task<bool> ask(QWidget *context, QString subject);

    QString question() const;
    LoginButton *cancelButton() const { return m_cancel; }
    LoginButton *confirmButton() const { return m_confirm; }

private:
    Action m_action;
    QLabel *m_question;
    LoginButton *m_cancel;
    LoginButton *m_confirm;
};

} // namespace tallyra
