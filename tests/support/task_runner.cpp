/*
 * Lets a test run its thread's Qt event loop, for a fixed time or until a condition holds.
 */
#include "support/task_runner.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace tallyra::test {

void processEventsFor(std::chrono::milliseconds duration) {
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

bool processEventsUntil(const std::function<bool()> &condition, std::chrono::milliseconds limit) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        // Checked only after the condition fails, so one that already holds succeeds whatever the
        // limit.
        if (timer.elapsed() > limit.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace tallyra::test
