#pragma once

#include "presentation/pages/main/widgets/printers/settings_cache.h"
#include "presentation/providers/state_notifier.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace tallyra {

class LocalStorage;

struct PaymentTerminalSettingsState {
    bool loaded = false; // the stored values were read
    bool enabled = false;
    QString connection = QStringLiteral("network"); // "network" or "usb"
    QString hostText;
    QString portText = QStringLiteral("6100");
    QString serialPortText;                  // typed by hand
    std::optional<QString> chosenSerialPort; // chosen in the list
    QStringList portList;
    bool loadingPorts = false;
    bool testing = false;
    bool saving = false;
    std::optional<QString> testMessageKey;
    QString testDetail;
    bool testOk = false;

    // The port text as a number; 6100 when it is not one (an empty field included).
    int port() const;
    // The typed serial port, else the chosen one (both trimmed); empty when neither.
    QString selectedUsbPort() const;
    bool isBusy() const { return testing || saving; }

    bool operator==(const PaymentTerminalSettingsState &) const = default;
};

// The payment terminal card's state: the values on screen, which only "save" stores, the serial ports of this
// machine, and the last test's outcome.
class PaymentTerminalSettingsNotifier : public StateNotifier<PaymentTerminalSettingsState> {
    Q_OBJECT
public:
    explicit PaymentTerminalSettingsNotifier(LocalStorage &storage);

    // The stored values from the cached settings (defaults without settings), then the port list.
    QCoro::Task<void> load();
    // Lists the serial ports again. A typed name the list lacks goes first and becomes the chosen one; else a
    // chosen name the list lacks goes first.
    QCoro::Task<void> refreshUsbPorts();
    // Tests the terminal with the values on screen, saved or not. Nothing while a test or a save runs. On a serial
    // port nothing is sent either while a card charge may still be answered: the test then ends with
    // `heldMessageKey`, its detail naming the charge.
    static inline const QString heldMessageKey = QStringLiteral("terminal_test_held");
    QCoro::Task<void> test();
    // Stores the values on screen (the port clamped to 1..65535), then reads the cached settings again so the
    // next checkout uses them. A save while a test or a save runs does nothing and answers an empty outcome.
    QCoro::Task<DeviceSettingsSave> save();

    void setEnabled(bool enabled);
    void setConnection(const QString &connection);
    void setHostText(const QString &text);
    void setPortText(const QString &text);
    void setSerialPortText(const QString &text);
    // A name chosen in the list also replaces the typed one.
    void chooseSerialPort(const QString &name);

private:
    LocalStorage &m_storage;
};

} // namespace tallyra
