/*
 * Fires timers on a ManualClock without real waiting. Starting a timer stores a shared Entry and
 * returns a ManualTimer handle that refers to it weakly; stopping only clears the entry's active
 * flag. Callbacks run inside advance(), on the caller's thread, and advance() also drops the
 * inactive entries. Time must be moved through this class for timers to fire on their moment,
 * since moving the clock alone runs no callback.
 */
#include "support/manual_timer_source.h"

#include <algorithm>
#include <utility>

namespace tallyra {

struct ManualTimerSource::Entry {
    std::chrono::nanoseconds due{0};
    std::chrono::milliseconds period{0}; // 0: one-shot
    std::function<void()> callback;
    std::uint64_t order = 0; // timers due at the same moment fire in the order they were started
    bool active = true;
};

namespace {

class ManualTimer final : public TimerSource::Timer {
public:
    explicit ManualTimer(std::weak_ptr<ManualTimerSource::Entry> entry)
        : m_entry(std::move(entry)) {}
    // Dropping the handle stops the timer, so the caller must keep it for as long as the timer
    // should run.
    ~ManualTimer() override { stop(); }
    void stop() override {
        if (const auto entry = m_entry.lock())
            entry->active = false;
    }
    bool isActive() const override {
        const auto entry = m_entry.lock();
        return entry && entry->active;
    }

private:
    std::weak_ptr<ManualTimerSource::Entry> m_entry;
};

} // namespace

ManualTimerSource::ManualTimerSource(ManualClock &clock)
    : m_clock(clock) {}

ManualTimerSource::~ManualTimerSource() = default;

std::unique_ptr<TimerSource::Timer> ManualTimerSource::startPeriodic(std::chrono::milliseconds period,
                                                                     std::function<void()> tick) {
    // A period of 0 would mark the entry as one-shot.
    period = std::max(period, std::chrono::milliseconds(1));
    return start(period, period, std::move(tick));
}

std::unique_ptr<TimerSource::Timer> ManualTimerSource::startSingleShot(std::chrono::milliseconds delay,
                                                                       std::function<void()> fire) {
    // A delay of 0 does not fire here but in the next advance(), even one of 0 ms.
    return start(std::max(delay, std::chrono::milliseconds(0)), std::chrono::milliseconds(0), std::move(fire));
}

std::unique_ptr<TimerSource::Timer> ManualTimerSource::start(std::chrono::milliseconds delay,
                                                             std::chrono::milliseconds period,
                                                             std::function<void()> callback) {
    auto entry = std::make_shared<Entry>();
    entry->due = m_clock.monotonic() + delay;
    entry->period = period;
    entry->callback = std::move(callback);
    entry->order = m_started++;
    m_entries.push_back(entry);
    return std::make_unique<ManualTimer>(entry);
}

// Steps from one due moment to the next, so a callback sees the clock at its own due time. With a
// 10 ms period, advance(25) fires at 10 and 20 and leaves the clock at 25.
void ManualTimerSource::advance(std::chrono::milliseconds step) {
    const std::chrono::nanoseconds target = m_clock.monotonic() + step;
    for (;;) {
        std::erase_if(m_entries, [](const std::shared_ptr<Entry> &entry) { return !entry->active; });
        const auto next = std::min_element(m_entries.begin(), m_entries.end(), [](const auto &a, const auto &b) {
            return a->due != b->due ? a->due < b->due : a->order < b->order;
        });
        if (next == m_entries.end() || (*next)->due > target)
            break;
        // Holds the entry itself, because a callback that starts a timer can reallocate m_entries
        // and invalidate the iterator.
        const std::shared_ptr<Entry> entry = *next;
        m_clock.advance(std::chrono::duration_cast<std::chrono::milliseconds>(entry->due - m_clock.monotonic()));
        // Rearmed or ended before the callback runs, so that isActive() is already false inside a
        // one-shot's callback.
        if (entry->period.count() > 0)
            entry->due += entry->period;
        else
            entry->active = false;
        // A copy: the callback may stop or start timers.
        const std::function<void()> callback = entry->callback;
        callback();
    }
    m_clock.advance(std::chrono::duration_cast<std::chrono::milliseconds>(target - m_clock.monotonic()));
}

int ManualTimerSource::activeTimers() const {
    // Checks the flag because stopped entries stay in the list until the next advance().
    return int(std::count_if(m_entries.begin(), m_entries.end(),
                             [](const std::shared_ptr<Entry> &entry) { return entry->active; }));
}

} // namespace tallyra
