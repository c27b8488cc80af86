#pragma once

#include <QString>
#include <QStringList>

namespace tallyra {

// The USB receipt printers of this machine, by the device names UsbPrinterTransport prints to: on Linux the
// printer devices lp0, lp1, … of /dev/usb (character devices, or pipes standing in for them), in number order;
// on Windows the spooler's printers. Nothing is kept between calls.
class UsbPrinterDiscovery {
public:
    UsbPrinterDiscovery() = delete;

    // Never throws: a folder or spooler that cannot be read answers an empty list.
    static QStringList devices();

    // Linux: where the devices are looked for. Tests point it at a folder of their own; empty restores /dev/usb.
    static void setDeviceFolder(QString folder);
    static QString deviceFolder();
};

} // namespace tallyra
