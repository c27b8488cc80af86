#pragma once

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdio>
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

} // namespace tallyra::bench
