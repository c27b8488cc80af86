/*
 * Judges from local network state whether server work is worth trying. A probe produces a report
 * of connection kinds, and isOnline() looks at the first of them, or at the loopback interface
 * when the server runs on this machine. The default probe starts from the interface list and lets
 * the platform's own network information replace the kinds where it has a definite answer.
 */
#include "core/network/app_connectivity.h"

#include <QNetworkInformation>
#include <QNetworkInterface>

#include <utility>

namespace tallyra {

namespace {

// Virtual and PPP interfaces become vpn, which isOnline() does not accept as a first kind.
ConnectionKind kindOf(QNetworkInterface::InterfaceType type) {
    switch (type) {
    case QNetworkInterface::Ethernet:
        return ConnectionKind::ethernet;
    case QNetworkInterface::Wifi:
        return ConnectionKind::wifi;
    case QNetworkInterface::Phonet:
    case QNetworkInterface::Ieee80216:
        return ConnectionKind::mobile;
    case QNetworkInterface::Virtual:
    case QNetworkInterface::Ppp:
        return ConnectionKind::vpn;
    default:
        return ConnectionKind::other;
    }
}

ConnectionKind kindOf(QNetworkInformation::TransportMedium medium) {
    switch (medium) {
    case QNetworkInformation::TransportMedium::Ethernet:
        return ConnectionKind::ethernet;
    case QNetworkInformation::TransportMedium::WiFi:
        return ConnectionKind::wifi;
    case QNetworkInformation::TransportMedium::Cellular:
        return ConnectionKind::mobile;
    case QNetworkInformation::TransportMedium::Bluetooth:
        return ConnectionKind::bluetooth;
    default:
        return ConnectionKind::other;
    }
}

// Both flags are needed: an interface can be enabled without being operational.
bool isUp(const QNetworkInterface &interface) {
    const auto flags = interface.flags();
    return flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning);
}

// A link-local address alone means the interface never joined a network.
bool hasUsableAddress(const QNetworkInterface &interface) {
    const auto entries = interface.addressEntries();
    for (const QNetworkAddressEntry &entry : entries)
        if (!entry.ip().isNull() && !entry.ip().isLinkLocal())
            return true;
    return false;
}

// Loading is tried once per process, even if it fails; later calls return whatever instance
// exists, possibly null.
QNetworkInformation *networkInformation() {
    static bool tried = false;
    if (!tried) {
        tried = true;
        if (!QNetworkInformation::loadDefaultBackend())
            QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    }
    return QNetworkInformation::instance();
}

} // namespace

AppConnectivity::AppConnectivity(bool serverIsLoopback, ConnectivityProbe probe)
    : m_serverIsLoopback(serverIsLoopback)
    , m_probe(std::move(probe)) {}

// The probe runs anew at each call, so the answer is not cached.
QCoro::Task<bool> AppConnectivity::connectivity() const {
    co_return isOnline(m_probe(), m_serverIsLoopback);
}

// Only the first kind counts: {wifi, vpn} is online, {vpn, wifi} is not. With a loopback server,
// {none} is still online while loopbackUp is true.
bool AppConnectivity::isOnline(const ConnectivityReport &report, bool serverIsLoopback) {
    if (serverIsLoopback && report.loopbackUp)
        return true;
    if (report.kinds.isEmpty())
        return false;
    const ConnectionKind first = report.kinds.first();
    return first == ConnectionKind::mobile || first == ConnectionKind::wifi || first == ConnectionKind::ethernet;
}

ConnectivityReport AppConnectivity::interfaceReport() {
    ConnectivityReport report;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces) {
        if (!isUp(interface))
            continue;
        if (interface.flags().testFlag(QNetworkInterface::IsLoopBack)) {
            report.loopbackUp = true;
            continue;
        }
        // Kinds keep the order in which Qt lists the interfaces, so the first usable one stands as
        // the primary.
        if (hasUsableAddress(interface))
            report.kinds << kindOf(interface.type());
    }
    if (report.kinds.isEmpty())
        report.kinds << ConnectionKind::none;
    return report;
}

ConnectivityReport AppConnectivity::platformReport() {
    // The interface list is read first because it alone sets loopbackUp; the steps below replace
    // only the kinds.
    ConnectivityReport report = interfaceReport();
    QNetworkInformation *information = networkInformation();
    if (!information || !information->supports(QNetworkInformation::Feature::Reachability))
        return report;
    switch (information->reachability()) {
    // No verdict from the backend, so the interface list stands.
    case QNetworkInformation::Reachability::Unknown:
        return report;
    case QNetworkInformation::Reachability::Disconnected:
        report.kinds = {ConnectionKind::none};
        return report;
    default:
        break;
    }
    if (information->supports(QNetworkInformation::Feature::TransportMedium)) {
        const auto medium = information->transportMedium();
        // An unknown medium would map to other and read as offline, so the interface kinds are
        // kept instead.
        if (medium != QNetworkInformation::TransportMedium::Unknown)
            report.kinds = {kindOf(medium)};
    }
    return report;
}

} // namespace tallyra
