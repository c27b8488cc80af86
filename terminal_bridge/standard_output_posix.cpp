#include "standard_output.h"

#include <unistd.h>

namespace tallyra::bridge {

void writeStandardOutput(const char *data, std::size_t size) {
    [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, data, size);
}

} // namespace tallyra::bridge
