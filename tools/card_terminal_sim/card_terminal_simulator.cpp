/*
 * Plays a card terminal on a pseudo-terminal and reacts to payment requests as small text files in
 * a control folder say. Repeated calls to step drive it: a pass obeys a command, releases a held
 * request, sends what is due and reads new bytes. A request found while reading is not answered on
 * the spot: answer turns its mode into timed entries in m_answers, which sendDue writes out on a
 * later pass. An empty m_terminal means unplugged; queued answers, held requests and the request
 * count outlive an unplug and a new plug.
 */
#include "card_terminal_sim/card_terminal_simulator.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/time.h>
#include <thread>

namespace tallyra::cardsim {

namespace fs = std::filesystem;
using test::Bytes;

namespace {

constexpr double replyDelay = 0.3;
constexpr double busyInterval = 2.0;

// The words of a control file's first line; none when there is no such file.
std::vector<std::string> firstLineWords(const std::string &path) {
    std::ifstream file(path);
    std::string line;
    // When the file could not be opened this read fails and leaves the line empty, so a missing
    // file and an empty first line both give an empty list.
    std::getline(file, line);
    std::istringstream words(line);
    std::vector<std::string> list;
    for (std::string word; words >> word;)
        list.push_back(word);
    return list;
}

// The number after the mode's name, or `otherwise` when there is none or it is no number of seconds.
double numberArgument(const std::vector<std::string> &mode, double otherwise) {
    if (mode.size() < 2)
        return otherwise;
    char *end = nullptr;
    const double value = std::strtod(mode[1].c_str(), &end);
    // The whole word must be a number, so "5s" falls back to the default, as do negative values,
    // "nan" and "inf". The upper bound also keeps the conversion to clock ticks in schedule within
    // range and limits how many statuses "busy" can queue.
    return end != mode[1].c_str() && *end == '\0' && value >= 0 && value < 86400 ? value : otherwise;
}

std::string joined(const std::vector<std::string> &words) {
    std::string text;
    for (const std::string &word : words)
        text += (text.empty() ? "" : " ") + word;
    return text;
}

// 15525 -> "155.25"
std::string amountText(std::int64_t halalas) {
    // Adding 100 and dropping the first digit keeps a leading zero: 15505 gives 105, then "05", so
    // the text is "155.05".
    const std::string cents = std::to_string(100 + halalas % 100).substr(1);
    return std::to_string(halalas / 100) + "." + cents;
}

// The result code of a decline as the terminal sends it: two to four digits.
std::string resultDigits(const std::vector<std::string> &mode) {
    const std::string given = mode.size() > 1 ? mode[1] : std::string("51");
    const bool digits = given.size() <= 4 && !given.empty() &&
                        std::all_of(given.begin(), given.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits)
        return "51";
    // A single digit is padded, so "5" becomes "05"; "12345" or "5x" has already become "51"
    // above.
    return given.size() < 2 ? "0" + given : given;
}

} // namespace

// The order matters: the log lies in the control folder, so the folder comes first, and plug
// writes to the log, so the log must be open before it.
CardTerminalSimulator::CardTerminalSimulator(SimulatorFolders folders)
    : m_folders(std::move(folders)) {
    fs::create_directories(m_folders.comFolder);
    fs::create_directories(m_folders.controlFolder);
    m_log = std::fopen(logPath().c_str(), "a");
    if (!m_log)
        throw std::runtime_error("cannot write " + logPath() + ": " + std::strerror(errno));
    plug();
}

// unplug still writes to the log, so the file is closed last.
CardTerminalSimulator::~CardTerminalSimulator() {
    if (m_terminal)
        unplug();
    log("END");
    std::fclose(m_log);
}

std::string CardTerminalSimulator::linkPath() const {
    return (fs::path(m_folders.comFolder) / ("COM" + std::to_string(m_folders.portNumber))).string();
}

std::string CardTerminalSimulator::devicePath() const {
    return m_terminal ? m_terminal->devicePath() : std::string();
}

std::string CardTerminalSimulator::logPath() const {
    return controlFile("frames.log");
}

std::string CardTerminalSimulator::controlFile(const char *name) const {
    return (fs::path(m_folders.controlFolder) / name).string();
}

bool CardTerminalSimulator::step(std::chrono::milliseconds wait) {
    if (!obeyCommand())
        return false;
    releaseHeld();
    sendDue();
    // Never sleep past the next answer.
    if (!m_answers.empty()) {
        // sendDue has just removed what was due, so the earliest entry left decides how long this
        // pass may wait.
        const auto next = std::min_element(m_answers.begin(), m_answers.end(),
                                           [](const Answer &a, const Answer &b) { return a.due < b.due; });
        // Rounded up, because 0.4 ms cut down to 0 would make the passes spin until the answer is
        // due. An answer that fell due in the meantime gives a negative time, which the clamp
        // turns into no wait.
        const auto untilDue = std::chrono::ceil<std::chrono::milliseconds>(next->due - Clock::now());
        wait = std::clamp(untilDue, std::chrono::milliseconds(0), wait);
    }
    read(wait);
    return true;
}

void CardTerminalSimulator::plug() {
    auto terminal = std::make_unique<test::PtyTerminal>();
    terminal->linkAs(linkPath());
    // Taken over only once the link exists, so if linking throws, m_terminal is left as it was.
    m_terminal = std::move(terminal);
    // Half a frame from before the cable was pulled must not be joined to the first bytes on the
    // new device.
    m_pending.clear();
    log("PLUG " + linkPath() + " -> " + m_terminal->devicePath());
}

void CardTerminalSimulator::unplug() {
    std::error_code ignored;
    fs::remove(linkPath(), ignored);
    m_terminal.reset();
    log("UNPLUG (link removed, device closed)");
}

bool CardTerminalSimulator::obeyCommand() {
    const std::string path = controlFile("cmd");
    if (!fs::exists(path))
        return true;
    const std::vector<std::string> command = firstLineWords(path);
    std::error_code ignored;
    // Removed before it is acted on, so one file is one command and the next pass does not repeat
    // it.
    fs::remove(path, ignored);
    const std::string name = command.empty() ? std::string() : command.front();
    log("CMD " + joined(command));
    if (name == "quit")
        return false;
    if (name == "unplug" && m_terminal)
        unplug();
    else if (name == "plug" && !m_terminal)
        plug();
    else if (name != "unplug" && name != "plug")
        log("UNKNOWN command; nothing done");
    return true;
}

void CardTerminalSimulator::releaseHeld() {
    const std::string path = controlFile("go");
    // A go file that appears while nothing is held stays in place and releases the next request
    // that is held.
    if (m_held.empty() || !fs::exists(path))
        return;
    std::vector<std::string> mode = firstLineWords(path);
    std::error_code ignored;
    fs::remove(path, ignored);
    // With no delay the approval goes out in this same pass, since step calls sendDue right after
    // this.
    if (mode.empty())
        mode = {"approve", "0"};
    const int request = m_held.front();
    m_held.erase(m_held.begin());
    log("GO request " + std::to_string(request) + ": " + joined(mode));
    answer(request, mode);
}

void CardTerminalSimulator::sendDue() {
    // Read once, so everything in this pass is measured against the same moment.
    const Clock::time_point now = Clock::now();
    // In the order they fall due; those due at the same moment in the order they were made.
    std::stable_sort(m_answers.begin(), m_answers.end(),
                     [](const Answer &a, const Answer &b) { return a.due < b.due; });
    auto due = m_answers.begin();
    for (; due != m_answers.end() && due->due <= now; ++due) {
        if (!m_terminal) {
            log("SEND-SKIPPED " + due->what + " (unplugged)");
            // The answer is lost, not kept for the next plug: the erase below drops it with those
            // sent and those that failed.
            continue;
        }
        try {
            m_terminal->send(due->bytes);
            log("SENT " + due->what + ": " + test::toHex(due->bytes));
        } catch (const std::exception &e) {
            log("SEND-FAILED " + due->what + ": " + e.what());
        }
    }
    m_answers.erase(m_answers.begin(), due);
}

void CardTerminalSimulator::read(std::chrono::milliseconds wait) {
    if (!m_terminal) {
        // Without a device to wait on, this sleep keeps the caller's loop from spinning while it
        // watches for "plug".
        std::this_thread::sleep_for(wait);
        return;
    }
    const Bytes arrived = m_terminal->receiveAny(wait);
    if (arrived.empty())
        return;
    log("RECV " + test::toHex(arrived));
    // Bytes are gathered across passes because a frame may arrive in several reads.
    m_pending.insert(m_pending.end(), arrived.begin(), arrived.end());
    Bytes stray;
    const std::vector<test::ReadFrame> frames = test::takeFrames(m_pending, stray);
    if (!stray.empty())
        log("STRAY " + test::toHex(stray));
    for (const test::ReadFrame &frame : frames) {
        const std::optional<test::RequestFields> request = test::readRequest(frame.bytes);
        if (!request) {
            log(std::string("FRAME that is no request, not answered: check=") + (frame.checkOk ? "ok" : "BAD") +
                " raw=" + test::toHex(frame.bytes));
            continue;
        }
        // Only frames that readRequest accepts are counted, from 1. A bad check byte is noted in
        // the log but does not by itself stop an answer.
        const int number = ++m_requests;
        // Read now, so that a mode written while a request waits applies to the next one.
        const std::vector<std::string> mode = firstLineWords(controlFile("mode"));
        log("REQUEST " + std::to_string(number) + " amount=" + std::to_string(request->amountInHalalas) + " (" +
            amountText(request->amountInHalalas) + ") ref=" + request->reference +
            " check=" + (frame.checkOk ? "ok" : "BAD") + " mode=" + (mode.empty() ? "approve" : joined(mode)) +
            " raw=" + test::toHex(frame.bytes));
        answer(number, mode.empty() ? std::vector<std::string>{"approve"} : mode);
    }
}

void CardTerminalSimulator::answer(int request, const std::vector<std::string> &mode) {
    const std::string kind = mode.empty() ? std::string("approve") : mode.front();
    const std::string to = " to request " + std::to_string(request);
    if (kind == "approve") {
        schedule(numberArgument(mode, replyDelay), test::resultCodeFrame("00"), "approval" + to);
    } else if (kind == "decline") {
        const std::string code = resultDigits(mode);
        schedule(replyDelay, test::resultCodeFrame(code), "decline " + code + to);
    } else if (kind == "late") {
        const double seconds = numberArgument(mode, 80);
        log("LATE answer" + to + " in " + std::to_string(seconds) + " s");
        schedule(seconds, test::resultCodeFrame("00"), "late approval" + to);
    } else if (kind == "none") {
        log("NO ANSWER" + to);
    } else if (kind == "garbage") {
        Bytes badApproval = test::resultCodeFrame("00");
        // Flipping some bits of the last byte makes it differ from the right one whatever that
        // was.
        badApproval.back() ^= 0x5A;
        schedule(replyDelay,
                 test::concat({test::fromHex("7F 00 FE"), Bytes{'g', 'a', 'r', 'b', 'a', 'g', 'e'}, test::fromHex("FF"),
                               badApproval, test::fromHex("01 00")}),
                 "garbage" + to);
    } else if (kind == "hold") {
        m_held.push_back(request);
        log("HOLD request " + std::to_string(request) + " until " + controlFile("go") + " appears");
    } else if (kind == "busy") {
        const double seconds = numberArgument(mode, 10);
        // "busy 5" queues statuses at 0, 2 and 4 s and the approval at 5 s; "busy 0" queues the
        // approval alone.
        for (double at = 0; at < seconds; at += busyInterval)
            schedule(at, test::statusFrame('A'), "busy status" + to);
        schedule(seconds, test::resultCodeFrame("00"), "approval after busy" + to);
    } else if (kind == "unplug") {
        log("UNPLUG at request " + std::to_string(request));
        // Answers queued for earlier requests stay in m_answers and are skipped if they fall due
        // before a new plug.
        if (m_terminal)
            unplug();
    } else {
        log("UNKNOWN mode \"" + joined(mode) + "\"; no answer" + to);
    }
}

void CardTerminalSimulator::schedule(double seconds, Bytes bytes, std::string what) {
    const auto delay = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    // Due times use the steady clock, so setting the system time does not shift an answer; only
    // the log shows wall-clock time.
    m_answers.push_back({Clock::now() + delay, std::move(bytes), std::move(what)});
}

void CardTerminalSimulator::log(const std::string &line) {
    timeval now{};
    gettimeofday(&now, nullptr);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
    std::fprintf(m_log, "%s.%03ld %s\n", stamp, static_cast<long>(now.tv_usec / 1000), line.c_str());
    // Flushed line by line, so someone following the log sees each event as it happens.
    std::fflush(m_log);
}

} // namespace tallyra::cardsim
