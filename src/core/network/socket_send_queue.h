#pragma once

// Socket calls Qt does not offer, for the raw printer connection. Plain C++ over the system's socket API.

#include <cstdint>
#include <optional>

namespace tallyra {

// Ends the sending half of a connected socket, so the peer reads the end of the data; false when refused.
bool shutdownSending(std::intptr_t descriptor);
// Bytes sent that the peer has not acknowledged yet; none where the system cannot tell (Windows).
std::optional<std::int64_t> unacknowledgedBytes(std::intptr_t descriptor);

} // namespace tallyra
