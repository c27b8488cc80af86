// A card terminal for trying card payments without one: it plays the terminal on a pseudo-terminal that the
// register's bridge opens as a COM port.
//   tallyra_card_terminal_sim <com folder> <port number> <control folder>
// Start the register with CORVANE_COM_DIR=<com folder> and set its terminal to serial port COM<port number>. What the
// terminal answers is written into <control folder>/mode (see card_terminal_simulator.h); each request is listed in
// <control folder>/frames.log. It runs until Ctrl+C, a TERM signal or "quit" in <control folder>/cmd, and removes
// its link when it ends.
#include "card_terminal_sim/card_terminal_simulator.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

volatile std::sig_atomic_t stopSignal = 0;

void onStopSignal(int signal) {
    stopSignal = signal;
}

// A signal cuts the wait for bytes short rather than letting it run on.
void stopOn(int signal) {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

} // namespace

int main(int argc, char **argv) {
    const char *usage = "usage: tallyra_card_terminal_sim <com folder> <port number 1-255> <control folder>\n";
    if (argc != 4) {
        std::fputs(usage, stderr);
        return 2;
    }
    char *end = nullptr;
    const long port = std::strtol(argv[2], &end, 10);
    if (end == argv[2] || *end != '\0' || port < 1 || port > 255) {
        std::fprintf(stderr, "tallyra_card_terminal_sim: \"%s\" is no COM port number\n%s", argv[2], usage);
        return 2;
    }
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        stopOn(signal);

    try {
        tallyra::cardsim::CardTerminalSimulator terminal({argv[1], static_cast<int>(port), argv[3]});
        std::printf("card terminal on COM%ld: %s -> %s; it answers as %s/mode says (approve when there is none) and "
                    "lists each request in %s\n",
                    port, terminal.linkPath().c_str(), terminal.devicePath().c_str(), argv[3],
                    terminal.logPath().c_str());
        std::fflush(stdout);
        while (stopSignal == 0 && terminal.step(std::chrono::milliseconds(100))) {
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tallyra_card_terminal_sim: %s\n", e.what());
        return 1;
    }
    std::printf("card terminal on COM%ld ended\n", port);
    return 0;
}
