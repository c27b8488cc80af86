#pragma once

#include "monotonic_clock.h"
#include "serial_port.h"
#include "terminal_bytes.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace tallyra::bridge::test {

// Starts far from zero so that nothing can rely on the tick beginning at 0.
class FakeClock final : public MonotonicClock {
public:
    explicit FakeClock(std::uint64_t start = 4'294'960'000ULL)
        : now(start) {}
    std::uint64_t milliseconds() override { return now; }

    std::uint64_t now;
};

// A terminal that answers from a script: each chunk arrives at its time (ms after the request was written),
// one chunk per read at most. Reads wait like the real port: at most 200 ms of the fake clock.
class FakeSerialPort final : public SerialPort {
public:
    struct Chunk {
        std::uint64_t atMs;
        Bytes bytes;
    };
    enum class WriteMode { complete, fails, short_ };

    explicit FakeSerialPort(FakeClock &clock)
        : m_clock(clock) {}

    void arrive(std::uint64_t atMs, Bytes bytes) { m_script.push_back({atMs, std::move(bytes)}); }

    int open(int number) override {
        openedPort = number;
        calls += "open;";
        return openError;
    }
    void configure() override { calls += "configure;"; }
    void clearErrors() override { calls += "clear;"; }
    void purgeReceive() override { calls += "purge;"; }
    int write(const std::uint8_t *data, std::size_t size) override {
        calls += "write;";
        written.assign(data, data + size);
        m_writtenAt = m_clock.now;
        switch (writeMode) {
        case WriteMode::fails:
            return -1;
        case WriteMode::short_:
            return static_cast<int>(size) - 1;
        case WriteMode::complete:
            break;
        }
        return static_cast<int>(size);
    }
    std::size_t read(std::uint8_t *data, std::size_t capacity) override {
        ++reads;
        if (m_next < m_script.size()) {
            Chunk &chunk = m_script[m_next];
            const std::uint64_t due = m_writtenAt + chunk.atMs;
            if (due <= m_clock.now + 200) {
                m_clock.now = std::max(m_clock.now, due) + 1;
                const std::size_t count = std::min(capacity, chunk.bytes.size() - m_offset);
                std::copy_n(chunk.bytes.begin() + static_cast<std::ptrdiff_t>(m_offset), count, data);
                m_offset += count;
                if (m_offset == chunk.bytes.size()) {
                    ++m_next;
                    m_offset = 0;
                }
                return count;
            }
        }
        m_clock.now += 200;
        return 0;
    }
    void close() override { calls += "close;"; }

    int openError = 0;
    int openedPort = 0;
    WriteMode writeMode = WriteMode::complete;
    Bytes written;
    std::string calls;
    int reads = 0;

private:
    FakeClock &m_clock;
    std::vector<Chunk> m_script;
    std::size_t m_next = 0;
    std::size_t m_offset = 0;
    std::uint64_t m_writtenAt = 0;
};

} // namespace tallyra::bridge::test
