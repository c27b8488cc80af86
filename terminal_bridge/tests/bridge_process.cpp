/*
 * Runs the bridge as a child process with its output and errors on pipes, and watches it from
 * outside. The constructor starts the child, the two wait methods follow it through /proc while it
 * runs, and finish collects its output, exit status and CPU time. The wait methods need a living
 * child, so they belong before finish, which reaps it and clears m_pid. If finish is never called,
 * the destructor kills and reaps the child.
 */
#include "bridge_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tallyra::bridge::test {

BridgeProcess::BridgeProcess(const Options &options) {
    int output[2];
    int errors[2];
    // O_CLOEXEC closes the child's spare pipe ends at execve. The copies that dup2 makes don't
    // inherit the flag, so its standard output and errors stay open.
    if (pipe2(output, O_CLOEXEC) != 0 || pipe2(errors, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // Everything the child needs is prepared before fork(): the child only calls async-signal-safe functions.
    std::vector<std::string> environment;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        environment.emplace_back(*entry);
    }
    environment.push_back("CORVANE_COM_DIR=" + options.portFolder);
    environment.insert(environment.end(), options.environment.begin(), options.environment.end());
    std::vector<char *> envp;
    // Pointers are taken only once the list is complete: a later push_back could move the strings
    // and leave the pointers dangling.
    for (std::string &entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    // This is only what the child sees as argv[0]; the file executed is always options.program.
    std::string programPath = options.programPath.empty() ? options.program : options.programPath;
    std::vector<std::string> arguments = options.arguments;
    std::vector<char *> argv{programPath.data()};
    for (std::string &argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    m_started = std::chrono::steady_clock::now();
    m_pid = fork();
    if (m_pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (m_pid == 0) {
        dup2(output[1], STDOUT_FILENO);
        dup2(errors[1], STDERR_FILENO);
        execve(options.program.c_str(), argv.data(), envp.data());
        // Reached only when execve fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent, which would otherwise run or be flushed a second time.
        _exit(127);
    }
    ::close(output[1]);
    ::close(errors[1]);
    // With the only read end closed, the child's writes to standard output fail as they do when a
    // reader has gone away.
    if (options.outputReaderGone) {
        ::close(output[0]);
        output[0] = -1;
    }
    m_output = output[0];
    m_errors = errors[0];
}

BridgeProcess::~BridgeProcess() {
    // finish sets m_pid to -1, so this runs only for a child not yet reaped; waiting after the
    // kill leaves no zombie behind.
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_output >= 0) {
        ::close(m_output);
    }
    if (m_errors >= 0) {
        ::close(m_errors);
    }
}

std::uint64_t BridgeProcess::bytesRead() const {
    // The kernel counts every byte a process's read() calls returned, terminal devices included.
    std::ifstream io("/proc/" + std::to_string(m_pid) + "/io");
    // The file holds pairs of a name and a number, so each turn reads one pair.
    for (std::string name; io >> name;) {
        std::uint64_t value = 0;
        io >> value;
        if (name == "rchar:") {
            return value;
        }
    }
    throw std::runtime_error("no read count for process " + std::to_string(m_pid));
}

// `since` is an earlier result of bytesRead. The count is a running total that includes files read
// at startup, so only the difference tells: from 5000, a count of 36 waits for 5036.
bool BridgeProcess::waitUntilRead(std::uint64_t since, std::size_t count, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (bytesRead() < since + count) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool BridgeProcess::waitUntilPolling(int longerThanMs, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // "<number> <argument 1> <argument 2> <argument 3> ..." while the child is blocked in a system call.
        std::ifstream call("/proc/" + std::to_string(m_pid) + "/syscall");
        std::string number;
        std::string fds;
        std::string count;
        std::string waitMs;
        // Arguments are shown in hexadecimal, and the third one of poll is its timeout. A child
        // that is not blocked yields no such fields, so the extraction fails and the loop tries
        // again. The timeout is parsed only once the call is known to be poll.
        if (call >> number >> fds >> count >> waitMs && number == std::to_string(SYS_poll) &&
            std::stoll(waitMs, nullptr, 16) > longerThanMs) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

ProgramRun BridgeProcess::finish(std::chrono::seconds timeout) {
    ProgramRun run;
    // Counted from the start of the child, not from this call, so time spent in the wait methods
    // is used up too.
    const auto deadline = m_started + timeout;
    // Read both pipes until the child closes them (at its exit) or the time is up.
    bool outputOpen = m_output >= 0;
    bool errorsOpen = true;
    while ((outputOpen || errorsOpen) && std::chrono::steady_clock::now() < deadline) {
        // poll skips a negative descriptor and reports nothing for it, so a closed pipe no longer
        // wakes the loop. Serving both pipes together keeps the child from blocking on a full one
        // while the other is being read.
        pollfd pipes[2] = {{outputOpen ? m_output : -1, POLLIN, 0}, {errorsOpen ? m_errors : -1, POLLIN, 0}};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (poll(pipes, 2, static_cast<int>(std::max<long long>(left.count(), 0))) <= 0) {
            continue;
        }
        char chunk[512];
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, a hang-up too: data still in the pipe comes out first,
            // then the 0 that marks it closed.
            if (pipes[i].revents == 0) {
                continue;
            }
            const ssize_t got = ::read(pipes[i].fd, chunk, sizeof chunk);
            if (got > 0) {
                (i == 0 ? run.output : run.errors).append(chunk, static_cast<std::size_t>(got));
            } else {
                (i == 0 ? outputOpen : errorsOpen) = false;
            }
        }
    }
    int status = 0;
    rusage usage{};
    const bool finished = !outputOpen && !errorsOpen;
    if (!finished) {
        kill(m_pid, SIGKILL);
    }
    // wait4 reaps the child like waitpid and also returns the CPU time it used.
    wait4(m_pid, &status, 0, &usage);
    // -1 stands for a run that timed out or was ended by a signal. After a timeout the signal
    // below is normally SIGKILL.
    run.exitCode = finished && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // Fractions of a millisecond are dropped: 1 s and 250900 µs give 1250 ms.
    const auto toMs = [](const timeval &t) { return std::chrono::milliseconds(t.tv_sec * 1000 + t.tv_usec / 1000); };
    run.cpuTime = toMs(usage.ru_utime) + toMs(usage.ru_stime);
    // The number may be reused once the child is reaped, so the destructor must not signal it.
    m_pid = -1;
    run.duration = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_started);
    return run;
}

} // namespace tallyra::bridge::test
