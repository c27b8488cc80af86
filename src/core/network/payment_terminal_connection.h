#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <optional>

namespace tallyra {

// The outcome of a card charge or a terminal test. `messageKey` is a translation key (PaymentTerminalMessages);
// `detail` is a diagnostic for the settings screen and the log, empty when there is none. A charge that is not `ok`
// either surely took nothing (refused by the terminal, or never sent to it) or, `outcomeUnknown`, may have gone
// through: the terminal was asked and its answer did not come in time or could not be read.
struct PaymentTerminalTestResult {
    bool ok = false;
    QString messageKey;
    QString detail;
    bool outcomeUnknown = false;

    bool operator==(const PaymentTerminalTestResult &) const = default;
};

// The translation keys a result can carry.
struct PaymentTerminalMessages {
    static inline const QString saleOk = QStringLiteral("terminal_sale_ok");
    static inline const QString saleDeclined = QStringLiteral("terminal_sale_declined");
    static inline const QString saleNoReply = QStringLiteral("terminal_sale_no_reply");
    static inline const QString saleUnknown = QStringLiteral("terminal_sale_unknown");
    static inline const QString saleUnsupported = QStringLiteral("terminal_sale_unsupported");
    static inline const QString missingUsb = QStringLiteral("terminal_test_missing_usb");
    static inline const QString bridgeMissing = QStringLiteral("terminal_test_windows_helper");
    static inline const QString bridgeRuntime = QStringLiteral("terminal_test_windows_runtime");
    static inline const QString usbFailed = QStringLiteral("terminal_test_usb_failed");
    static inline const QString testOk = QStringLiteral("terminal_test_amount_ok");
    static inline const QString testDeclined = QStringLiteral("terminal_test_amount_declined");
    static inline const QString testNoReply = QStringLiteral("terminal_test_amount_no_reply");
    static inline const QString missingHost = QStringLiteral("terminal_test_missing_host");
    static inline const QString invalidPort = QStringLiteral("terminal_test_invalid_port");
    static inline const QString unreachable = QStringLiteral("terminal_test_unreachable");
    static inline const QString unexpected = QStringLiteral("terminal_test_unexpected");

    static QStringList all() {
        return {saleOk,        saleDeclined,  saleNoReply, saleUnknown, saleUnsupported, missingUsb,
                bridgeMissing, bridgeRuntime, usbFailed,   testOk,      testDeclined,    testNoReply,
                missingHost,   invalidPort,   unreachable, unexpected};
    }
};

// Where the bridge program is looked for and how long each step may take. The defaults are the shop's; tests
// shorten the limits and point the program folder at their own bridge.
struct PaymentTerminalSetup {
    using Milliseconds = std::chrono::milliseconds;

    QString programFolder;           // the register's own folder when empty
    Milliseconds bridgeLimit{75000}; // a charge or serial test, after which the bridge is killed
    Milliseconds connectLimit{5000}; // network test: opening the connection
    Milliseconds replyLimit{75000};  // network test: the whole reply
    Milliseconds replyPause{800};    // network test: silence after a chunk that ends the reply
    Milliseconds portListLimit{8000};
};

// The register's link to the card-payment terminal. Only a terminal on a serial (COM) port, connection kind
// "usb", can be charged: the bridge program corvane_terminal is started for each charge and prints one result
// line. A network terminal can only be tested, by a direct TCP exchange. Nothing here throws and nothing is kept
// between calls; every outcome, failures included, is a result with `ok` false and its message.
class PaymentTerminalConnection {
public:
    PaymentTerminalConnection() = delete;

    static inline const QString usbConnection = QStringLiteral("usb");

    // Charges `amount` (currency units) on the terminal, with the invoice number as the terminal's reference.
    static QCoro::Task<PaymentTerminalTestResult> purchase(QString connection, QString reference, QString serialPort,
                                                           double amount);
    // Tests the terminal: over the bridge for "usb", else over TCP to host and port.
    static QCoro::Task<PaymentTerminalTestResult> test(QString connection, QString host, int port, QString serialPort);
    // The COM port names ("COM3") the bridge can open on this machine, in number order; empty on any failure.
    static QCoro::Task<QStringList> listUsbPorts();

    // The rules the operations apply, each on its own.
    static std::optional<int> windowsComNumber(const QString &portName);
    static std::optional<std::int64_t> halalas(double amount);
    static QString referenceDigits(const QString &reference);
    static PaymentTerminalTestResult saleResult(const QString &output);
    static PaymentTerminalTestResult interpretWindowsResult(const QString &output);
    static QByteArray purchaseFrame();
    static PaymentTerminalTestResult interpretReplyBytes(const QByteArray &reply);
    static PaymentTerminalTestResult interpretReply(const QString &reply);
    static QStringList parsePortNames(const QString &text);
    // The bridge program found by the lookup order, or empty when there is none.
    static QString bridgeProgram();

    static const PaymentTerminalSetup &setup();
    // For tests (through their scope): replaces the setup; a default one restores the shop's.
    static void setSetup(PaymentTerminalSetup setup);
};

} // namespace tallyra
