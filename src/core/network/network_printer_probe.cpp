#include "core/network/network_printer_probe.h"

#include "core/network/network_endpoint.h"
#include "core/utils/signal_wait.h"

#include <QTcpSocket>

#include <memory>

namespace tallyra {

QCoro::Task<bool> networkPrinterReachable(QString address, std::chrono::milliseconds limit) {
    const NetworkEndpoint endpoint = networkEndpoint(address);
    if (endpoint.host.isEmpty())
        co_return false;
    const auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(endpoint.host, endpoint.port);
    if (socket->state() != QAbstractSocket::ConnectedState) {
        SignalWait wait(limit);
        wait.on(socket.get(), &QTcpSocket::connected);
        wait.on(socket.get(), &QTcpSocket::errorOccurred);
        co_await wait;
    }
    const bool reachable = socket->state() == QAbstractSocket::ConnectedState;
    // Nothing was written, so closing ends the connection at once, with an orderly close the printer expects.
    socket->close();
    co_return reachable;
}

} // namespace tallyra
