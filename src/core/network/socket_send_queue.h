#pragma once

// Socket calls Qt does not offer, for the raw printer connection. Plain C++ over the system's socket API.

#include <cstdint>
#include <optional>

namespace tallyra {

// Ends the sending half of a connected socket, so the peer reads the end of the data; false when refused.
bool shutdownSending(std::intptr_t descriptor);
// Bytes sent that the peer has not acknowledged yet; none where the system cannot tell (Windows).
std::optional<std::int64_t> unacknowledgedBytes(std::intptr_t descriptor);

// A second handle on a connected socket. The platform closes its own as soon as the peer hangs up, and only
// this one can then tell an orderly close after reading everything from a reset that dropped unread data.
class AcknowledgementWatch {
public:
    explicit AcknowledgementWatch(std::intptr_t descriptor);
    ~AcknowledgementWatch();
    AcknowledgementWatch(const AcknowledgementWatch &) = delete;
    AcknowledgementWatch &operator=(const AcknowledgementWatch &) = delete;

    // Data bytes the peer acknowledged on this connection (its end-of-data mark may count one more); none
    // where the system cannot tell (Windows).
    std::optional<std::int64_t> acknowledgedBytes() const;

private:
    std::intptr_t m_descriptor = -1;
};

} // namespace tallyra
