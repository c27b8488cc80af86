/*
 * Parses the command, opens and configures the port, then runs one exchange whose result fills
 * both echo and amount and decides the exit code.
 */
#include "bridge_run.h"

namespace tallyra::bridge {

BridgeOutcome run_bridge(ArgumentList arguments, SerialPort &port, MonotonicClock &clock, ReceiveBuffer &buffer) {
    BridgeOutcome outcome;
    const ParsedCommand command = parse_command_line(arguments);
    if (command.mode == -1 || command.port < 1) {
        return outcome;
    }

    const int error = port.open(command.port);
    // A failed open puts the system's error code in echo and leaves open and amount at -1;
    // portOpened stays false, so the caller has nothing to close.
    if (error != 0) {
        outcome.echo = error;
        return outcome;
    }
    outcome.portOpened = true;

    port.configure();
    const bool sale = command.mode == 1;
    const std::int32_t result = sale ? run_terminal_exchange(port, clock, buffer, command.amountDigits(),
                                                             command.referenceDigits(), saleTimeLimitMs, true)
                                     : run_terminal_exchange(port, clock, buffer, testAmountDigits, testReferenceDigits,
                                                             testTimeLimitMs, false);
    outcome.open = 0;
    outcome.echo = result;
    outcome.amount = result;
    outcome.exitCode = result == 0 ? 0 : 1;
    return outcome;
}

} // namespace tallyra::bridge
