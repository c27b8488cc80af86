/*
 * Carries one ticket over a raw TCP connection and decides whether the printer really took it.
 * Sending first empties Qt's own buffer into the system, then closes the sending half and watches
 * the acknowledgements until the printer hangs up or the grace period ends. The written byte count
 * and the delivered mark belong to the current connection: the first settles whether a hang-up
 * came too early, the second how the socket is closed. Disconnecting clears both.
 */
#include "core/network/tcp_printer_transport.h"

#include "core/network/socket_send_queue.h"
#include "core/utils/signal_wait.h"

#include <algorithm>
#include <chrono>

namespace tallyra {

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// Acknowledgements raise no signal: how often the send queue is looked at while the printer drains it.
constexpr auto drainPoll = 100ms;

// Three significant digits: 10000 ms reads "10 s" and 1500 ms reads "1.5 s".
QString seconds(std::chrono::milliseconds duration) {
    return QString::number(duration.count() / 1000.0, 'g', 3) + QStringLiteral(" s");
}

} // namespace

TcpPrinterTransport::TcpPrinterTransport(NetworkEndpoint endpoint, PrinterTimeouts timeouts)
    : m_endpoint(std::move(endpoint))
    , m_timeouts(timeouts) {}

TcpPrinterTransport::~TcpPrinterTransport() {
    disconnect();
}

QString TcpPrinterTransport::where() const {
    return QStringLiteral("printer %1:%2").arg(m_endpoint.host).arg(m_endpoint.port);
}

QCoro::Task<TransportResult> TcpPrinterTransport::connect() {
    // Drops an earlier connection together with its byte count and delivered mark, so neither
    // leaks into the new one.
    disconnect();
    m_socket = std::make_unique<QTcpSocket>();
    m_socket->connectToHost(m_endpoint.host, m_endpoint.port);
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        SignalWait wait(m_timeouts.connect);
        wait.on(m_socket.get(), &QTcpSocket::connected);
        wait.on(m_socket.get(), &QTcpSocket::errorOccurred);
        const bool answered = co_await wait;
        if (!answered)
            co_return TransportResult::failure(where() + QStringLiteral(" did not answer within ") +
                                               seconds(m_timeouts.connect));
    }
    // The wait ends on success and on error alike; only the state tells which it was.
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        co_return TransportResult::failure(where() + QStringLiteral(" could not be reached: ") +
                                           m_socket->errorString());
    co_return TransportResult::success();
}

QCoro::Task<TransportResult> TcpPrinterTransport::send(QByteArray bytes) {
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        co_return TransportResult::failure(where() + QStringLiteral(" is not connected"));
    m_written += bytes.size();
    if (m_socket->write(bytes) != bytes.size())
        co_return TransportResult::failure(where() + QStringLiteral(": ") + m_socket->errorString());

    // Counts what still sits in Qt's buffer. Zero means the system has taken the bytes, not yet
    // the printer, which is why waitUntilRead follows.
    while (m_socket->bytesToWrite() > 0) {
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            co_return TransportResult::failure(where() +
                                               QStringLiteral(" closed the connection before the end "
                                                              "of the ticket: ") +
                                               m_socket->errorString());
        // A fresh wait each round makes the limit run from the last progress, so a long ticket may
        // take longer than the limit in total.
        SignalWait wait(m_timeouts.stall);
        wait.on(m_socket.get(), &QTcpSocket::bytesWritten);
        wait.on(m_socket.get(), &QTcpSocket::errorOccurred);
        wait.on(m_socket.get(), &QTcpSocket::disconnected);
        const bool moved = co_await wait;
        if (!moved)
            co_return TransportResult::failure(where() + QStringLiteral(" took no data for ") +
                                               seconds(m_timeouts.stall));
    }
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        co_return TransportResult::failure(where() +
                                           QStringLiteral(" closed the connection before the end of the "
                                                          "ticket: ") +
                                           m_socket->errorString());
    auto drained = waitUntilRead();
    co_return co_await std::move(drained);
}

QCoro::Task<TransportResult> TcpPrinterTransport::waitUntilRead() {
    // Read while the socket is still connected, as Qt gives no descriptor once it has closed. The
    // watch needs it now for the same reason.
    const qintptr descriptor = m_socket->socketDescriptor();
    const AcknowledgementWatch watch(descriptor);
    // The printer sees the end of the data and closes once it has read it all: only then may the next job
    // start, so tickets never overlap on the wire.
    shutdownSending(descriptor);
    // No pending count above zero equals -1, so the first look always counts as progress.
    std::int64_t lastPending = -1;
    SteadyClock::time_point lastProgress = SteadyClock::now();
    std::optional<SteadyClock::time_point> acknowledgedAt;
    while (m_socket->state() == QAbstractSocket::ConnectedState) {
        m_socket->readAll(); // status bytes some printers send back
        const auto now = SteadyClock::now();
        const std::optional<std::int64_t> pending = unacknowledgedBytes(descriptor);
        std::chrono::milliseconds wait = drainPoll;
        // The clock restarts whenever the count changes: with a 10 s limit, going from 4096 to
        // 1024 bytes starts a new 10 s, and 1024 still pending after that fails the job. A count
        // of zero and an unknown count (Windows) both take the other branch.
        if (pending && *pending > 0) {
            acknowledgedAt.reset();
            if (*pending != lastPending) {
                lastPending = *pending;
                lastProgress = now;
            } else if (now - lastProgress >= m_timeouts.stall) {
                co_return TransportResult::failure(where() + QStringLiteral(" took no data for ") +
                                                   seconds(m_timeouts.stall));
            }
        } else {
            if (!acknowledgedAt)
                acknowledgedAt = now;
            // Measured from the first look that found nothing pending, so status bytes that wake
            // the loop do not prolong the grace: woken 500 ms into 2000 ms, it waits 1500 ms more.
            const auto left =
                m_timeouts.closeGrace - std::chrono::duration_cast<std::chrono::milliseconds>(now - *acknowledgedAt);
            if (left <= 0ms) {
                m_delivered = true;
                co_return TransportResult::success(); // acknowledged; the printer keeps the connection open
            }
            wait = left;
        }
        SignalWait event(wait);
        event.on(m_socket.get(), &QTcpSocket::readyRead);
        event.on(m_socket.get(), &QTcpSocket::disconnected);
        event.on(m_socket.get(), &QTcpSocket::errorOccurred);
        // The outcome does not matter, since the loop looks at state and counts afresh after a
        // signal and after a timeout.
        co_await event;
    }
    // The printer has hung up or the connection broke. The test is "less than" because the end
    // mark may add one: 500 bytes written may show as 501. With no count to compare, the ticket
    // passes as delivered.
    if (const std::optional<std::int64_t> acknowledged = watch.acknowledgedBytes();
        acknowledged && *acknowledged < m_written)
        co_return TransportResult::failure(where() +
                                           QStringLiteral(" closed the connection before the end of the ticket"));
    m_delivered = true;
    co_return TransportResult::success();
}

void TcpPrinterTransport::disconnect() {
    if (!m_socket)
        return;
    // Taken out of the member first, so a second call finds nothing to do.
    const std::unique_ptr<QTcpSocket> socket = std::move(m_socket);
    // Cuts the signal connections of the object; the network connection is ended below.
    socket->disconnect();
    if (m_delivered) {
        // Closing a socket with unread input can make the system send a reset, so leftover status
        // bytes are read first.
        socket->readAll();
        socket->close();
    } else {
        // Throws away what is still buffered instead of trying to send the rest of a failed
        // ticket.
        socket->abort();
    }
    m_delivered = false;
    m_written = 0;
}

} // namespace tallyra
