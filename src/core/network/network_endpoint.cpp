/*
 * Splits a printer address at its last colon into host and port, keeping the whole trimmed text as
 * the host when that does not work out.
 */
#include "core/network/network_endpoint.h"

namespace tallyra {

NetworkEndpoint networkEndpoint(const QString &address) {
    const QString trimmed = address.trimmed();
    const qsizetype colon = trimmed.lastIndexOf(QLatin1Char(':'));
    if (colon > 0) {
        const QString host = trimmed.left(colon);
        const QString portText = trimmed.mid(colon + 1);
        // The five-digit cap keeps toUInt from overflowing; "99999" still passes here and is
        // turned down by the range check below.
        bool digitsOnly = !portText.isEmpty() && portText.size() <= 5;
        for (const QChar c : portText)
            digitsOnly = digitsOnly && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        const uint port = digitsOnly ? portText.toUInt() : 0;
        if (port >= 1 && port <= 65535 && !host.contains(QLatin1Char(':')))
            return NetworkEndpoint{host, static_cast<std::uint16_t>(port)};
    }
    return NetworkEndpoint{trimmed, NetworkEndpoint::rawPrintPort};
}

} // namespace tallyra
