#pragma once

#include <cstddef>
#include <cstdint>

namespace tallyra::bridge {

// The serial link to the card terminal. Reads and writes block for at most the port's time-outs:
// a read returns after 10 ms without a new byte or 200 ms in all, a write after 2,000 ms.
class SerialPort {
public:
    virtual ~SerialPort() = default;

    // Opens COM port `number`; 0 on success, otherwise the operating system's error code.
    virtual int open(int number) = 0;
    // Queue sizes, 38,400 baud 8N1 without flow control, time-outs, DTR and RTS raised, both queues purged.
    virtual void configure() = 0;
    virtual void clearErrors() = 0;
    virtual void purgeReceive() = 0;
    // Bytes written, or -1 when the write failed.
    virtual int write(const std::uint8_t *data, std::size_t size) = 0;
    // Bytes read into `data`; 0 after a time-out or a failed read.
    virtual std::size_t read(std::uint8_t *data, std::size_t capacity) = 0;
    virtual void close() = 0;
};

} // namespace tallyra::bridge
