#pragma once

#include <chrono>

namespace tallyra {

// Work that must finish before the program ends, such as removing the stored sign-in: closing the window while it
// runs would leave the next start signed in. Held for the work's lifetime; the host waits for it after its loop.
class QuitGuard {
public:
    QuitGuard();
    ~QuitGuard();
    QuitGuard(const QuitGuard &) = delete;
    QuitGuard &operator=(const QuitGuard &) = delete;

    static int pending();

    // Runs events until no guard is held or the limit has passed; false when some work is still running.
    static bool waitForPending(std::chrono::milliseconds limit);
};

} // namespace tallyra
