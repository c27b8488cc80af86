/*
 * `resolve` asks its sources in turn, going on only while no valid id was found, then normalises
 * the winner, stores it through `persist` and publishes it in a slot shared by the whole process.
 * Failures are treated differently by source: an unreadable MAC is passed over, while an
 * unreadable system id or secret store ends the call before anything is stored. The MAC helpers
 * filter the adapters, rank them and let `best` choose, so that the same adapters give the same
 * id.
 */
#include "core/storage/device_id_service.h"

#include <QDebug>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUuid>

#include <QCoroProcess>

#include <algorithm>
#include <memory>
#include <mutex>

namespace tallyra {

namespace {

std::mutex resolvedMutex;
// Does not lock by itself: callers hold `resolvedMutex` for as long as they use the reference.
std::optional<QString> &resolvedSlot() {
    static std::optional<QString> id;
    return id;
}

// Only "Wi-Fi Direct" is skipped, not plain "Wi-Fi", which stays a candidate as a wireless
// adapter.
const QRegularExpression &skippedAdapter() {
    static const QRegularExpression pattern(
        QStringLiteral("bluetooth|virtual|hyper-v|vmware|virtualbox|vpn|miniport|loopback|tunnel|pseudo|wi-?fi direct"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

int windowsRank(const QString &name) {
    static const QRegularExpression wireless(QStringLiteral("wi-?fi|wireless|wlan|802\\.11"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression wired(QStringLiteral("ethernet|gbe|gigabit|\\blan\\b"),
                                          QRegularExpression::CaseInsensitiveOption);
    // Wireless is tested first because such names can hold a wired word as well: "Wireless LAN
    // adapter" also matches "lan" and would otherwise rank 0 instead of 1.
    if (name.contains(wireless))
        return 1;
    if (name.contains(wired))
        return 0;
    return 2;
}

struct RankedMac {
    int rank;
    QString mac;
    // Equal ranks fall back to the MAC text, so two wired adapters give the same choice in
    // whatever order the system lists them.
    bool operator<(const RankedMac &other) const { return rank != other.rank ? rank < other.rank : mac < other.mac; }
};

std::optional<QString> best(std::vector<RankedMac> candidates) {
    if (candidates.empty())
        return std::nullopt;
    return std::min_element(candidates.begin(), candidates.end())->mac;
}

// Turns an exception from the source into "no id" with a warning. The parameters are taken by
// value so that they live in the coroutine's frame across the wait.
QCoro::Task<std::optional<QString>> silenced(std::function<QCoro::Task<std::optional<QString>>()> source,
                                             QString what) {
    if (!source)
        co_return std::nullopt;
    try {
        auto task = source();
        co_return co_await std::move(task);
    } catch (const std::exception &e) {
        qWarning().noquote() << "Device id:" << what << "could not be read:" << e.what();
    }
    co_return std::nullopt;
}

} // namespace

DeviceIdService::DeviceIdService(std::shared_ptr<KeyValueStore> preferences, std::shared_ptr<SecretStore> secrets,
                                 Sources sources)
    : m_preferences(std::move(preferences))
    , m_secrets(std::move(secrets))
    , m_sources(std::move(sources)) {}

std::optional<QString> DeviceIdService::resolvedId() {
    std::lock_guard lock(resolvedMutex);
    return resolvedSlot();
}

void DeviceIdService::forgetResolvedId() {
    std::lock_guard lock(resolvedMutex);
    resolvedSlot().reset();
}

QCoro::Task<QString> DeviceIdService::resolve() {
    std::optional<QString> candidate;
    // A missing or failing `getmac` only means the next source is asked.
    auto macTask = silenced(m_sources.macAddress, QStringLiteral("the MAC address"));
    const auto mac = co_await std::move(macTask);
    if (mac && isValid(*mac))
        candidate = mac;
    if (!candidate && m_preferences) {
        // Asked before the system's id, so a register that once stored an id keeps it when its
        // adapter is gone.
        const auto stored = m_preferences->getText(PreferenceKeys::uniqueDeviceId);
        if (stored && isValid(*stored))
            candidate = stored;
    }
    if (!candidate && m_sources.systemDeviceId) {
        std::optional<QString> system;
        try {
            auto systemTask = m_sources.systemDeviceId();
            // The handler for `DeviceIdError` has to come first: it is a `std::exception` too, and
            // would otherwise be wrapped in a second message.
            system = co_await std::move(systemTask);
        } catch (const DeviceIdError &) {
            throw;
        } catch (const std::exception &e) {
            throw DeviceIdError(std::string("the system's device id could not be read: ") + e.what());
        }
        if (system && isValid(*system))
            candidate = system;
    }
    if (!candidate) {
        auto installation = installationId();
        candidate = co_await std::move(installation);
    }
    // A candidate is certain here, as `installationId` either returns an id or throws.
    const QString id = normalize(*candidate);
    auto persisting = persist(id);
    co_await std::move(persisting);
    {
        // Locked only after the last wait, in a block of its own, so the mutex is not held while
        // the coroutine is suspended. The slot is filled even if a store could not keep the id.
        std::lock_guard lock(resolvedMutex);
        resolvedSlot() = id;
    }
    co_return id;
}

QCoro::Task<QString> DeviceIdService::installationId() {
    std::optional<QString> found;
    if (m_secrets) {
        try {
            auto reading = m_secrets->read(secretKey);
            const auto secret = co_await std::move(reading);
            // A missing or invalid secret is no error; the search goes on in the preferences.
            if (secret && isValid(*secret))
                found = secret;
        } catch (const SecretStoreError &e) {
            // The secret store may well hold the id the server knows this register by: neither a new id nor an
            // older copy from the preferences may take its place unseen.
            throw DeviceIdError("the device id could not be read from the secret store (" + secretKey.toStdString() +
                                "): " + e.what());
        }
    }
    if (found)
        co_return *found;
    // `resolve` has already turned down the unique id kept in the preferences.
    if (m_preferences) {
        const auto stored = m_preferences->getText(PreferenceKeys::deviceId);
        if (stored && isValid(*stored))
            co_return *stored;
    }
    // Not stored here: `resolve` persists it, and the next run can then find it.
    co_return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Each store is tried on its own, and a store error is only logged, so one failing store does not
// keep the id from the other. A MAC is stored as well, which lets later runs without that adapter
// find the same id.
QCoro::Task<void> DeviceIdService::persist(QString id) {
    if (m_preferences) {
        try {
            m_preferences->setText(PreferenceKeys::uniqueDeviceId, id);
            m_preferences->setText(PreferenceKeys::deviceId, id);
        } catch (const KeyValueStoreError &e) {
            qWarning().noquote() << "Device id: the preferences could not keep the id:" << e.what();
        }
    }
    if (m_secrets) {
        try {
            auto writing = m_secrets->write(secretKey, id);
            co_await std::move(writing);
        } catch (const SecretStoreError &e) {
            qWarning().noquote() << "Device id: the secret store could not keep the id:" << e.what();
        }
    }
}

std::optional<QString> DeviceIdService::normalizeMac(const QString &address) {
    QString digits;
    for (const QChar c : address) {
        // Separators and other characters are dropped, so "00:1a:2b:3c:4d:5e" becomes
        // "00-1A-2B-3C-4D-5E". Text such as "N/A" leaves just "A" and fails the length test below.
        if (c.isDigit() || (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')))
            digits += c.toUpper();
    }
    if (digits.size() != 12 || digits == QLatin1String("000000000000") || digits == QLatin1String("FFFFFFFFFFFF"))
        return std::nullopt;
    QStringList pairs;
    for (int i = 0; i < 12; i += 2)
        pairs << digits.mid(i, 2);
    return pairs.join(QLatin1Char('-'));
}

std::optional<QString> DeviceIdService::pickWindowsMac(const QString &getmacOutput) {
    static const QRegularExpression row(QStringLiteral("\"([^\"]*)\",\"([^\"]*)\",\"([^\"]*)\",\"([^\"]*)\""));
    std::vector<RankedMac> candidates;
    auto matches = row.globalMatch(getmacOutput);
    while (matches.hasNext()) {
        const auto match = matches.next();
        // Connection name and adapter name are judged together, since a connection called "Office"
        // says nothing while its adapter's name may.
        const QString name = match.captured(1) + QLatin1Char(' ') + match.captured(2);
        if (name.contains(skippedAdapter()))
            continue;
        const auto mac = normalizeMac(match.captured(3));
        if (!mac)
            continue;
        candidates.push_back({windowsRank(name), *mac});
    }
    return best(std::move(candidates));
}

std::optional<QString> DeviceIdService::pickAdapterMac(const std::vector<NetworkAdapter> &adapters) {
    std::vector<RankedMac> candidates;
    for (const auto &adapter : adapters) {
        if (adapter.kind == NetworkAdapter::Kind::Virtual || adapter.kind == NetworkAdapter::Kind::Loopback)
            continue;
        // The kind alone is not enough: an adapter reported as wired may still carry a Bluetooth
        // or VPN name.
        if (adapter.name.contains(skippedAdapter()))
            continue;
        const auto mac = normalizeMac(adapter.hardwareAddress);
        if (!mac)
            continue;
        // The same scale as `windowsRank`: lower is better.
        const int rank = adapter.kind == NetworkAdapter::Kind::Wired      ? 0
                         : adapter.kind == NetworkAdapter::Kind::Wireless ? 1
                                                                          : 2;
        candidates.push_back({rank, *mac});
    }
    return best(std::move(candidates));
}

QCoro::Task<std::optional<QString>> DeviceIdService::windowsMacAddress(QString program,
                                                                       std::chrono::milliseconds timeout) {
    // A missing program never reports that it started: look it up first.
    const QString executable = QFileInfo(program).isAbsolute() ? program : QStandardPaths::findExecutable(program);
    if (executable.isEmpty())
        co_return std::nullopt;
    // A process that outlives the time-out is killed and left to be reaped when it ends, without blocking: the
    // object then deletes itself.
    std::unique_ptr<QProcess> process(new QProcess);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProgram(executable);
    // `/v` adds the names the ranking needs, and `/nh` leaves out the heading row.
    process->setArguments({QStringLiteral("/v"), QStringLiteral("/fo"), QStringLiteral("csv"), QStringLiteral("/nh")});
    auto coProcess = qCoro(process.get());
    process->start();
    auto finishing = coProcess.waitForFinished(timeout);
    if (!co_await std::move(finishing)) {
        // Only a process still running is released from the pointer; one that has ended or failed
        // to start is deleted on return.
        if (process->state() != QProcess::NotRunning) {
            QProcess *abandoned = process.release();
            QObject::connect(abandoned, &QProcess::finished, abandoned, &QObject::deleteLater);
            abandoned->kill();
            qWarning().noquote() << "Device id:" << program << "did not finish within" << timeout.count() << "ms";
        }
        co_return std::nullopt;
    }
    // Output of a crashed or failed run is not used, even if it holds complete rows.
    if (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0)
        co_return std::nullopt;
    // Latin-1 accepts every byte, so a localised name may come out garbled, but the ASCII address
    // beside it stays readable.
    co_return pickWindowsMac(QString::fromLatin1(process->readAllStandardOutput()));
}

} // namespace tallyra
