#pragma once

#include "core/network/network_endpoint.h"
#include "core/network/printer_transport.h"

#include <QTcpSocket>

#include <memory>

namespace tallyra {

// A network printer on a raw TCP port. The ticket is written, the sending half closed, and the job ends when
// the printer closes the connection (it has read everything), or once every byte is acknowledged and the
// printer stays silent for `closeGrace`. A printer that stops taking bytes for `stall` fails the job.
class TcpPrinterTransport final : public PrinterTransport {
public:
    TcpPrinterTransport(NetworkEndpoint endpoint, PrinterTimeouts timeouts);
    ~TcpPrinterTransport() override;

    QCoro::Task<TransportResult> connect() override;
    QCoro::Task<TransportResult> send(QByteArray bytes) override;
    void disconnect() override;

private:
    QString where() const;
    QCoro::Task<TransportResult> waitUntilRead();

    NetworkEndpoint m_endpoint;
    PrinterTimeouts m_timeouts;
    std::unique_ptr<QTcpSocket> m_socket;
    bool m_delivered = false;
    std::int64_t m_written = 0; // on this connection
};

} // namespace tallyra
