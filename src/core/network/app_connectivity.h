#pragma once

#include <QCoroTask>
#include <QList>

#include <functional>

namespace tallyra {

enum class ConnectionKind { none, mobile, wifi, ethernet, vpn, bluetooth, other };

// What the platform says about the connection: the kinds with the primary one first, and whether a loopback
// interface is up.
struct ConnectivityReport {
    QList<ConnectionKind> kinds;
    bool loopbackUp = false;
};

using ConnectivityProbe = std::function<ConnectivityReport()>;

// The online check callers make before server work; it never contacts the server.
class AppConnectivity {
public:
    // `serverIsLoopback`: the configured server runs on this machine, so an up loopback interface is enough.
    explicit AppConnectivity(bool serverIsLoopback, ConnectivityProbe probe = platformReport);

    QCoro::Task<bool> connectivity() const;

    // Online when the first kind reported is mobile, Wi-Fi or Ethernet, or, for a server on this machine, when
    // a loopback interface is up.
    static bool isOnline(const ConnectivityReport &report, bool serverIsLoopback);

    // The platform's network information where a backend loads, else the list of network interfaces.
    static ConnectivityReport platformReport();
    static ConnectivityReport interfaceReport();

private:
    bool m_serverIsLoopback;
    ConnectivityProbe m_probe;
};

} // namespace tallyra
