#pragma once

#include "models/data/bluetooth_printer.h"
#include "models/data/printer.h"
#include "presentation/providers/state_notifier.h"

#include <QCoroTask>
#include <QString>

#include <optional>
#include <vector>

namespace tallyra {

struct PrintPageState {
    PrinterKind kind = PrinterKind::usb;
    // The lines offered: USB, the machine's printer devices; network, the one printer the typed address names.
    std::vector<BluetoothPrinter> devices;
    QString ipAddress;
    QString port = QStringLiteral("9100");
    std::optional<BluetoothPrinter> selected;

    bool operator==(const PrintPageState &) const = default;
};

// The add-printer page's state: the kind chosen, the printers found for it, the typed address and the printer
// chosen to be saved.
class PrintPageNotifier : public StateNotifier<PrintPageState> {
    Q_OBJECT
public:
    PrintPageNotifier();

    // The network printer that a typed host and port name: device name and address "host", or "host:port" when
    // the port is not 9100, so the printer prints on its port and two printers on one host stay two rows. None
    // without a host or with a port outside 1..65535.
    static std::optional<BluetoothPrinter> typedNetworkPrinter(const QString &host, const QString &port);

    // Looks again for printers of the chosen kind: the list and the choice start empty. USB lists the printer
    // devices the USB transport prints to; there is no discovery of network printers, only the typed one.
    // A scan overtaken by a newer one changes nothing.
    QCoro::Task<void> scan();
    // Chooses the kind, clears the choice and scans.
    QCoro::Task<void> setKind(PrinterKind kind);
    void selectDevice(const BluetoothPrinter &device);
    // The typed host and port choose the printer they name ("" as port is 9100).
    void setIpAddress(const QString &text);
    void setPort(const QString &text);
    // Whether a listed device is the chosen one: a USB device by its name, others by address.
    bool isSelected(const BluetoothPrinter &device) const;

    // Stores the chosen printer as an active printer that is not the default, with its kind and without vendor or
    // product id: a new row, or the row with the same device name or address updated. Throws when there is no
    // choice or the store fails.
    QCoro::Task<Printer> save();

private:
    void offerTypedPrinter(PrintPageState next);

    int m_scans = 0;
};

} // namespace tallyra
