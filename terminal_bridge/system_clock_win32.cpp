#include "system_clock.h"

#include <windows.h>

namespace tallyra::bridge {

// The 64-bit tick count: the 32-bit one wraps after 49.7 days.
std::uint64_t SystemClock::milliseconds() {
    return GetTickCount64();
}

} // namespace tallyra::bridge
