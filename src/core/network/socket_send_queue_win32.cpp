/*
 * Ends the sending half through Winsock and answers none for both byte counts, so callers must
 * judge delivery by other signs.
 */
#include "core/network/socket_send_queue.h"

#include <winsock2.h>

namespace tallyra {

bool shutdownSending(std::intptr_t descriptor) {
    return ::shutdown(static_cast<SOCKET>(descriptor), SD_SEND) == 0;
}

std::optional<std::int64_t> unacknowledgedBytes(std::intptr_t) {
    return std::nullopt;
}

// Takes no second handle, so there is none to release.
AcknowledgementWatch::AcknowledgementWatch(std::intptr_t) {}

AcknowledgementWatch::~AcknowledgementWatch() = default;

std::optional<std::int64_t> AcknowledgementWatch::acknowledgedBytes() const {
    return std::nullopt;
}

} // namespace tallyra
