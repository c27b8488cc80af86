#pragma once

#include <QCoroTask>
#include <QString>

namespace tallyra {

class LocalStorage;

// What a save of a device-local setting came to: `saved`, or the reason it did not happen.
struct DeviceSettingsSave {
    bool saved = false;
    QString error;
};

// After a device-local setting was written to the settings row: the cached settings are read again from the
// table at once, so printing, the amount formats and the next checkout use the new values without a restart.
// The table's errors reach the caller (the cache is then empty and refills on its next read).
QCoro::Task<void> refreshCachedSettings(LocalStorage &storage);

// Awaits `writing` (a settings store update answering whether a settings row took it) and then refreshes the
// cache. Never throws: without a settings row the reason is "settings_not_saved", else the error's text.
QCoro::Task<DeviceSettingsSave> saveDeviceSettings(LocalStorage &storage, QCoro::Task<bool> writing);

} // namespace tallyra
