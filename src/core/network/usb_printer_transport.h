#pragma once

#include "core/network/printer_transport.h"

#include <QString>

#include <memory>

namespace tallyra {

// A USB printer by its device name. On Linux the name is the path of the printer's character device
// (/dev/usb/lp0, as the printer discovery lists it): the bytes are written to it, and a device that takes none
// for `stall` fails the job. Only a character device or a pipe is written to, never an ordinary file. On
// Windows the name is the printer's name in the spooler, and the bytes go as one raw print job.
class UsbPrinterTransport final : public PrinterTransport {
public:
    UsbPrinterTransport(QString deviceName, PrinterTimeouts timeouts);
    ~UsbPrinterTransport() override;

    QCoro::Task<TransportResult> connect() override;
    QCoro::Task<TransportResult> send(QByteArray bytes) override;
    void disconnect() override;

private:
    struct Device;
    QString m_deviceName;
    PrinterTimeouts m_timeouts;
    std::unique_ptr<Device> m_device;
};

} // namespace tallyra
