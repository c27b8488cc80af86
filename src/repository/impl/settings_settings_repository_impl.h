#pragma once

#include "models/data/user_data.h"
#include "repository/settings_repository.h"

#include <functional>

namespace tallyra {

class AppConnectivity;
class HttpClient;
class HttpService;
class SettingsDatabase;
class VisaTypeDatabase;

class SettingsSettingsRepositoryImpl : public SettingsRepository {
public:
    struct Stores {
        SettingsDatabase &settings;
        VisaTypeDatabase &visaTypes;
    };

    // `deviceId` gives the stored device id, sent with the settings pull; `signedInUser` the user whose rights
    // are stored: the one signed in both when the pull goes out and when its answer comes.
    SettingsSettingsRepositoryImpl(const HttpService &http, const AppConnectivity &connectivity, Stores stores,
                                   std::function<QString()> deviceId,
                                   std::function<QCoro::Task<std::optional<UserData>>()> signedInUser);

    QCoro::Task<std::optional<Setting>> getGlobalSettings() override;
    QCoro::Task<Pull> pullGlobalSettings() override;
    QCoro::Task<std::optional<Setting>> getGlobalSettingsLocal() override;

private:
    // Replaces the card types with the server's; failures are only logged.
    QCoro::Task<void> syncVisaTypes(HttpClient client);
    // The id of the user signed in now; a throw is a failed read.
    QCoro::Task<std::optional<std::int64_t>> signedInUserId() const;

    const HttpService &m_http;
    const AppConnectivity &m_connectivity;
    Stores m_stores;
    std::function<QString()> m_deviceId;
    std::function<QCoro::Task<std::optional<UserData>>()> m_signedInUser;
};

} // namespace tallyra
