/*
 * Runs a child program inside a coroutine, waiting on its signals so the event loop keeps turning.
 * Output is gathered by handlers that write into the result in the coroutine's frame, up to a size
 * cap. The loop ends when the process stops or the deadline passes.
 */
#include "core/network/child_process_run.h"

#include "core/utils/signal_wait.h"

#include <QProcess>

#include <memory>

namespace tallyra {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Far more than any program the register starts writes; a runaway one must not fill the memory.
constexpr qsizetype outputLimit = 1024 * 1024;

// Bytes past the cap are read but dropped: with 1048570 held, a 20-byte chunk adds 6.
void collect(QByteArray &target, const QByteArray &chunk) {
    if (target.size() < outputLimit)
        target.append(chunk.left(outputLimit - target.size()));
}

} // namespace

QCoro::Task<ChildProcessRun> runChildProcess(ChildProcessRequest request) {
    ChildProcessRun run;
    std::unique_ptr<QProcess> process(new QProcess);
    process->setProgram(request.program);
    process->setArguments(request.arguments);
    if (!request.workingDirectory.isEmpty())
        process->setWorkingDirectory(request.workingDirectory);
    // A program that reads its input gets end of file instead of waiting.
    process->setStandardInputFile(QProcess::nullDevice());
    if (!request.readErrors)
        process->setStandardErrorFile(QProcess::nullDevice());
    ChildProcessRun *target = &run;
    QObject::connect(process.get(), &QProcess::readyReadStandardOutput, process.get(),
                     [target, child = process.get()] { collect(target->output, child->readAllStandardOutput()); });
    if (request.readErrors)
        QObject::connect(process.get(), &QProcess::readyReadStandardError, process.get(),
                         [target, child = process.get()] { collect(target->errors, child->readAllStandardError()); });

    const auto deadline = SteadyClock::now() + request.limit;
    process->start(QIODevice::ReadOnly);
    while (process->state() != QProcess::NotRunning) {
        // Rounded down to whole milliseconds, so the default limit of 0 times out at the first
        // check.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
        if (left <= std::chrono::milliseconds(0)) {
            run.timedOut = true;
            break;
        }
        SignalWait wait(left);
        wait.on(process.get(), &QProcess::finished);
        // A program that fails to start emits no finished signal, so this one must wake the loop
        // too.
        wait.on(process.get(), &QProcess::errorOccurred);
        co_await wait;
    }

    if (run.timedOut) {
        // Killed and left to be reaped when it ends, so the register never blocks on a program stuck in a device.
        QProcess *abandoned = process.release();
        // The handlers point into this frame, which is about to go. This must come before the
        // connect below, which it would otherwise undo.
        abandoned->disconnect();
        QObject::connect(abandoned, &QProcess::finished, abandoned, &QObject::deleteLater);
        abandoned->kill();
        run.started = true;
        run.output.clear();
        run.errors.clear();
        co_return run;
    }
    if (process->error() == QProcess::FailedToStart) {
        run.startError = process->errorString();
        co_return run;
    }
    run.started = true;
    // Picks up what was still buffered when the program ended.
    collect(run.output, process->readAllStandardOutput());
    if (request.readErrors)
        collect(run.errors, process->readAllStandardError());
    co_return run;
}

} // namespace tallyra
