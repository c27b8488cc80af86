#include "bridge_main.h"

#include "bridge_run.h"
#include "result_line.h"
#include "standard_output.h"
#include "system_clock.h"
#include "system_serial_port.h"

namespace tallyra::bridge {

namespace {

// Fixed storage for the life of the process.
ReceiveBuffer receiveBuffer;

} // namespace

int bridge_main(int argc, char **argv) {
    SystemSerialPort port;
    SystemClock clock;
    // The program's own path is never part of the command: a folder named "sale" must not make a sale.
    const ArgumentList arguments{argc > 1 ? argv + 1 : nullptr, argc > 1 ? argc - 1 : 0};
    const BridgeOutcome outcome = run_bridge(arguments, port, clock, receiveBuffer);
    const ResultLine line(outcome.open, outcome.echo, outcome.amount);
    writeStandardOutput(line.data(), line.size());
    if (outcome.portOpened) {
        port.close();
    }
    return outcome.exitCode;
}

} // namespace tallyra::bridge
