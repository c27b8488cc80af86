// Device identity on Windows: the MAC from `getmac`, and the machine id Windows keeps in the registry.
#include "core/services/device_id_service.h"

#ifdef Q_OS_WIN

#include <QNetworkInterface>
#include <QSettings>

namespace tallyra {

namespace {

QCoro::Task<std::optional<QString>> getmacAddress() {
    auto listing = DeviceIdService::windowsMacAddress();
    co_return co_await std::move(listing);
}

QCoro::Task<std::optional<QString>> windowsDeviceId() {
    QSettings registry(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\SQMClient"),
                       QSettings::Registry64Format);
    const QString id = registry.value(QStringLiteral("MachineId")).toString();
    // An absent value is no id; a registry that cannot be read is an error the caller hears of.
    if (registry.status() == QSettings::AccessError)
        throw DeviceIdError("the registry key of the machine id could not be read");
    if (id.isEmpty())
        co_return std::nullopt;
    co_return id;
}

} // namespace

DeviceIdService::Sources DeviceIdService::platformSources() {
    return Sources{getmacAddress, windowsDeviceId};
}

std::vector<NetworkAdapter> DeviceIdService::systemAdapters() {
    std::vector<NetworkAdapter> adapters;
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        NetworkAdapter adapter{interface.humanReadableName(), interface.hardwareAddress(), NetworkAdapter::Kind::Other};
        if (interface.type() == QNetworkInterface::Loopback)
            adapter.kind = NetworkAdapter::Kind::Loopback;
        else if (interface.type() == QNetworkInterface::Virtual)
            adapter.kind = NetworkAdapter::Kind::Virtual;
        else if (interface.type() == QNetworkInterface::Wifi || interface.type() == QNetworkInterface::Ieee80211)
            adapter.kind = NetworkAdapter::Kind::Wireless;
        else if (interface.type() == QNetworkInterface::Ethernet)
            adapter.kind = NetworkAdapter::Kind::Wired;
        adapters.push_back(adapter);
    }
    return adapters;
}

} // namespace tallyra

#endif
