/*
 * Holds the payment terminal's settings while they are edited, and loads, tests and saves them.
 * Every change copies the current state, alters the copy and hands it to setState. The coroutines
 * guard against the notifier being destroyed while they wait, and take a fresh copy of the state
 * afterwards, so edits made in the meantime are kept. Tests and saves exclude each other through
 * isBusy() and work on the values as they were at the start.
 */
#include "presentation/pages/main/widgets/printers/payment_terminal_settings_notifier.h"

#include "DB/settings_database.h"
#include "core/network/payment_terminal_connection.h"
#include "core/storage/local_storage.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"

#include <QPointer>

namespace tallyra {

// Turns the typed text into a number only when it is needed. " 8080 " gives 8080; an empty text,
// letters or a number too large for an int gives 6100.
int PaymentTerminalSettingsState::port() const {
    bool isNumber = false;
    const int value = portText.trimmed().toInt(&isNumber);
    return isNumber ? value : 6100;
}

// A typed port wins over the chosen one. With COM9 typed and COM3 chosen the answer is COM9; once
// the text is cleared it is COM3, and with neither it is empty.
QString PaymentTerminalSettingsState::selectedUsbPort() const {
    const QString typed = serialPortText.trimmed();
    if (!typed.isEmpty())
        return typed;
    return chosenSerialPort.value_or(QString()).trimmed();
}

PaymentTerminalSettingsNotifier::PaymentTerminalSettingsNotifier(LocalStorage &storage)
    : StateNotifier(PaymentTerminalSettingsState{})
    , m_storage(storage) {}

QCoro::Task<void> PaymentTerminalSettingsNotifier::load() {
    QPointer<PaymentTerminalSettingsNotifier> self(this);
    auto reading = m_storage.getSettingsListAsync();
    const std::optional<Setting> settings = co_await std::move(reading);
    if (!self)
        co_return;
    PaymentTerminalSettingsState next = state();
    next.loaded = true;
    // With no stored settings the card starts switched off, on the network connection, with an
    // empty host and port 6100.
    next.enabled = settings && settings->paymentTerminalEnabled == 1;
    next.connection = settings && settings->paymentTerminalConnection == PaymentTerminalConnection::usbConnection
                          ? PaymentTerminalConnection::usbConnection
                          : QStringLiteral("network");
    next.hostText = settings ? settings->paymentTerminalHost.value_or(QString()) : QString();
    next.portText = QString::number(settings ? settings->paymentTerminalPort.value_or(6100) : 6100);
    const std::optional<QString> serialPort = settings ? settings->paymentTerminalUsbPort : std::nullopt;
    next.chosenSerialPort = serialPort;
    next.serialPortText = serialPort.value_or(QString());
    // The values are published before the ports are listed, so the card need not wait for the
    // listing to show them.
    setState(std::move(next));
    auto listing = refreshUsbPorts();
    co_await std::move(listing);
}

QCoro::Task<void> PaymentTerminalSettingsNotifier::refreshUsbPorts() {
    QPointer<PaymentTerminalSettingsNotifier> self(this);
    PaymentTerminalSettingsState loading = state();
    loading.loadingPorts = true;
    setState(std::move(loading));
    auto listing = PaymentTerminalConnection::listUsbPorts();
    const QStringList ports = co_await std::move(listing);
    if (!self)
        co_return;
    // The state is read again because the user may have typed while the ports were being listed;
    // reusing the earlier copy would undo that.
    PaymentTerminalSettingsState next = state();
    next.portList = ports;
    next.loadingPorts = false;
    const QString typed = next.serialPortText.trimmed();
    const QString chosen = next.chosenSerialPort.value_or(QString());
    // A port in use stays selectable even when the system does not list it. With COM3 and COM5
    // found and COM9 typed, the list becomes COM9, COM3, COM5 and COM9 is also the chosen port. If
    // the typed port is empty or listed, the chosen one is added in the same way when missing.
    if (!typed.isEmpty() && !ports.contains(typed)) {
        next.portList.prepend(typed);
        next.chosenSerialPort = typed;
    } else if (!chosen.isEmpty() && !ports.contains(chosen)) {
        next.portList.prepend(chosen);
    }
    setState(std::move(next));
}

QCoro::Task<void> PaymentTerminalSettingsNotifier::test() {
    if (state().isBusy())
        co_return;
    // A result frame names no request: while a card charge may still be answered, its answer would be read as the
    // test's. Nothing goes to the terminal then.
    if (state().connection == PaymentTerminalConnection::usbConnection)
        if (const std::optional<QString> held = RightSideNotifier::terminalTestRefusal(m_storage)) {
            PaymentTerminalSettingsState next = state();
            next.testOk = false;
            next.testMessageKey = heldMessageKey;
            next.testDetail = *held;
            setState(std::move(next));
            co_return;
        }
    QPointer<PaymentTerminalSettingsNotifier> self(this);
    PaymentTerminalSettingsState testing = state();
    testing.testing = true;
    testing.testMessageKey.reset();
    testing.testDetail.clear();
    // Passed as a copy, because the same snapshot supplies the values for the test below. The old
    // message is cleared first, so it cannot be taken for the new result.
    setState(testing);
    PaymentTerminalTestResult result;
    try {
        auto asking = PaymentTerminalConnection::test(testing.connection, testing.hostText, testing.port(),
                                                      testing.selectedUsbPort());
        result = co_await std::move(asking);
    } catch (const std::exception &e) {
        // The link answers every outcome itself; should anything escape, the card still leaves its testing state.
        result = {false, PaymentTerminalMessages::unexpected, QString::fromUtf8(e.what())};
    }
    if (!self)
        co_return;
    PaymentTerminalSettingsState next = state();
    next.testing = false;
    next.testOk = result.ok;
    next.testMessageKey = result.messageKey;
    next.testDetail = result.detail;
    setState(std::move(next));
}

QCoro::Task<DeviceSettingsSave> PaymentTerminalSettingsNotifier::save() {
    if (state().isBusy())
        co_return DeviceSettingsSave{};
    QPointer<PaymentTerminalSettingsNotifier> self(this);
    PaymentTerminalSettingsState saving = state();
    saving.saving = true;
    setState(saving);
    // What is stored is what a test would use, not the raw text: an empty port field is saved as
    // 6100, and the serial port is the typed one or else the chosen one.
    auto storing = saveDeviceSettings(
        m_storage, SettingsDatabase::instance().updatePaymentTerminalSettings({.connection = saving.connection,
                                                                               .enabled = saving.enabled ? 1 : 0,
                                                                               .host = saving.hostText,
                                                                               .port = saving.port(),
                                                                               .usbPort = saving.selectedUsbPort()}));
    const DeviceSettingsSave outcome = co_await std::move(storing);
    // The outcome is returned even if the notifier is gone by now; only the step that clears the
    // saving flag needs it.
    if (self) {
        PaymentTerminalSettingsState done = state();
        done.saving = false;
        setState(std::move(done));
    }
    co_return outcome;
}

void PaymentTerminalSettingsNotifier::setEnabled(bool enabled) {
    PaymentTerminalSettingsState next = state();
    next.enabled = enabled;
    setState(std::move(next));
}

void PaymentTerminalSettingsNotifier::setConnection(const QString &connection) {
    PaymentTerminalSettingsState next = state();
    // Any value other than the serial one falls back to "network", so the state holds one of two
    // known connections after this call.
    next.connection = connection == PaymentTerminalConnection::usbConnection ? connection : QStringLiteral("network");
    setState(std::move(next));
}

void PaymentTerminalSettingsNotifier::setHostText(const QString &text) {
    PaymentTerminalSettingsState next = state();
    next.hostText = text;
    setState(std::move(next));
}

void PaymentTerminalSettingsNotifier::setPortText(const QString &text) {
    PaymentTerminalSettingsState next = state();
    // Kept exactly as typed. Replacing an empty or unfinished number here would change the field
    // under the user's cursor, so the default is applied only in port().
    next.portText = text;
    setState(std::move(next));
}

void PaymentTerminalSettingsNotifier::setSerialPortText(const QString &text) {
    PaymentTerminalSettingsState next = state();
    // The chosen port is left alone, so clearing the text falls back to it.
    next.serialPortText = text;
    setState(std::move(next));
}

void PaymentTerminalSettingsNotifier::chooseSerialPort(const QString &name) {
    PaymentTerminalSettingsState next = state();
    next.chosenSerialPort = name;
    // The typed text has to follow the choice, since selectedUsbPort() prefers it: an earlier
    // typed COM9 would otherwise win over a newly chosen COM3.
    next.serialPortText = name;
    setState(std::move(next));
}

} // namespace tallyra
