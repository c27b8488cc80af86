// The card terminal's replies, in whatever pieces the port delivers them: the bridge judges them without reading
// outside its buffer, within its time limit, and a result is a code it can print.
#include "fuzz_support.h"

#include "monotonic_clock.h"
#include "serial_port.h"
#include "terminal_exchange.h"
#include "terminal_frames.h"

#include <algorithm>
#include <vector>

using namespace tallyra::bridge;

namespace {

// A port that hands out the input in the piece sizes the input itself gives, and a clock that moves 200 ms with
// each read, as a silent port's read does.
class ScriptedPort final : public SerialPort {
public:
    ScriptedPort(const std::uint8_t *data, std::size_t size, std::uint64_t &now)
        : m_data(data)
        , m_size(size)
        , m_now(now) {}
    int open(int) override { return 0; }
    void configure() override {}
    void clearErrors() override {}
    void purgeReceive() override {}
    int write(const std::uint8_t *, std::size_t size) override { return int(size); }
    std::size_t read(std::uint8_t *data, std::size_t capacity) override {
        m_now += 200;
        if (m_at >= m_size)
            return 0;
        const std::size_t piece = std::min<std::size_t>({std::size_t(m_data[m_at]) + 1, capacity, m_size - m_at - 1});
        ++m_at;
        std::copy(m_data + m_at, m_data + m_at + piece, data);
        m_at += piece;
        return piece;
    }
    void close() override {}

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
    std::uint64_t &m_now;
};

class SteppedClock final : public MonotonicClock {
public:
    explicit SteppedClock(std::uint64_t &now)
        : m_now(now) {}
    std::uint64_t milliseconds() override { return m_now; }

private:
    std::uint64_t &m_now;
};

ReceiveBuffer buffer;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    (void)check_reply_frame(data, size);
    if (size < 1)
        return 0;
    // The first byte picks a sale or a terminal test; the rest is the terminal's side of the line.
    const bool sale = data[0] & 1;
    const std::uint32_t limitMs = sale ? saleTimeLimitMs : testTimeLimitMs;
    std::uint64_t now = 1000;
    ScriptedPort port(data + 1, size - 1, now);
    SteppedClock clock(now);
    (void)run_terminal_exchange(port, clock, buffer, "12345", "77", limitMs, sale);
    if (now - 1000 > limitMs + 200 + 200 * (size + 1))
        tallyra::fuzz::broken("the exchange ends at its time limit once the terminal is silent");
    return 0;
}
