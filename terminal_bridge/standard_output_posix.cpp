#include "standard_output.h"

#include <csignal>
#include <unistd.h>

namespace tallyra::bridge {

void writeStandardOutput(const char *data, std::size_t size) {
    // A reader that went away must not kill the program before it closes its port.
    std::signal(SIGPIPE, SIG_IGN);
    [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, data, size);
}

} // namespace tallyra::bridge
