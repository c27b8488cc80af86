// Process start to the login window shown, offscreen, for the register's host code (the start-up probe with a
// stored database and device id from a first run), against a minimal Qt Widgets program that shows one empty
// window (the floor). Time and peak memory are reported with their ratios to the floor; the goals are under
// 400 ms and 120 MB.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

struct Start {
    double seconds = 0; // from the spawn to the line
    double peakMb = 0;  // the process's peak resident memory
    bool ok = false;
};

// Starts `program`, waits for a line starting with `marker` on its output, then for its end.
Start measure(const std::string &program, const std::vector<std::string> &environment, const std::string &marker) {
    Start result;
    int out[2];
    if (pipe(out) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 0x1 /* O_WRONLY */, 0);
    std::vector<char *> env;
    for (char **e = environ; *e; ++e)
        env.push_back(*e);
    for (const std::string &entry : environment)
        env.push_back(const_cast<char *>(entry.c_str()));
    env.push_back(nullptr);
    char *argv[] = {const_cast<char *>(program.c_str()), nullptr};
    const auto started = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return result;
    }
    std::string buffer;
    char chunk[4096];
    std::optional<double> seen;
    for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;) {
        buffer.append(chunk, std::size_t(n));
        if (!seen && buffer.find("\n" + marker) != std::string::npos)
            seen = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (!seen && buffer.rfind(marker, 0) == 0)
            seen = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    close(out[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    result.ok = seen.has_value() && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    result.seconds = seen.value_or(0);
    result.peakMb = double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
    return result;
}

// The probe's folders: a first run below makes the database, the preferences and the device id.
QTemporaryDir &home() {
    static QTemporaryDir dir;
    return dir;
}

std::vector<std::string> probeEnvironment() {
    const std::string root = home().path().toStdString();
    QDir().mkpath(home().path() + QStringLiteral("/data"));
    return {"QT_QPA_PLATFORM=offscreen",         "HOME=" + root,   "XDG_DATA_HOME=" + root + "/data",
            "XDG_CACHE_HOME=" + root + "/cache", "TMPDIR=" + root, "TALLYRA_PROBE_APP_NAME=TallyraStartBench",
            "TALLYRA_PROBE_SCRIPT=/login:close"};
}

struct Totals {
    double seconds = 0;
    double peakMb = 0;
    int runs = 0;
    double meanSeconds() const { return runs ? seconds / runs : 0; }
    double meanMb() const { return runs ? peakMb / runs : 0; }
};

Totals floorTotals;

void report(benchmark::State &state, const Totals &totals) {
    state.counters["peak_MB"] = totals.meanMb();
    state.counters["ms"] = totals.meanSeconds() * 1000.0;
}

void floorWindow(benchmark::State &state) {
    for (auto _ : state) {
        const Start start = measure(BENCH_FLOOR_WINDOW, {"QT_QPA_PLATFORM=offscreen"}, "shown");
        if (!start.ok) {
            state.SkipWithError("the floor program did not show its window");
            return;
        }
        state.SetIterationTime(start.seconds);
        floorTotals.seconds += start.seconds;
        floorTotals.peakMb += start.peakMb;
        ++floorTotals.runs;
    }
    report(state, floorTotals);
}

void appStartToLogin(benchmark::State &state) {
    const auto environment = probeEnvironment();
    if (!measure(TALLYRA_HOST_PROBE, environment, "route /login").ok) { // first start: makes the database
        state.SkipWithError("the register did not show its login page");
        return;
    }
    Totals totals;
    for (auto _ : state) {
        const Start start = measure(TALLYRA_HOST_PROBE, environment, "route /login");
        if (!start.ok) {
            state.SkipWithError("the register did not show its login page");
            return;
        }
        state.SetIterationTime(start.seconds);
        totals.seconds += start.seconds;
        totals.peakMb += start.peakMb;
        ++totals.runs;
    }
    report(state, totals);
    if (floorTotals.runs) {
        state.counters["time_vs_floor"] = totals.meanSeconds() / floorTotals.meanSeconds();
        state.counters["memory_vs_floor"] = totals.meanMb() / floorTotals.meanMb();
    }
    std::printf("start to login: %.0f ms (goal < 400 ms, %s), peak %.1f MB (goal < 120 MB, %s); floor %.0f ms, "
                "%.1f MB\n",
                totals.meanSeconds() * 1000.0, totals.meanSeconds() < 0.4 ? "MET" : "MISSED", totals.meanMb(),
                totals.meanMb() < 120 ? "MET" : "MISSED", floorTotals.meanSeconds() * 1000.0, floorTotals.meanMb());
}

} // namespace

BENCHMARK(floorWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(appStartToLogin)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

BENCHMARK_MAIN();
