#pragma once

#include "models/data/pull_sync_type.h"
#include "presentation/providers/provider_container.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <optional>
#include <set>

namespace tallyra {

class AppConnectivity;
class SettingsDatabase;

// Refreshes master data in the background while the main screen runs: the settings, customers and price lists
// on every run, the products and sale presets only when the last successful pull of those is an hour old (or
// none happened since the program started). The main screen's state holder pulls; the open screens are then
// refreshed through the app-wide container, which the root view hands over after its first frame. One instance
// lives in that container (masterDataAutoPullProvider); nothing of it is stored.
class MasterDataAutoPullService : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::hours heavyPullInterval{1};

    struct Parts {
        SettingsDatabase &settings;
        const AppConnectivity &connectivity;
    };

    explicit MasterDataAutoPullService(Parts parts);

    // The main screen's timer starts it without waiting. Dropped while a run is going; does nothing unless
    // `autoPull` is 1, the device is online and the container is stored. Never throws; all it does is logged.
    QCoro::Task<void> tryBackgroundPullIfAutoPullEnabled();
    // Starts a run unless one is going; false when one was going. For timers that do not await.
    bool tryRun();
    bool isRunning() const { return m_running; }
    // No heavy pull succeeded since the start, or the last one is at least heavyPullInterval old.
    bool heavyPullDue() const;

    // From now on runs refresh the screens of `container`.
    void attachContainer(ProviderContainer &container);
    bool hasContainer() const { return !m_container.isNull(); }

    // What the open screens show again after a pull of `kinds` (also after the invoices screen's manual pull).
    // Never throws; failures are logged.
    static QCoro::Task<void> refreshScreensAfterPull(QPointer<ProviderContainer> container,
                                                     std::set<PullSyncType> kinds);

private:
    QCoro::Task<void> run();

    Parts m_parts;
    bool m_running = false;
    // Monotonic time of the last successful heavy pull.
    std::optional<std::chrono::nanoseconds> m_lastHeavyPull;
    QPointer<ProviderContainer> m_container;
};

// Built on the container's online check and the settings table.
extern const Provider<MasterDataAutoPullService> masterDataAutoPullProvider;

} // namespace tallyra
