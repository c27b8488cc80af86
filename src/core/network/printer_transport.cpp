/*
 * Picks the transport for a printer by its kind and passes on the caller's timeouts; a null result
 * means there is no way to print to it.
 */
#include "core/network/printer_transport.h"

#include "core/network/network_endpoint.h"
#include "core/network/tcp_printer_transport.h"
#include "core/network/usb_printer_transport.h"

namespace tallyra {

std::unique_ptr<PrinterTransport> PrinterTransport::create(const BluetoothPrinter &printer,
                                                           const PrinterTimeouts &timeouts) {
    switch (printer.kind) {
    case PrinterKind::bluetooth:
        return nullptr;
    case PrinterKind::usb:
        return std::make_unique<UsbPrinterTransport>(printer.deviceName.value_or(QString()), timeouts);
    case PrinterKind::network:
        break;
    }
    // Only network printers get this far. An address of nothing but blanks counts as no address.
    if (!printer.address || printer.address->trimmed().isEmpty())
        return nullptr;
    return std::make_unique<TcpPrinterTransport>(networkEndpoint(*printer.address), timeouts);
}

} // namespace tallyra
