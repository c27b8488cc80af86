#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QComboBox;
class QLabel;
class QPushButton;

namespace tallyra {

class LocalStorage;
class LoginButton;
class OutlinedBorderTextField;
class PaymentTerminalSettingsNotifier;

// The card of the printers screen where the card-payment terminal is set up: on or off, over the network (host
// and port) or on a serial port, tested with the values on screen and saved. It reads the stored values when it
// is made; nothing is stored before "save", and "terminal_test" and "save" do nothing while either runs. The port
// chooser stands on the port a test or a save would use whenever it lists it; its hint says no port was found only
// when the list is empty.
class PaymentTerminalSettingsCard : public QWidget {
    Q_OBJECT
public:
    explicit PaymentTerminalSettingsCard(LocalStorage &storage, QWidget *parent = nullptr);
    ~PaymentTerminalSettingsCard() override;

    PaymentTerminalSettingsNotifier &notifier() const { return *m_notifier; }
    QAbstractButton *enabledSwitch() const { return m_switch; }
    QComboBox *connectionChooser() const { return m_connection; }
    OutlinedBorderTextField *hostField() const { return m_host; }
    OutlinedBorderTextField *portField() const { return m_port; }
    OutlinedBorderTextField *serialPortField() const { return m_serialPort; }
    QComboBox *serialPortChooser() const { return m_serialPorts; }
    QPushButton *refreshPortsButton() const { return m_refresh; }
    LoginButton *testButton() const { return m_test; }
    LoginButton *saveButton() const { return m_save; }
    QLabel *testMessage() const { return m_message; }
    QLabel *testDetail() const { return m_detail; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    static QCoro::Task<void> test(QPointer<PaymentTerminalSettingsCard> card);
    static QCoro::Task<void> save(QPointer<PaymentTerminalSettingsCard> card);
    void render();

    PaymentTerminalSettingsNotifier *m_notifier;
    QAbstractButton *m_switch = nullptr;
    QComboBox *m_connection = nullptr;
    QWidget *m_networkBox = nullptr;
    QWidget *m_usbBox = nullptr;
    OutlinedBorderTextField *m_host = nullptr;
    OutlinedBorderTextField *m_port = nullptr;
    OutlinedBorderTextField *m_serialPort = nullptr;
    QComboBox *m_serialPorts = nullptr;
    QPushButton *m_refresh = nullptr;
    LoginButton *m_test = nullptr;
    LoginButton *m_save = nullptr;
    QLabel *m_message = nullptr;
    QLabel *m_detail = nullptr;
};

} // namespace tallyra
