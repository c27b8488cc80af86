/*
 * Plays a network printer on the loopback address with one background thread. The constructor
 * binds and listens before starting `serve`, which accepts a connection, passes it to `handle` and
 * returns to waiting. `handle` collects the bytes, stores them as a job under `m_mutex` and wakes
 * `waitForJobs`. Waiting is done in short steps that check `m_stop`, so the destructor can join
 * the thread even while a client stays silent.
 */
#include "support/printer_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace tallyra::test {

// Listeners sharing one list call this from their own threads; the order in which they take the
// lock is the order recorded.
void ListenerEvents::add(std::string event) {
    std::lock_guard lock(m_mutex);
    m_events.push_back(std::move(event));
}

std::vector<std::string> ListenerEvents::list() const {
    std::lock_guard lock(m_mutex);
    return m_events;
}

namespace {

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Waits for the descriptor to become readable; false when `stop` was set first.
bool waitReadable(int descriptor, const std::atomic<bool> &stop) {
    while (!stop.load()) {
        pollfd entry{descriptor, POLLIN, 0};
        // The 20 ms limit is how often `stop` is looked at again. A hang-up or socket error also
        // counts as readable, and the following recv reports it.
        if (::poll(&entry, 1, 20) > 0)
            return true;
    }
    return false;
}

} // namespace

PrinterListener::PrinterListener(ListenerOptions options, ListenerEvents *events)
    : m_options(std::move(options))
    , m_events(events) {
    m_listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listening < 0)
        throw std::runtime_error("no socket for the test printer");
    // Set on the listening socket before listen, because accepted connections inherit the size
    // from it.
    if (m_options.receiveBuffer > 0)
        ::setsockopt(m_listening, SOL_SOCKET, SO_RCVBUF, &m_options.receiveBuffer, sizeof m_options.receiveBuffer);
    // A fixed port may still have old connections in TIME_WAIT from an earlier listener; without
    // SO_REUSEADDR the bind could then fail.
    if (m_options.port != 0) {
        const int reuse = 1;
        ::setsockopt(m_listening, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    }
    sockaddr_in address = loopback(m_options.port);
    socklen_t length = sizeof address;
    // getsockname overwrites `address` with what was really bound, so a requested port 0 becomes
    // the number the system chose. From listen on, clients can connect even while the thread is
    // busy: they queue in the backlog.
    if (::bind(m_listening, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(m_listening, 8) != 0 ||
        ::getsockname(m_listening, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ::close(m_listening);
        throw std::runtime_error("the test printer cannot listen on 127.0.0.1");
    }
    m_port = ntohs(address.sin_port);
    // Started last, when the socket and port are set, since `serve` uses the socket at once.
    m_thread = std::thread([this] { serve(); });
}

PrinterListener::~PrinterListener() {
    // The flag must come before the join, or `serve` would not end. The socket is closed after the
    // join, so the thread is not polling it then; it is -1 if the connection limit closed it
    // already.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listening >= 0)
        ::close(m_listening);
}

QString PrinterListener::address() const {
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

std::vector<QByteArray> PrinterListener::jobs() const {
    std::lock_guard lock(m_mutex);
    return m_jobs;
}

std::vector<QByteArray> PrinterListener::tickets() const {
    std::vector<QByteArray> tickets = jobs();
    std::erase_if(tickets, [](const QByteArray &job) { return job.isEmpty(); });
    return tickets;
}

std::optional<std::chrono::steady_clock::time_point> PrinterListener::lastTicketByte() const {
    std::lock_guard lock(m_mutex);
    return m_lastTicketByte;
}

bool PrinterListener::waitForJobs(std::size_t count, std::chrono::milliseconds limit) const {
    // Connections that sent nothing count as well, since they are in `m_jobs`. Returns at once
    // when enough jobs are there, and false when the limit passes first.
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_jobs.size() >= count; });
}

std::uint16_t PrinterListener::unusedPort() {
    // Binding to port 0 makes the system pick a free port; the socket never listens and is closed
    // before the number is returned.
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    ::bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::getsockname(probe, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

void PrinterListener::event(const std::string &what) {
    // The list is optional and not owned. The serving thread writes to it, so it must outlive this
    // listener.
    if (m_events)
        m_events->add(m_options.name + " " + what);
}

void PrinterListener::serve() {
    while (waitReadable(m_listening, m_stop)) {
        const int connection = ::accept4(m_listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        ++m_accepted;
        event("accepted");
        // With a limit of 2, the second accepted connection is the last. The exchange leaves -1
        // behind, so the destructor does not close the same descriptor twice.
        const bool last = m_options.connectionLimit > 0 && m_accepted >= m_options.connectionLimit;
        if (last) // gone from the network before this connection ends: later ones are refused
            ::close(m_listening.exchange(-1));
        handle(connection);
        if (last)
            return;
    }
}

void PrinterListener::handle(int connection) {
    QByteArray received;
    // This connection leaves no job and no closing event, so `waitForJobs` does not count it. It
    // also occupies the thread until the listener is destroyed.
    if (m_options.behaviour == ListenerBehaviour::neverReads) {
        while (!m_stop.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::close(connection);
        return;
    }
    std::vector<char> buffer(m_options.chunk);
    bool hungUp = false;
    std::chrono::steady_clock::time_point lastByte;
    while (waitReadable(connection, m_stop)) {
        // `received` is empty before the first read, so a held printer still takes one chunk.
        // Checking `m_stop` here keeps a held listener from blocking its destructor.
        while (m_held.load() && !received.isEmpty() && !m_stop.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const ssize_t got = ::recv(connection, buffer.data(), buffer.size(), 0);
        // Zero is the sender's end of data and a negative value an error; either way the bytes
        // received so far become the job.
        if (got <= 0)
            break;
        lastByte = std::chrono::steady_clock::now();
        received.append(buffer.data(), got);
        // Tested after a whole read, so the total can pass the mark: with `hangUpAfter` 1000 and a
        // read of 1460 bytes it hangs up after 1460. A smaller `chunk` brings it closer.
        if (m_options.behaviour == ListenerBehaviour::hangsUp &&
            std::size_t(received.size()) >= m_options.hangUpAfter) {
            hungUp = true;
            break;
        }
        if (m_options.pause.count() > 0)
            std::this_thread::sleep_for(m_options.pause);
    }
    // Recorded before the job is stored, so a test woken by `waitForJobs` already finds this event
    // in the list.
    event((hungUp ? "hung up after " : "finished ") + std::to_string(received.size()));
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(received);
        if (!received.isEmpty())
            m_lastTicketByte = lastByte;
    }
    // The job is visible before the connection closes, so a sender that sees this close can
    // already find it in jobs().
    m_changed.notify_all();
    ::close(connection);
}

} // namespace tallyra::test
