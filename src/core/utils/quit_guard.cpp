/*
 * Counts the guards alive in one shared counter and, before quitting, keeps the event loop turning
 * until it reaches zero or time runs out.
 */
#include "core/utils/quit_guard.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>

namespace tallyra {

namespace {

// GUI thread only, like the work it guards.
int heldGuards = 0;

} // namespace

QuitGuard::QuitGuard() {
    ++heldGuards;
}

QuitGuard::~QuitGuard() {
    --heldGuards;
}

int QuitGuard::pending() {
    return heldGuards;
}

bool QuitGuard::waitForPending(std::chrono::milliseconds limit) {
    if (heldGuards == 0)
        return true;
    qInfo().noquote() << "Waiting for" << heldGuards << "unfinished task(s) before quitting";
    const QDeadlineTimer deadline(limit);
    // Guarded work may need events to finish, so they are run in short passes, with the count and
    // the deadline looked at again between them.
    while (heldGuards > 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    if (heldGuards > 0)
        qWarning().noquote() << "Quitting with" << heldGuards << "task(s) unfinished";
    return heldGuards == 0;
}

} // namespace tallyra
