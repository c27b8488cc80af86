/*
 * Converts between stored kind texts and PrinterKind, and builds a ticket's target from a printer
 * record. The text "network" has no branch of its own when read and yields the fallback, so it
 * comes back as network only if the fallback is network.
 */
#include "models/data/bluetooth_printer.h"

namespace tallyra {

PrinterKind printerKindFromText(const std::optional<QString> &text, PrinterKind fallback) {
    if (text == QLatin1String("bluetooth"))
        return PrinterKind::bluetooth;
    if (text == QLatin1String("usb"))
        return PrinterKind::usb;
    return fallback;
}

QString printerKindText(PrinterKind kind) {
    switch (kind) {
    case PrinterKind::bluetooth:
        return QStringLiteral("bluetooth");
    case PrinterKind::usb:
        return QStringLiteral("usb");
    case PrinterKind::network:
        break;
    }
    return QStringLiteral("network");
}

BluetoothPrinter BluetoothPrinter::fromPrinter(const Printer &printer, PrinterKind fallback) {
    return BluetoothPrinter{printer.deviceName, printer.address, printer.vendorId, printer.productId,
                            printerKindFromText(printer.printerType, fallback)};
}

QString BluetoothPrinter::displayName() const {
    // A name made only of spaces counts as missing, but a usable one is returned untrimmed. With
    // neither name nor address the result is empty.
    if (deviceName && !deviceName->trimmed().isEmpty())
        return *deviceName;
    return address.value_or(QString());
}

} // namespace tallyra
