/*
 * Asks the system how much of a connected socket's data the peer has acknowledged. Off Linux both
 * counts are none.
 */
#include "core/network/socket_send_queue.h"

#include <cstddef>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#endif

namespace tallyra {

bool shutdownSending(std::intptr_t descriptor) {
    return ::shutdown(static_cast<int>(descriptor), SHUT_WR) == 0;
}

std::optional<std::int64_t> unacknowledgedBytes(std::intptr_t descriptor) {
#ifdef __linux__
    int pending = 0;
    if (::ioctl(static_cast<int>(descriptor), SIOCOUTQ, &pending) == 0)
        return pending;
#else
    (void)descriptor;
#endif
    return std::nullopt;
}

// A negative descriptor or a failed duplication leaves a negative value, which the destructor
// skips and acknowledgedBytes answers with none.
AcknowledgementWatch::AcknowledgementWatch(std::intptr_t descriptor)
    : m_descriptor(descriptor < 0 ? -1 : ::dup(static_cast<int>(descriptor))) {}

AcknowledgementWatch::~AcknowledgementWatch() {
    if (m_descriptor >= 0)
        ::close(static_cast<int>(m_descriptor));
}

std::optional<std::int64_t> AcknowledgementWatch::acknowledgedBytes() const {
#ifdef __linux__
    tcp_info info{};
    // The kernel sets this to the length it filled in. A kernel whose structure ends before the
    // acknowledged count therefore leads to none, not to a misleading 0.
    socklen_t size = sizeof info;
    if (m_descriptor >= 0 && ::getsockopt(static_cast<int>(m_descriptor), IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
        size >= offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked)
        return static_cast<std::int64_t>(info.tcpi_bytes_acked);
#endif
    return std::nullopt;
}

} // namespace tallyra
