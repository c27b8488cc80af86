/*
 * Reads CLOCK_MONOTONIC, which setting the wall clock does not move, and cuts it to whole
 * milliseconds.
 */
#include "system_clock.h"

#include <ctime>

namespace tallyra::bridge {

std::uint64_t SystemClock::milliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

} // namespace tallyra::bridge
