#pragma once

#include <pty_terminal.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace tallyra::cardsim {

namespace test = bridge::test;

struct SimulatorFolders {
    std::string comFolder;     // the register's CORVANE_COM_DIR
    int portNumber = 3;        // linked there as COM<n>
    std::string controlFolder; // mode, go and cmd are read from here, frames.log is written here
};

// A card terminal on a pseudo-terminal linked as <com folder>/COM<n>, for trying card payments by hand and in the
// tools' tests. Each request is answered as the first line of <control>/mode says when the request arrives
// (approve when there is no such file):
//   approve [seconds]   result code 00 after the seconds (0.3)
//   decline [code]      that result code (51) after 0.3 s
//   late [seconds]      approval only after the seconds (80: after the bridge gave up waiting)
//   none                no answer at all
//   garbage             bytes that are no frame, an approval with a wrong check byte and half a frame
//   hold                nothing until a file <control>/go appears; its words are the mode the oldest held request is
//                       then answered with (approve 0 when it is empty), and it is removed
//   busy [seconds]      the busy status every 2 s, then approval after the seconds (10)
//   unplug              the cable is pulled as the request arrives: no answer, the link goes
// <control>/cmd is read and removed at each pass: "unplug" pulls the cable, "plug" puts a new one in, "quit" ends.
// Every byte read, each request with its amount and reference, and every answer are listed in <control>/frames.log.
class CardTerminalSimulator {
public:
    explicit CardTerminalSimulator(SimulatorFolders folders);
    ~CardTerminalSimulator();
    CardTerminalSimulator(const CardTerminalSimulator &) = delete;
    CardTerminalSimulator &operator=(const CardTerminalSimulator &) = delete;

    std::string linkPath() const;
    // The device the link points to; empty while unplugged.
    std::string devicePath() const;
    std::string logPath() const;

    // One pass: the command file, the answers due, a held request's go, then whatever arrives within `wait`.
    // False once told to quit.
    bool step(std::chrono::milliseconds wait);

private:
    using Clock = std::chrono::steady_clock;
    struct Answer {
        Clock::time_point due;
        test::Bytes bytes;
        std::string what;
    };

    void plug();
    void unplug();
    bool obeyCommand();
    void releaseHeld();
    void sendDue();
    void read(std::chrono::milliseconds wait);
    void answer(int request, const std::vector<std::string> &mode);
    void schedule(double seconds, test::Bytes bytes, std::string what);
    std::string controlFile(const char *name) const;
    void log(const std::string &line);

    SimulatorFolders m_folders;
    std::FILE *m_log = nullptr;
    std::unique_ptr<test::PtyTerminal> m_terminal;
    test::Bytes m_pending;
    std::vector<Answer> m_answers;
    std::vector<int> m_held;
    int m_requests = 0;
};

} // namespace tallyra::cardsim
