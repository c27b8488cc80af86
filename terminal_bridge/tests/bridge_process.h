#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tallyra::bridge::test {

struct ProgramRun {
    std::string output;
    std::string errors;
    int exitCode = -1;
    std::chrono::milliseconds duration{0};
    std::chrono::milliseconds cpuTime{0}; // user and system time of the child
};

// The built program as a child process with its COM ports in `portFolder`; standard output and errors captured.
class BridgeProcess {
public:
    struct Options {
        std::string program;
        std::vector<std::string> arguments;
        std::string portFolder;
        std::string programPath;              // what the child sees as its own path; the program's path when empty
        std::vector<std::string> environment; // extra NAME=value entries
    };

    explicit BridgeProcess(const Options &options);
    ~BridgeProcess();
    BridgeProcess(const BridgeProcess &) = delete;
    BridgeProcess &operator=(const BridgeProcess &) = delete;

    // Waits for the exit; a child still running after `timeout` is killed and reported with exit code -1.
    ProgramRun finish(std::chrono::seconds timeout = std::chrono::seconds(30));

private:
    pid_t m_pid = -1;
    int m_output = -1;
    int m_errors = -1;
    std::chrono::steady_clock::time_point m_started;
};

} // namespace tallyra::bridge::test
