#include "system_serial_port.h"

#include "port_path.h"
#include "system_clock.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace tallyra::bridge {

namespace {

// termios counts time in steps of 100 ms, so the port's time-outs are kept here and waited with poll().
constexpr int readIntervalMs = 10;
constexpr int readTotalMs = 200;
constexpr int writeTotalMs = 2000;

char portPath[PATH_MAX];

SystemClock systemClock;

// Negative once the deadline has passed.
std::int64_t msUntil(std::uint64_t deadlineMs) {
    return static_cast<std::int64_t>(deadlineMs - systemClock.milliseconds());
}

void sleepUntil(std::uint64_t deadlineMs) {
    for (std::int64_t left = msUntil(deadlineMs); left > 0; left = msUntil(deadlineMs)) {
        poll(nullptr, 0, static_cast<int>(left));
    }
}

int fd(std::intptr_t handle) {
    return static_cast<int>(handle);
}

} // namespace

int SystemSerialPort::open(int number) {
    close();
    if (!posixPortPath(number, std::getenv(portFolderVariable), portPath, sizeof portPath)) {
        return ENAMETOOLONG;
    }
    // Not blocking, so a port without carrier opens at once; reads and writes wait in poll().
    const int descriptor = ::open(portPath, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        return errno;
    }
    if (!isatty(descriptor)) {
        ::close(descriptor);
        return ENOTTY;
    }
    // A COM port belongs to one program at a time, as on Windows.
    if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        ::close(descriptor);
        return EBUSY;
    }
    ioctl(descriptor, TIOCEXCL);
    m_handle = descriptor;
    return 0;
}

void SystemSerialPort::configure() {
    termios settings{};
    tcgetattr(fd(m_handle), &settings);
    cfsetispeed(&settings, B38400);
    cfsetospeed(&settings, B38400);
    // Binary: no translation, no echo, no signals, no software flow control.
    settings.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    settings.c_cflag |= CS8 | CREAD | CLOCAL;
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    tcsetattr(fd(m_handle), TCSANOW, &settings);

    int line = TIOCM_DTR;
    ioctl(fd(m_handle), TIOCMBIS, &line);
    line = TIOCM_RTS;
    ioctl(fd(m_handle), TIOCMBIS, &line);

    clearErrors();
    tcflush(fd(m_handle), TCIOFLUSH);
}

void SystemSerialPort::clearErrors() {
    // Line errors are not latched on POSIX systems: nothing to clear.
}

void SystemSerialPort::purgeReceive() {
    tcflush(fd(m_handle), TCIFLUSH);
}

int SystemSerialPort::write(const std::uint8_t *data, std::size_t size) {
    const std::uint64_t deadline = systemClock.milliseconds() + writeTotalMs;
    std::size_t written = 0;
    while (written < size) {
        const ssize_t count = ::write(fd(m_handle), data + written, size - written);
        if (count > 0) {
            written += static_cast<std::size_t>(count);
            continue;
        }
        if (count < 0 && errno != EAGAIN && errno != EINTR) {
            return written > 0 ? static_cast<int>(written) : -1;
        }
        const std::int64_t left = msUntil(deadline);
        if (left <= 0) {
            break;
        }
        pollfd waiting{fd(m_handle), POLLOUT, 0};
        poll(&waiting, 1, static_cast<int>(left));
    }
    return static_cast<int>(written);
}

std::size_t SystemSerialPort::read(std::uint8_t *data, std::size_t capacity) {
    const std::uint64_t deadline = systemClock.milliseconds() + readTotalMs;
    std::size_t received = 0;
    bool failed = false;
    while (received < capacity) {
        const std::int64_t left = msUntil(deadline);
        if (left <= 0) {
            break;
        }
        // The whole time for the first byte, then 10 ms for each next one.
        const int wait = static_cast<int>(received == 0 || left < readIntervalMs ? left : readIntervalMs);
        pollfd waiting{fd(m_handle), POLLIN, 0};
        const int ready = poll(&waiting, 1, wait);
        if (ready == 0) {
            break;
        }
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            failed = true;
            break;
        }
        const ssize_t count = ::read(fd(m_handle), data + received, capacity - received);
        if (count > 0) {
            received += static_cast<std::size_t>(count);
        } else if (count < 0 && (errno == EAGAIN || errno == EINTR)) {
            continue;
        } else {
            // Hang-up or a device error (EIO): let the read's time pass rather than spin.
            failed = true;
            break;
        }
    }
    if (failed) {
        sleepUntil(deadline);
    }
    return received;
}

void SystemSerialPort::close() {
    if (m_handle < 0) {
        return;
    }
    ioctl(fd(m_handle), TIOCNXCL);
    ::close(fd(m_handle));
    m_handle = -1;
}

} // namespace tallyra::bridge
