#pragma once

#include <cstddef>

namespace tallyra::bridge {

// One write to the standard output handle; its result is of no use to the caller.
void writeStandardOutput(const char *data, std::size_t size);

} // namespace tallyra::bridge
