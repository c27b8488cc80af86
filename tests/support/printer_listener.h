#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tallyra::test {

// Things that happened on several listeners, in the order they happened ("kitchen accepted", "kitchen
// finished 812").
class ListenerEvents {
public:
    void add(std::string event);
    std::vector<std::string> list() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
};

enum class ListenerBehaviour {
    reads,      // reads everything, closes at the end of the data
    hangsUp,    // closes after `hangUpAfter` bytes
    neverReads, // accepts and holds the connection without reading
};
struct ListenerOptions {
    ListenerBehaviour behaviour = ListenerBehaviour::reads;
    std::size_t chunk = 64 * 1024;      // bytes per read
    std::chrono::milliseconds pause{0}; // between reads: a slow printer
    std::size_t hangUpAfter = 0;        // for hangsUp
    int receiveBuffer = 0;              // SO_RCVBUF of the connections; 0 keeps the system's
    int connectionLimit = 0;            // after this many connections it stops listening (refuses); 0: never
    std::uint16_t port = 0;             // 0: any free port; else this one (a printer back on its old address)
    std::string name = "printer";       // in the events
};

// A network receipt printer on 127.0.0.1 (never another address), served by a thread of its own: it takes one
// connection at a time, reads it to the end, keeps the bytes as one job and closes, as a raw-port printer does.
// It can also read slowly, hang up after some bytes, or never read at all.
class PrinterListener {
public:
    explicit PrinterListener(ListenerOptions options = {}, ListenerEvents *events = nullptr);
    ~PrinterListener();
    PrinterListener(const PrinterListener &) = delete;
    PrinterListener &operator=(const PrinterListener &) = delete;

    std::uint16_t port() const { return m_port; }
    // "127.0.0.1:<port>", as a printer's address.
    QString address() const;
    // The bytes of each finished connection, in order.
    std::vector<QByteArray> jobs() const;
    // The same without connections that sent nothing (a reachability probe).
    std::vector<QByteArray> tickets() const;
    // When the last byte of the newest ticket arrived; none before the first ticket.
    std::optional<std::chrono::steady_clock::time_point> lastTicketByte() const;
    int accepted() const { return m_accepted.load(); }
    // While held, the printer reads nothing more of a connection past its first bytes (its buffers fill and the
    // sender waits), as a printer busy with paper; the test decides what happens meanwhile.
    void hold(bool held) { m_held.store(held); }
    // Waits (without an event loop) until `count` connections have finished.
    bool waitForJobs(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

    // A port on 127.0.0.1 where nothing listens (it was free a moment ago).
    static std::uint16_t unusedPort();

private:
    void serve();
    void handle(int connection);
    void event(const std::string &what);

    ListenerOptions m_options;
    ListenerEvents *m_events;
    std::atomic<int> m_listening{-1};
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_held{false};
    std::atomic<int> m_accepted{0};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<QByteArray> m_jobs;
    std::optional<std::chrono::steady_clock::time_point> m_lastTicketByte;
    std::thread m_thread;
};

} // namespace tallyra::test
