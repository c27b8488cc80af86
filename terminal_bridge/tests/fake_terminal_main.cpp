// A scripted card terminal on a pseudo-terminal, for runs of the Windows build under wine:
//   corvane_fake_terminal <link path> <expected request, hex> <reply, hex>
// Links the device to <link path>, prints "ready", waits up to 60 s for the request, answers, and exits 0 when the
// request was exactly the expected one.
#include "pty_terminal.h"

#include <cstdio>
#include <thread>

using namespace std::chrono_literals;
using namespace tallyra::bridge::test;

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <link path> <expected request hex> <reply hex>\n", argv[0]);
        return 2;
    }
    PtyTerminal terminal;
    terminal.linkAs(argv[1]);
    std::printf("ready\n");
    std::fflush(stdout);

    const Bytes expected = fromHex(argv[2]);
    const Bytes request = terminal.receive(expected.size(), 60s);
    if (request != expected) {
        std::fprintf(stderr, "fake terminal: expected %s\n               received %s\n", toHex(expected).c_str(),
                     toHex(request).c_str());
        return 1;
    }
    terminal.send(fromHex(argv[3]));
    // Let the program read the reply before the device goes away.
    std::this_thread::sleep_for(3s);
    return 0;
}
