// Device identity on Windows: the MAC from `getmac`, and the machine id Windows keeps in the registry.
#include "core/storage/device_id_service.h"
#include "core/storage/windows_machine_id.h"

#include <QNetworkInterface>

namespace tallyra {

namespace {

QCoro::Task<std::optional<QString>> getmacAddress() {
    auto listing = DeviceIdService::windowsMacAddress();
    co_return co_await std::move(listing);
}

QCoro::Task<std::optional<QString>> windowsDeviceId() {
    // Read with the registry API itself: Qt's registry settings give no value, not an error, when the key
    // cannot be read, and an unreadable id must reach the caller rather than let a new id be made.
    const auto id = readWindowsMachineId();
    if (!id)
        co_return std::nullopt;
    co_return QString::fromStdWString(*id);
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
