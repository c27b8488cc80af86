/*
 * Runs a settings write and, once it succeeds, replaces the cached settings with those read back
 * from the database, reporting failures as an outcome with a translated text.
 */
#include "presentation/pages/main/widgets/printers/settings_cache.h"

#include "DB/settings_database.h"
#include "core/storage/local_storage.h"
#include "core/storage/localization.h"

namespace tallyra {

QCoro::Task<void> refreshCachedSettings(LocalStorage &storage) {
    // Dropped before the read, so if that throws or finds no row, the old values are not left in
    // the cache.
    storage.deleteSettingsList();
    auto reading = SettingsDatabase::instance().readSetting();
    const std::optional<Setting> setting = co_await std::move(reading);
    if (setting)
        storage.setSettingsList(*setting);
}

QCoro::Task<DeviceSettingsSave> saveDeviceSettings(LocalStorage &storage, QCoro::Task<bool> writing) {
    DeviceSettingsSave outcome;
    try {
        outcome.saved = co_await std::move(writing);
        if (outcome.saved) {
            auto refreshing = refreshCachedSettings(storage);
            co_await std::move(refreshing);
        } else {
            outcome.error = localized("settings_not_saved");
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << "The device settings could not be saved:" << e.what();
        // The write may have set this to true before the refresh threw; callers then still get a
        // failure.
        outcome.saved = false;
        outcome.error = localized("device_settings_not_saved");
    }
    co_return outcome;
}

} // namespace tallyra
