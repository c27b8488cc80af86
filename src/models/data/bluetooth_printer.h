#pragma once

#include "models/data/printer.h"

#include <QString>

#include <optional>

namespace tallyra {

// How a printer is reached. Stored as the texts "bluetooth", "usb" and "network".
enum class PrinterKind { bluetooth, usb, network };

// The stored kind: exactly "bluetooth" or "usb" (case-sensitive); any other text, or none, is `fallback`.
PrinterKind printerKindFromText(const std::optional<QString> &text, PrinterKind fallback = PrinterKind::network);
QString printerKindText(PrinterKind kind);

// Where one ticket is sent: the printer's address fields and its kind. Used for every kind, not only Bluetooth.
struct BluetoothPrinter {
    std::optional<QString> deviceName; // USB: the device path (Linux, e.g. /dev/usb/lp0) or the spooler's name
    std::optional<QString> address;    // network: "host" or "host:port"
    std::optional<QString> vendorId;
    std::optional<QString> productId;
    PrinterKind kind = PrinterKind::network;

    static BluetoothPrinter fromPrinter(const Printer &printer, PrinterKind fallback = PrinterKind::network);
    // The device name, else the address: how diagnostics name the printer.
    QString displayName() const;

    bool operator==(const BluetoothPrinter &) const = default;
};

} // namespace tallyra
