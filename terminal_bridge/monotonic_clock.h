#pragma once

#include <cstdint>

namespace tallyra::bridge {

// Milliseconds that never go back and never wrap in practice; only differences between readings mean anything.
class MonotonicClock {
public:
    virtual ~MonotonicClock() = default;
    virtual std::uint64_t milliseconds() = 0;
};

} // namespace tallyra::bridge
