#pragma once

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tallyra::bench {

// Console reporter that also remembers each benchmark's mean real time, so a program can print ratios.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "mean")
                m_seconds[run.benchmark_name()] = run.GetAdjustedRealTime() * unitSeconds(run.time_unit);
        ConsoleReporter::ReportRuns(runs);
    }

    double seconds(const std::string &name) const {
        auto it = m_seconds.find(name);
        return it == m_seconds.end() ? 0.0 : it->second;
    }

    // Prints "<measured> / <reference> = ratio", for a figure to watch that has no goal.
    void printRatio(const std::string &measured, const std::string &reference) const {
        const double a = seconds(measured);
        const double b = seconds(reference);
        if (a > 0 && b > 0)
            std::printf("ratio %s / %s = %.2fx\n", measured.c_str(), reference.c_str(), a / b);
    }

    // Prints "<measured> / <reference> = ratio (goal ...)" and says whether the goal was met.
    void printRatio(const std::string &measured, const std::string &reference, double goal) const {
        const double a = seconds(measured);
        const double b = seconds(reference);
        if (a <= 0 || b <= 0)
            return;
        const double ratio = a / b;
        std::printf("ratio %s / %s = %.2fx (goal: within %.2fx) %s\n", measured.c_str(), reference.c_str(), ratio, goal,
                    ratio <= goal ? "MET" : "MISSED");
    }

private:
    static double unitSeconds(benchmark::TimeUnit unit) {
        switch (unit) {
        case benchmark::kNanosecond:
            return 1e-9;
        case benchmark::kMicrosecond:
            return 1e-6;
        case benchmark::kMillisecond:
            return 1e-3;
        case benchmark::kSecond:
            return 1.0;
        }
        return 1.0;
    }

    std::map<std::string, double> m_seconds;
};

// Watches how long the GUI thread is held up while its event loop runs: a timer ticks every millisecond, and the
// longest gap between two ticks is the longest stall. Also counts the ticks later than 5 ms, over all runs, and
// keeps the most processor time the GUI thread itself spent between two ticks: on a loaded machine a long gap
// with little of it is the thread waiting for a processor, not work of ours.
class GuiStallWatch {
public:
    GuiStallWatch() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }

    void start() {
        m_clock.start();
        m_lastTick = 0;
        m_lastBusy = threadNanoseconds();
        m_longest = 0;
        m_timer.start();
    }
    // Stops watching and answers the longest gap of this run in milliseconds.
    double stop() {
        tick();
        m_timer.stop();
        m_seconds += double(m_clock.nsecsElapsed()) / 1e9;
        return double(m_longest) / 1e6;
    }
    double slowTicksPerSecond() const { return m_seconds > 0 ? m_slowTicks / m_seconds : 0; }
    // Over all runs, in milliseconds.
    double longestBusy() const { return double(m_longestBusy) / 1e6; }

private:
    static qint64 threadNanoseconds() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    }

    void tick() {
        const qint64 busy = threadNanoseconds();
        m_longestBusy = std::max(m_longestBusy, busy - m_lastBusy);
        m_lastBusy = busy;
        const qint64 now = m_clock.nsecsElapsed();
        m_longest = std::max(m_longest, now - m_lastTick);
        if (now - m_lastTick > 5000000)
            ++m_slowTicks;
        m_lastTick = now;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastTick = 0;
    qint64 m_longest = 0;
    qint64 m_lastBusy = 0;
    qint64 m_longestBusy = 0;
    int m_slowTicks = 0;
    double m_seconds = 0;
};

} // namespace tallyra::bench
