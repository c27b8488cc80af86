/*
 * Hands each ticket to the Windows spooler as one raw job and turns the outcome into a
 * TransportResult. connect() only checks the name and marks the transport open; send() needs that
 * mark, runs the blocking job on another thread and awaits its answer under a time limit. An empty
 * reason means success, and other text becomes the failure message.
 */
#include "core/network/usb_printer_transport.h"

#include "core/network/raw_print_job.h"
#include "core/utils/async.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>

#include <thread>

namespace tallyra {

// Empty, because only its presence in m_device matters: that is the open state send() checks.
struct UsbPrinterTransport::Device {};

namespace {

QCoro::Task<QString> finished(QFuture<QString> future) {
    co_return co_await future;
}

} // namespace

UsbPrinterTransport::UsbPrinterTransport(QString deviceName, PrinterTimeouts timeouts)
    : m_deviceName(std::move(deviceName))
    , m_timeouts(timeouts) {}

UsbPrinterTransport::~UsbPrinterTransport() = default;

QCoro::Task<TransportResult> UsbPrinterTransport::connect() {
    // The spooler opens the printer for each job.
    if (m_deviceName.trimmed().isEmpty())
        co_return TransportResult::failure(QStringLiteral("the USB printer has no name"));
    m_device = std::make_unique<Device>();
    co_return TransportResult::success();
}

QCoro::Task<TransportResult> UsbPrinterTransport::send(QByteArray bytes) {
    if (!m_device)
        co_return TransportResult::failure(QStringLiteral("USB printer %1 is not open").arg(m_deviceName));
    // The thread takes over the promise and gets its own name and bytes, so it does not depend on
    // this transport still existing.
    QPromise<QString> promise;
    QFuture<QString> future = promise.future();
    // The spooler call blocks; it runs on a thread of its own and is left to finish if it outlasts the limit.
    std::thread([promise = std::move(promise), name = m_deviceName.toStdWString(), bytes]() mutable {
        promise.start();
        const std::string reason =
            sendRawPrintJob(name, L"Tallyra ticket", bytes.constData(), static_cast<std::size_t>(bytes.size()));
        promise.addResult(QString::fromStdString(reason));
        promise.finish();
    }).detach();
    // One call covers both opening and writing, so the limits add up: 3 s and 5 s would allow 8 s.
    auto waiting = withTimeout(finished(future), m_timeouts.connect + m_timeouts.stall);
    const std::optional<QString> reason = co_await std::move(waiting);
    if (!reason)
        co_return TransportResult::failure(
            QStringLiteral("USB printer %1: the spooler did not take the ticket in time").arg(m_deviceName));
    if (!reason->isEmpty())
        co_return TransportResult::failure(QStringLiteral("USB printer %1: %2").arg(m_deviceName, *reason));
    co_return TransportResult::success();
}

void UsbPrinterTransport::disconnect() {
    m_device.reset();
}

} // namespace tallyra
