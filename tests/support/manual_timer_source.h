#pragma once

#include "core/utils/timer_source.h"
#include "support/manual_clock.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tallyra {

// Timers that fire only when the test moves its ManualClock forward through `advance`, in the order they fall
// due. Callbacks run inside `advance`; work they start on the event loop still needs the loop to run.
class ManualTimerSource final : public TimerSource {
public:
    explicit ManualTimerSource(ManualClock &clock);
    ~ManualTimerSource() override;

    std::unique_ptr<Timer> startPeriodic(std::chrono::milliseconds period, std::function<void()> tick) override;
    std::unique_ptr<Timer> startSingleShot(std::chrono::milliseconds delay, std::function<void()> fire) override;

    // Moves the clock by `step`, firing every timer that falls due on the way at its own time.
    void advance(std::chrono::milliseconds step);
    // Timers started and neither stopped, destroyed nor (one-shot) fired.
    int activeTimers() const;

    struct Entry;

private:
    std::unique_ptr<Timer> start(std::chrono::milliseconds delay, std::chrono::milliseconds period,
                                 std::function<void()> callback);

    ManualClock &m_clock;
    std::vector<std::shared_ptr<Entry>> m_entries;
    std::uint64_t m_started = 0;
};

} // namespace tallyra
