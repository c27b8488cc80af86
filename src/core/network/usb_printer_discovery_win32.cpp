/*
 * Returns the names that listSpoolerPrinters() gives, in its order; there is no device folder
 * here, so setting one does nothing.
 */
#include "core/network/usb_printer_discovery.h"

#include "core/network/raw_print_job.h"

namespace tallyra {

void UsbPrinterDiscovery::setDeviceFolder(QString) {}

QString UsbPrinterDiscovery::deviceFolder() {
    return {};
}

QStringList UsbPrinterDiscovery::devices() {
    QStringList names;
    for (const std::wstring &name : listSpoolerPrinters())
        names.append(QString::fromStdWString(name));
    return names;
}

} // namespace tallyra
