#pragma once

#include "monotonic_clock.h"
#include "serial_port.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tallyra::bridge {

// Outcomes of an exchange besides the terminal's own codes and status bytes.
constexpr std::int32_t writeFailed = -1025;
constexpr std::int32_t noReply = -1026;
// A sale whose replies never decided it (a status that ends nothing, bytes that form no reply) by its end: the
// terminal may still approve it, so it is never reported as one of the terminal's own refusals.
constexpr std::int32_t noDecision = -1027;
constexpr std::int32_t zeroReply = -1030;
constexpr std::int32_t onlyNegativeAcknowledgements = 21;

constexpr std::uint32_t saleTimeLimitMs = 70000;
constexpr std::uint32_t testTimeLimitMs = 8000;

// A test sends this fixed request.
constexpr std::string_view testAmountDigits = "1";
constexpr std::string_view testReferenceDigits = "0123456789";

// Every byte received during one exchange, in arrival order.
struct ReceiveBuffer {
    static constexpr std::size_t capacity = 2048;
    std::uint8_t bytes[capacity];
    std::size_t count = 0;
};

std::int32_t read_sale_reply(SerialPort &port, MonotonicClock &clock, ReceiveBuffer &buffer, std::uint32_t timeLimitMs);
std::int32_t read_test_reply(SerialPort &port, MonotonicClock &clock, ReceiveBuffer &buffer, std::uint32_t timeLimitMs);

// Sends one request and judges the replies; the port is open and configured.
std::int32_t run_terminal_exchange(SerialPort &port, MonotonicClock &clock, ReceiveBuffer &buffer,
                                   std::string_view amountDigits, std::string_view referenceDigits,
                                   std::uint32_t timeLimitMs, bool sale);

} // namespace tallyra::bridge
