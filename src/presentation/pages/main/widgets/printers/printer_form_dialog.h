#pragma once

#include <QWidget>

namespace tallyra {

class CustomTextField;
class LoginButton;

// The form that adds a network printer by hand: its name and its address, both required. "save" with a field left
// empty shows "field_required" under it; with both filled it reports them as typed.
class PrinterFormDialog : public QWidget {
    Q_OBJECT
public:
    // Sized for a window of `window` size.
    explicit PrinterFormDialog(QSize window, QWidget *parent = nullptr);

    CustomTextField *nameField() const { return m_name; }
    CustomTextField *addressField() const { return m_address; }
    LoginButton *saveButton() const { return m_save; }
    // Marks each empty field; whether both are filled.
    bool validate();

Q_SIGNALS:
    void submitted(const QString &name, const QString &address);

private:
    CustomTextField *m_name;
    CustomTextField *m_address;
    LoginButton *m_save;
};

} // namespace tallyra
