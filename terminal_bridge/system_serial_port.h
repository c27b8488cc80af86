#pragma once

#include "serial_port.h"

#include <cstdint>

namespace tallyra::bridge {

// The operating system's serial port: termios and poll() on POSIX systems, the comm API on Windows.
class SystemSerialPort final : public SerialPort {
public:
    SystemSerialPort() = default;
    ~SystemSerialPort() override { close(); }
    SystemSerialPort(const SystemSerialPort &) = delete;
    SystemSerialPort &operator=(const SystemSerialPort &) = delete;

    int open(int number) override;
    void configure() override;
    void clearErrors() override;
    void purgeReceive() override;
    int write(const std::uint8_t *data, std::size_t size) override;
    std::size_t read(std::uint8_t *data, std::size_t capacity) override;
    void close() override;

private:
    std::intptr_t m_handle = -1; // a file descriptor or a HANDLE; -1 when closed on both
};

} // namespace tallyra::bridge
