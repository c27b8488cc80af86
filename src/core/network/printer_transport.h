#pragma once

#include "models/data/bluetooth_printer.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <chrono>
#include <memory>

namespace tallyra {

// The limits of one print job's connection.
struct PrinterTimeouts {
    // Opening a network printer (name look-up included).
    std::chrono::milliseconds connect{5000};
    // A printer that takes no byte for this long has stopped reading (no paper, jammed, hung): the job fails
    // rather than hold up every later ticket.
    std::chrono::milliseconds stall{10000};
    // After a network printer acknowledged the last byte, how long to wait for it to close the connection
    // before the ticket counts as delivered anyway.
    std::chrono::milliseconds closeGrace{2000};
};

// What a transport step came to; `error` says why it failed.
struct TransportResult {
    bool ok = false;
    QString error;

    static TransportResult success() { return {true, {}}; }
    static TransportResult failure(QString why) { return {false, std::move(why)}; }
};

// One connection to one printer, opened for a single print job and released after it.
class PrinterTransport {
public:
    virtual ~PrinterTransport() = default;

    virtual QCoro::Task<TransportResult> connect() = 0;
    // Hands every byte to the printer. Success means the printer (or, for USB, the device) took them all.
    virtual QCoro::Task<TransportResult> send(QByteArray bytes) = 0;
    // Releases the connection; safe after a failure and when called twice.
    virtual void disconnect() = 0;

    // The transport for the printer's kind: raw TCP for network printers (the address may name a port, else
    // 9100), the device (Linux) or the spooler (Windows) for USB printers. None for Bluetooth printers, which
    // are never printed to, and for a network printer without an address.
    static std::unique_ptr<PrinterTransport> create(const BluetoothPrinter &printer, const PrinterTimeouts &timeouts);
};

} // namespace tallyra
