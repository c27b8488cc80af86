#pragma once

#include "command_line.h"
#include "monotonic_clock.h"
#include "serial_port.h"
#include "terminal_exchange.h"

#include <cstdint>

namespace tallyra::bridge {

struct BridgeOutcome {
    std::int32_t open = -1;
    std::int32_t echo = -1;
    std::int32_t amount = -1;
    int exitCode = 1;
    bool portOpened = false; // open() succeeded: the caller closes the port after printing the line
};

// One run of the tool up to its result: parse, open, configure, exchange.
BridgeOutcome run_bridge(ArgumentList arguments, SerialPort &port, MonotonicClock &clock, ReceiveBuffer &buffer);

} // namespace tallyra::bridge
