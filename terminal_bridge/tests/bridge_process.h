#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tallyra::bridge::test {

struct ProgramRun {
    std::string output;
    std::string errors;
    int exitCode = -1;
    int signal = 0; // the signal that ended the child, if one did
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
        bool outputReaderGone = false;        // the reading end of standard output is closed from the start
    };

    explicit BridgeProcess(const Options &options);
    ~BridgeProcess();
    BridgeProcess(const BridgeProcess &) = delete;
    BridgeProcess &operator=(const BridgeProcess &) = delete;

    // The bytes the child has read so far, from any file; once it is running, only from its port.
    std::uint64_t bytesRead() const;
    // Waits until the child has read `count` bytes more than `since` (a value of bytesRead()); whether it did.
    bool waitUntilRead(std::uint64_t since, std::size_t count, std::chrono::milliseconds timeout) const;
    // Waits until the child sits in poll() with a time-out longer than `longerThanMs`; whether it did. The port's
    // read waits a short gap for each next byte and longer only for the first byte of a new read, so this tells
    // when what came so far has been handed on.
    bool waitUntilPolling(int longerThanMs, std::chrono::milliseconds timeout) const;

    // Waits for the exit; a child still running after `timeout` is killed and reported with exit code -1.
    ProgramRun finish(std::chrono::seconds timeout = std::chrono::seconds(30));

private:
    pid_t m_pid = -1;
    int m_output = -1;
    int m_errors = -1;
    std::chrono::steady_clock::time_point m_started;
};

} // namespace tallyra::bridge::test
