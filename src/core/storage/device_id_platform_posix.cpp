// Device identity on Linux and other POSIX systems: there is no `getmac`, so the adapters come from Qt and the
// kernel says which are physical and which are wireless.
#include "core/storage/device_id_service.h"

#include <QFileInfo>
#include <QNetworkInterface>

namespace tallyra {

namespace {

QCoro::Task<std::optional<QString>> adapterMac() {
    co_return DeviceIdService::pickAdapterMac(DeviceIdService::systemAdapters());
}

QCoro::Task<std::optional<QString>> noSystemDeviceId() {
    // /etc/machine-id is the same on every register made from one disk image: no id to tell them apart.
    co_return std::nullopt;
}

bool sysNetExists(const QString &name, const char *entry) {
    return QFileInfo::exists(QStringLiteral("/sys/class/net/") + name + QLatin1Char('/') + QLatin1String(entry));
}

} // namespace

DeviceIdService::Sources DeviceIdService::platformSources() {
    return Sources{adapterMac, noSystemDeviceId};
}

std::vector<NetworkAdapter> DeviceIdService::systemAdapters() {
    std::vector<NetworkAdapter> adapters;
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        NetworkAdapter adapter;
        adapter.name = interface.name() + QLatin1Char(' ') + interface.humanReadableName();
        adapter.hardwareAddress = interface.hardwareAddress();
        const auto type = interface.type();
        const QString name = interface.name();
        if (type == QNetworkInterface::Loopback || interface.flags().testFlag(QNetworkInterface::IsLoopBack))
            adapter.kind = NetworkAdapter::Kind::Loopback;
        else if (type == QNetworkInterface::Virtual || !sysNetExists(name, "device"))
            adapter.kind = NetworkAdapter::Kind::Virtual; // bridges, veth, tun: no device behind them
        else if (type == QNetworkInterface::Wifi || type == QNetworkInterface::Ieee80211 ||
                 sysNetExists(name, "wireless") || sysNetExists(name, "phy80211"))
            adapter.kind = NetworkAdapter::Kind::Wireless;
        else if (type == QNetworkInterface::Ethernet)
            adapter.kind = NetworkAdapter::Kind::Wired;
        adapters.push_back(adapter);
    }
    return adapters;
}

} // namespace tallyra
