#pragma once

// The card terminal as the checkout tests play it: a pseudo-terminal named COM3 in a folder of its own, charged by the
// real bridge program found beside the register program.

#include "core/network/payment_terminal_connection.h"
#include "presentation/pages/main/widgets/right_side/state/checkout_link.h"

#include "support/environment_scope.h"
#include "support/test_hooks.h"

#include <port_path.h>
#include <pty_terminal.h>

#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tallyra::test {

using bridge::test::Bytes;
using bridge::test::fromHex;
using bridge::test::PtyTerminal;

// A sale request on the line, and the terminal's answers to it: approved (result 00) and declined (result 51).
inline constexpr std::size_t terminalRequestSize = 36;
inline const Bytes approvedReply = fromHex("01 00 04 27 02 30 30 21");
inline const Bytes declinedReply = fromHex("01 00 04 27 02 35 31 25");

// The checkout link's charge, as the register wires it: through the bridge program.
inline QCoro::Task<CardChargeResult> chargeOnTerminal(QString connection, QString reference, QString usbPort,
                                                      double amount) {
    auto purchasing =
        PaymentTerminalConnection::purchase(std::move(connection), std::move(reference), std::move(usbPort), amount);
    const PaymentTerminalTestResult result = co_await std::move(purchasing);
    co_return CardChargeResult::of(result);
}

// The terminal's end of the line as COM3, and the bridge the register starts for a charge, which gives up after
// `bridgeLimit` when one is given. A fixture takes it as a base after its own, so that what it holds outlives the
// fixture's players.
class CardTerminalOnPty {
protected:
    explicit CardTerminalOnPty(std::optional<std::chrono::milliseconds> bridgeLimit = std::nullopt)
        : bridgeFolder{setupWith(bridgeLimit)} {
        terminal.linkAs(m_ports.filePath(QStringLiteral("COM3")).toStdString());
    }
    static PaymentTerminalSetup setupWith(std::optional<std::chrono::milliseconds> bridgeLimit) {
        PaymentTerminalSetup setup{.programFolder = QStringLiteral(TALLYRA_POS_FOLDER)};
        if (bridgeLimit)
            setup.bridgeLimit = *bridgeLimit;
        return setup;
    }

private:
    QTemporaryDir m_ports;

protected:
    PtyTerminal terminal;
    EnvironmentScope ports{bridge::portFolderVariable, m_ports.path()};
    PaymentTerminalSetupScope bridgeFolder;
};

// One sale request answered on the terminal's own thread: read within `wait`, and answered with `reply` once it came
// whole.
class OneSaleRequest {
public:
    OneSaleRequest(PtyTerminal &terminal, Bytes reply, std::chrono::milliseconds wait = std::chrono::seconds(20))
        : m_thread([this, &terminal, reply = std::move(reply), wait] {
            m_request = terminal.receive(terminalRequestSize, wait);
            if (m_request.size() == terminalRequestSize)
                terminal.send(reply);
        }) {}
    ~OneSaleRequest() { join(); }
    OneSaleRequest(const OneSaleRequest &) = delete;
    OneSaleRequest &operator=(const OneSaleRequest &) = delete;

    // What the terminal read, once it is done.
    Bytes request() {
        join();
        return m_request;
    }

private:
    void join() {
        if (m_thread.joinable())
            m_thread.join();
    }
    Bytes m_request;
    std::thread m_thread;
};

// The card terminal on its own thread: it reads every sale request the bridge sends, keeps its amount, its reference
// and what became of it, and answers as it is told. What it keeps is the slip a cashier reads.
class PlayedTerminal {
public:
    enum class Outcome { approved, declined, unanswered };
    struct Request {
        std::int64_t cents = 0;
        std::string reference;
        Outcome outcome = Outcome::unanswered;
    };

    explicit PlayedTerminal(PtyTerminal &terminal)
        : m_terminal(terminal)
        , m_thread([this] { play(); }) {}
    ~PlayedTerminal() {
        m_stop = true;
        m_thread.join();
    }
    PlayedTerminal(const PlayedTerminal &) = delete;
    PlayedTerminal &operator=(const PlayedTerminal &) = delete;

    // How the terminal answers the next requests: at once; after the bridge gave up waiting, so that the register
    // cannot know the outcome; never; approved but answered only while the next request is waited for (that
    // request itself is left unanswered: its bridge reads the earlier answer); or held until release().
    enum class Answer { approve, decline, approveLate, declineLate, silent, approveDuringNext, hold };
    void answer(Answer answer) { m_answer = answer; }
    // A request read and its answer still to be sent.
    bool answering() const { return m_answering; }
    // A request held for release().
    bool holding() const { return m_holding; }
    void release(bool approve) {
        m_release = approve ? 1 : 2;
        m_holding = false;
    }
    // An approval kept for the next request is never sent.
    void forgetHeld() { m_heldForNext = false; }
    static constexpr std::chrono::milliseconds lateBy{4500};
    std::vector<Request> requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    void settle(std::size_t index, Outcome outcome) {
        std::lock_guard lock(m_mutex);
        m_requests[index].outcome = outcome;
    }
    void waitFor(std::chrono::milliseconds time) {
        using namespace std::chrono_literals;
        for (auto waited = 0ms; waited < time && !m_stop; waited += 50ms)
            std::this_thread::sleep_for(50ms);
    }
    void play() {
        using namespace std::chrono_literals;
        Bytes pending;
        while (!m_stop) {
            const Bytes more = m_terminal.receive(terminalRequestSize - pending.size(), 50ms);
            pending.insert(pending.end(), more.begin(), more.end());
            if (pending.size() < terminalRequestSize)
                continue;
            Request request;
            // Twelve packed decimal digits of the amount in halalas, then the reference's sixteen digits.
            for (std::size_t i = 9; i < 15; ++i)
                request.cents = request.cents * 100 + (pending[i] >> 4) * 10 + (pending[i] & 0x0F);
            request.reference.assign(pending.begin() + 18, pending.begin() + 34);
            pending.clear();
            std::size_t index = 0;
            {
                std::lock_guard lock(m_mutex);
                index = m_requests.size();
                m_requests.push_back(request);
            }
            m_answering = true;
            if (m_heldForNext.exchange(false)) {
                // The answer to the earlier request, read by this request's bridge as its own.
                waitFor(300ms);
                m_terminal.send(approvedReply);
                m_answering = false;
                continue;
            }
            switch (Answer(m_answer)) {
            case Answer::approve:
            case Answer::decline:
                settle(index, m_answer == Answer::approve ? Outcome::approved : Outcome::declined);
                m_terminal.send(m_answer == Answer::approve ? approvedReply : declinedReply);
                break;
            case Answer::approveLate:
            case Answer::declineLate: {
                const bool approve = m_answer == Answer::approveLate;
                settle(index, approve ? Outcome::approved : Outcome::declined);
                waitFor(lateBy);
                m_terminal.send(approve ? approvedReply : declinedReply);
                break;
            }
            case Answer::silent:
                break;
            case Answer::approveDuringNext:
                settle(index, Outcome::approved);
                m_heldForNext = true;
                break;
            case Answer::hold: {
                m_release = 0;
                m_holding = true;
                while (!m_stop && m_release == 0)
                    std::this_thread::sleep_for(20ms);
                m_holding = false;
                const bool approve = m_release == 1;
                settle(index, approve ? Outcome::approved : Outcome::declined);
                m_terminal.send(approve ? approvedReply : declinedReply);
                break;
            }
            }
            m_answering = false;
        }
    }

    PtyTerminal &m_terminal;
    std::atomic<bool> m_stop{false};
    std::atomic<Answer> m_answer{Answer::approve};
    std::atomic<bool> m_answering{false};
    std::atomic<bool> m_holding{false};
    std::atomic<int> m_release{0};
    std::atomic<bool> m_heldForNext{false};
    mutable std::mutex m_mutex;
    std::vector<Request> m_requests;
    std::thread m_thread;
};

} // namespace tallyra::test
