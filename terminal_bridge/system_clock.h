/*
 * Declares the operating system's clock, with separate POSIX and Windows implementations.
 */
#pragma once

#include "monotonic_clock.h"

namespace tallyra::bridge {

class SystemClock final : public MonotonicClock {
public:
    std::uint64_t milliseconds() override;
};

} // namespace tallyra::bridge
