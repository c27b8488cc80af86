#pragma once

#include <QString>

#include <cstdint>

namespace tallyra {

// A network printer's host and TCP port.
struct NetworkEndpoint {
    static constexpr std::uint16_t rawPrintPort = 9100;

    QString host;
    std::uint16_t port = rawPrintPort;

    bool operator==(const NetworkEndpoint &) const = default;
};

// The endpoint a printer address names: "host:port" when the text after the last ":" is a port number (1 to
// 65535), the part before it is not empty and holds no other ":"; otherwise the whole trimmed address on port
// 9100 (so a bare IPv6 address keeps its colons).
NetworkEndpoint networkEndpoint(const QString &address);

} // namespace tallyra
