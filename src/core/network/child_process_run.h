#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>

namespace tallyra {

// What a child program did: whether it started, whether it outlived its limit, and what it wrote.
struct ChildProcessRun {
    bool started = false;
    QString startError; // why it did not start
    bool timedOut = false;
    QByteArray output;
    QByteArray errors; // only when asked for
};

struct ChildProcessRequest {
    QString program; // a path, started directly (never through a shell)
    QStringList arguments;
    QString workingDirectory; // the register's own when empty
    std::chrono::milliseconds limit{0};
    bool readErrors = false; // standard error is thrown away otherwise
};

// Runs a program to its end, collecting its output from the start. One that is still running at the limit is
// killed (and reaped later without blocking); what it wrote is dropped. Never throws for the program's sake.
QCoro::Task<ChildProcessRun> runChildProcess(ChildProcessRequest request);

} // namespace tallyra
