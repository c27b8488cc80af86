#pragma once

#include "models/data/setting.h"

#include <QCoroTask>

#include <cstdint>
#include <optional>

namespace tallyra {

// The settings row with the signed-in user's rights, and the card types.
class SettingsRepository {
public:
    // A settings pull and whether the server answered it: then the settings and the rights (or their absence) of
    // `userId` are the server's.
    struct Pull {
        std::optional<Setting> setting;
        bool answered = false;
        // The user signed in when the pull went out, and still when its answer came: the rights it brought, or
        // failed to bring, are theirs. None when nobody was, or another user was by then (nothing was stored).
        std::optional<std::int64_t> userId;
    };

    virtual ~SettingsRepository() = default;

    // Online, settings, rights and card types are pulled first; then the stored setting. None when the pull or
    // the read fails (offline the stored one is returned).
    virtual QCoro::Task<std::optional<Setting>> getGlobalSettings() = 0;
    // The same, telling whether the server's answer was stored.
    virtual QCoro::Task<Pull> pullGlobalSettings() = 0;
    // The stored setting: a setting with no values when there is no row, none when the read fails.
    virtual QCoro::Task<std::optional<Setting>> getGlobalSettingsLocal() = 0;
};

} // namespace tallyra
