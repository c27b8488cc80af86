#include "core/network/socket_send_queue.h"

#ifndef _WIN32

#include <sys/ioctl.h>
#include <sys/socket.h>
#ifdef __linux__
#include <linux/sockios.h>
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

} // namespace tallyra

#endif
