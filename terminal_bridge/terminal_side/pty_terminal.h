#pragma once

#include "terminal_bytes.h"

#include <chrono>
#include <string>
#include <termios.h>

namespace tallyra::bridge::test {

// The card terminal's end of a pseudo-terminal pair; the program under test opens the other end as its COM port.
class PtyTerminal {
public:
    PtyTerminal();
    ~PtyTerminal();
    PtyTerminal(const PtyTerminal &) = delete;
    PtyTerminal &operator=(const PtyTerminal &) = delete;

    const std::string &devicePath() const { return m_devicePath; }
    // Makes `linkPath` a symbolic link to the device.
    void linkAs(const std::string &linkPath) const;

    // Whatever arrives until `count` bytes are there or the time is up.
    Bytes receive(std::size_t count, std::chrono::milliseconds timeout);
    // The bytes there once any have arrived, or none when `timeout` passes first (or a signal comes).
    Bytes receiveAny(std::chrono::milliseconds timeout);
    void send(const Bytes &bytes);
    // The line settings of the device side, which the program under test changes when it configures its port.
    termios deviceSettings() const;
    void setDeviceSettings(const termios &settings) const;
    // Whether the device is still in exclusive mode, which the program sets while it holds the port.
    bool exclusive() const;
    // Closes the terminal's end: the program's reads then fail (hang-up, EIO).
    void hangUp();

private:
    int m_master = -1;
    int m_heldDevice = -1; // keeps the device side open between runs, so the terminal's end never sees a hang-up
    std::string m_devicePath;
};

} // namespace tallyra::bridge::test
