#pragma once

#include "core/storage/key_value_store.h"
#include "core/storage/secret_store.h"
#include "core/utils/device_id_text.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tallyra {

// The device id could not be resolved because a store or the system's device information could not be read.
// Nothing was stored.
class DeviceIdError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One network adapter as the MAC choice sees it on platforms without `getmac`.
struct NetworkAdapter {
    enum class Kind { Wired, Wireless, Other, Virtual, Loopback };
    QString name;
    QString hardwareAddress;
    Kind kind = Kind::Other;
};

// The id the server tells this register apart by: the MAC address of the best physical adapter, else a stored
// id, else the system's device id, else an installation id made once and kept. It is stored in the preferences
// and the secret store, and kept in memory for the rest of the process.
class DeviceIdService {
public:
    static constexpr std::chrono::milliseconds getmacTimeout{5000};
    static inline const QString secretKey = QStringLiteral("pos_device_id_v3");

    // Where the hardware ids come from; tests put their own in. Each gives std::nullopt when it has no id and
    // throws when it cannot be read: a failing MAC source is passed over, a failing system id is reported.
    struct Sources {
        std::function<QCoro::Task<std::optional<QString>>()> macAddress;
        std::function<QCoro::Task<std::optional<QString>>()> systemDeviceId;
    };
    static Sources platformSources();

    DeviceIdService(std::shared_ptr<KeyValueStore> preferences, std::shared_ptr<SecretStore> secrets,
                    Sources sources = platformSources());

    // The id, normalised and stored. A new random id is made when no source gives a valid one. Throws
    // DeviceIdError, storing nothing, when the system's device id or the secret store is needed (no MAC and no
    // valid "unique_device_id") and cannot be read.
    QCoro::Task<QString> resolve();

    // The rules of DeviceIdText.
    static QString normalize(const QString &id) { return DeviceIdText::normalize(id); }
    static bool isValid(const QString &id) { return DeviceIdText::isValid(id); }
    static bool isPlaceholder(const QString &id) { return DeviceIdText::isPlaceholder(id); }

    // The id the last resolve of this process gave.
    static std::optional<QString> resolvedId();
    static void forgetResolvedId();

    // Twelve hexadecimal digits, not all 0 or all F, written as six upper-case pairs joined by "-".
    static std::optional<QString> normalizeMac(const QString &address);
    // The MAC of the best adapter in the CSV output of `getmac /v /fo csv /nh`: wired before wireless before
    // others, then the lowest MAC; virtual, tunnel, Bluetooth and similar adapters are never chosen.
    static std::optional<QString> pickWindowsMac(const QString &getmacOutput);
    // Runs `getmac` and picks from its output; any failure or a time-out gives no MAC.
    static QCoro::Task<std::optional<QString>> windowsMacAddress(QString program = QStringLiteral("getmac"),
                                                                 std::chrono::milliseconds timeout = getmacTimeout);
    // The same choice over adapters described by their kind (Linux names match none of the Windows patterns).
    static std::optional<QString> pickAdapterMac(const std::vector<NetworkAdapter> &adapters);
    static std::vector<NetworkAdapter> systemAdapters();

private:
    // Finds the id kept for this installation or makes a new one; `resolve` stores whichever it picks.
    QCoro::Task<QString> installationId();
    QCoro::Task<void> persist(QString id);

    std::shared_ptr<KeyValueStore> m_preferences;
    std::shared_ptr<SecretStore> m_secrets;
    Sources m_sources;
};

} // namespace tallyra
