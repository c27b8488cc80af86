/*
 * Plays the terminal's end of the line through a pseudo-terminal. The constructor opens the
 * master, which carries the bytes in both directions, and then keeps a descriptor of its own on
 * the device side. Settings and exclusive mode belong to the device, not to a descriptor, so what
 * the program changes through its own descriptor can be read through the held one. After hangUp
 * both descriptors are -1 and the object can no longer exchange bytes.
 */
#include "pty_terminal.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <unistd.h>

namespace tallyra::bridge::test {

namespace {

std::runtime_error systemError(const std::string &what) {
    return std::runtime_error(what + " failed: errno " + std::to_string(errno));
}

} // namespace

PtyTerminal::PtyTerminal() {
    // O_NOCTTY keeps the pair from becoming this process's controlling terminal, and O_CLOEXEC
    // keeps the descriptor out of the programs it starts.
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) {
        throw systemError("posix_openpt");
    }
    char name[128];
    if (ptsname_r(m_master, name, sizeof name) != 0) {
        throw systemError("ptsname_r");
    }
    m_devicePath = name;
    m_heldDevice = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_heldDevice < 0) {
        throw systemError("open " + m_devicePath);
    }
}

PtyTerminal::~PtyTerminal() {
    hangUp();
}

// An old entry at the path has to go first, because symlink fails when the name exists. The result
// of unlink is not checked: a missing entry is the normal case.
void PtyTerminal::linkAs(const std::string &linkPath) const {
    ::unlink(linkPath.c_str());
    if (::symlink(m_devicePath.c_str(), linkPath.c_str()) != 0) {
        throw systemError("symlink " + linkPath);
    }
}

Bytes PtyTerminal::receive(std::size_t count, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    Bytes bytes;
    while (bytes.size() < count) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The time left is cut to whole milliseconds, so the wait ends within the last one. What
        // has arrived by then is returned, even if it is short.
        if (left.count() <= 0) {
            break;
        }
        pollfd waiting{m_master, POLLIN, 0};
        if (poll(&waiting, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        std::uint8_t chunk[256];
        // Never asks for more than is still wanted, so bytes beyond `count` stay queued for the
        // next call.
        const ssize_t got = ::read(m_master, chunk, std::min(sizeof chunk, count - bytes.size()));
        if (got <= 0) {
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    return bytes;
}

Bytes PtyTerminal::receiveAny(std::chrono::milliseconds timeout) {
    pollfd waiting{m_master, POLLIN, 0};
    if (poll(&waiting, 1, static_cast<int>(timeout.count())) <= 0) {
        return {};
    }
    std::uint8_t chunk[512];
    // One read only: what exceeds the chunk is left for the next call.
    const ssize_t got = ::read(m_master, chunk, sizeof chunk);
    return got > 0 ? Bytes(chunk, chunk + got) : Bytes();
}

void PtyTerminal::send(const Bytes &bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t count = ::write(m_master, bytes.data() + sent, bytes.size() - sent);
        if (count < 0 && errno != EINTR) {
            throw systemError("write to the terminal's end");
        }
        // A write may take only part of the bytes, and one interrupted by a signal takes none; the
        // loop goes on from where it stopped.
        sent += count > 0 ? static_cast<std::size_t>(count) : 0;
    }
}

termios PtyTerminal::deviceSettings() const {
    termios settings{};
    if (tcgetattr(m_heldDevice, &settings) != 0) {
        throw systemError("tcgetattr " + m_devicePath);
    }
    return settings;
}

void PtyTerminal::setDeviceSettings(const termios &settings) const {
    if (tcsetattr(m_heldDevice, TCSANOW, &settings) != 0) {
        throw systemError("tcsetattr " + m_devicePath);
    }
}

bool PtyTerminal::exclusive() const {
    int exclusive = 0;
    if (ioctl(m_heldDevice, TIOCGEXCL, &exclusive) != 0) {
        throw systemError("TIOCGEXCL " + m_devicePath);
    }
    return exclusive != 0;
}

// Resetting each descriptor to -1 lets the destructor run after an explicit call without closing a
// number that may since belong to another file.
void PtyTerminal::hangUp() {
    if (m_heldDevice >= 0) {
        ::close(m_heldDevice);
        m_heldDevice = -1;
    }
    if (m_master >= 0) {
        ::close(m_master);
        m_master = -1;
    }
}

} // namespace tallyra::bridge::test
