#include "core/network/usb_printer_transport.h"

#include "core/utils/signal_wait.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tallyra {

struct UsbPrinterTransport::Device {
    int descriptor = -1;

    ~Device() {
        if (descriptor >= 0)
            ::close(descriptor);
    }
};

namespace {

QString systemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

// write() to a pipe whose reader is gone raises SIGPIPE, which would end the register. The signal is blocked
// around the call and one it raised is taken back; the write then fails with EPIPE like any other error.
ssize_t writeWithoutSigpipe(int descriptor, const char *data, std::size_t size) {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    const ssize_t result = ::write(descriptor, data, size);
    const int error = errno;
    if (result < 0 && error == EPIPE && !alreadyPending) {
        const timespec noWait{};
        while (sigtimedwait(&pipeSignal, nullptr, &noWait) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return result;
}

} // namespace

UsbPrinterTransport::UsbPrinterTransport(QString deviceName, PrinterTimeouts timeouts)
    : m_deviceName(std::move(deviceName))
    , m_timeouts(timeouts) {}

UsbPrinterTransport::~UsbPrinterTransport() = default;

QCoro::Task<TransportResult> UsbPrinterTransport::connect() {
    disconnect();
    if (m_deviceName.trimmed().isEmpty())
        co_return TransportResult::failure(QStringLiteral("the USB printer has no device name"));
    const QByteArray path = QFile::encodeName(m_deviceName);
    // Non-blocking: a printer that stops reading must not freeze the register; no O_CREAT: a name that is not
    // there is an error, not a new file.
    const int descriptor = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        co_return TransportResult::failure(QStringLiteral("USB printer %1: %2").arg(m_deviceName, systemError(errno)));
    auto device = std::make_unique<Device>();
    device->descriptor = descriptor;
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 || !(S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)))
        co_return TransportResult::failure(QStringLiteral("USB printer %1 is not a device").arg(m_deviceName));
    m_device = std::move(device);
    co_return TransportResult::success();
}

QCoro::Task<TransportResult> UsbPrinterTransport::send(QByteArray bytes) {
    if (!m_device)
        co_return TransportResult::failure(QStringLiteral("USB printer %1 is not open").arg(m_deviceName));
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t step =
            writeWithoutSigpipe(m_device->descriptor, bytes.constData() + written, std::size_t(bytes.size() - written));
        if (step > 0) {
            written += step;
            continue;
        }
        if (step < 0 && errno == EINTR)
            continue;
        if (step < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            co_return TransportResult::failure(
                QStringLiteral("USB printer %1: %2").arg(m_deviceName, systemError(errno)));
        // The device's buffer is full: wait until it takes more.
        QSocketNotifier ready(m_device->descriptor, QSocketNotifier::Write);
        SignalWait wait(m_timeouts.stall);
        wait.on(&ready, &QSocketNotifier::activated);
        const bool writable = co_await wait;
        if (!writable)
            co_return TransportResult::failure(QStringLiteral("USB printer %1 took no data for %2 s")
                                                   .arg(m_deviceName)
                                                   .arg(m_timeouts.stall.count() / 1000.0));
    }
    co_return TransportResult::success();
}

void UsbPrinterTransport::disconnect() {
    m_device.reset();
}

} // namespace tallyra
