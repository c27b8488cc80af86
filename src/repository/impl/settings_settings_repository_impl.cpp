/*
 * Pulls settings, user rights and card types from the server into the local databases and hands
 * back the stored setting. A pull notes who is signed in, checks the connection, makes the
 * request, and writes the settings, then the rights, then the card types. The result is read from
 * local storage at the end, so an offline pull still returns the last stored setting. Errors
 * during a pull are logged and show up as empty values.
 */
#include "repository/impl/settings_settings_repository_impl.h"

#include "DB/settings_database.h"
#include "DB/visa_type_database.h"
#include "core/network/app_connectivity.h"
#include "core/network/http_service.h"
#include "repository/impl/nameless_records.h"
#include "repository/impl/server_answers.h"

#include <utility>

namespace tallyra {

using namespace server_answers;

SettingsSettingsRepositoryImpl::SettingsSettingsRepositoryImpl(
    const HttpService &http, const AppConnectivity &connectivity, Stores stores, std::function<QString()> deviceId,
    std::function<QCoro::Task<std::optional<UserData>>()> signedInUser)
    : m_http(http)
    , m_connectivity(connectivity)
    , m_stores(stores)
    , m_deviceId(std::move(deviceId))
    , m_signedInUser(std::move(signedInUser)) {}

// For callers that need only the setting: whether the server answered, and for whom, is dropped.
QCoro::Task<std::optional<Setting>> SettingsSettingsRepositoryImpl::getGlobalSettings() {
    auto pulling = pullGlobalSettings();
    Pull pulled = co_await std::move(pulling);
    co_return std::move(pulled.setting);
}

QCoro::Task<SettingsRepository::Pull> SettingsSettingsRepositoryImpl::pullGlobalSettings() {
    // Both stand outside the try, so that a failed pull can still report how far it came and whose
    // it was.
    bool answered = false;
    std::optional<std::int64_t> userId;
    try {
        // The request carries the token of whoever is signed in as it goes out: its rights are that user's, never
        // those of a user who signed in while it was on its way. Read first, so that a pull that cannot go out is
        // that user's failed pull.
        auto readingSender = signedInUserId();
        userId = co_await std::move(readingSender);
        auto checking = m_connectivity.connectivity();
        if (co_await std::move(checking)) {
            const HttpClient client = m_http.client(true);
            const QueryParameters query{{QStringLiteral("device_id"), m_deviceId ? m_deviceId() : QString()}};
            auto request = client.get(QStringLiteral("/api/business-details"), query);
            const HttpResponse response = co_await std::move(request);
            auto readingNow = signedInUserId();
            // If user 7 asked and user 9 is signed in when the answer arrives, the id is cleared:
            // the rights are not saved and the pull names no user.
            if (co_await std::move(readingNow) != userId)
                userId.reset();
            const Json &data = withoutDataWrapper(response.body);
            // Missing or null "data" is not an error: nothing is stored, `answered` stays false
            // and the card types are still fetched.
            if (response.body.is_object() && !data.is_null()) {
                if (!data.is_object())
                    throw AnswerShapeError("the settings' \"data\" is not an object");
                auto storing = m_stores.settings.createAllSettings(Setting::fromJsonAPI(data));
                co_await std::move(storing);

                const auto rights = data.find("user_permissions");
                if (rights != data.end() && !rights->is_null()) {
                    if (!rights->is_object())
                        throw AnswerShapeError("\"user_permissions\" is not an object");
                    // With nobody signed in, or another user than the one who asked, they are not kept.
                    if (userId) {
                        Permission permission = Permission::fromJsonAPI(*rights);
                        // Set to the user who asked, whatever id the parsed rights hold.
                        permission.userID = userId;
                        auto saving = m_stores.settings.saveUserPermission(std::move(permission));
                        co_await std::move(saving);
                    }
                }
                // Set only after the settings and any rights to keep are written, so a failed
                // write does not count as answered.
                answered = true;
            }
            // It catches its own errors, so failing card types do not fail the settings pull.
            auto visaTypes = syncVisaTypes(client);
            co_await std::move(visaTypes);
        }
        auto reading = getGlobalSettingsLocal();
        std::optional<Setting> setting = co_await std::move(reading);
        co_return Pull{std::move(setting), answered, userId};
    } catch (...) {
        logFailure(QStringLiteral("Settings: getGlobalSettings"), std::current_exception());
    }
    // A failed pull gives no setting at all, unlike an offline one, which gives the stored
    // setting.
    co_return Pull{std::nullopt, answered, userId};
}

QCoro::Task<std::optional<std::int64_t>> SettingsSettingsRepositoryImpl::signedInUserId() const {
    // No id comes back in three cases: no source was given, nobody is signed in, or the user has
    // no id.
    if (!m_signedInUser)
        co_return std::nullopt;
    auto reading = m_signedInUser();
    const std::optional<UserData> user = co_await std::move(reading);
    co_return user ? user->id : std::nullopt;
}

QCoro::Task<void> SettingsSettingsRepositoryImpl::syncVisaTypes(HttpClient client) {
    try {
        const QString endpoint = QStringLiteral("/api/get-visa-types");
        auto request = client.get(endpoint);
        const HttpResponse response = co_await std::move(request);
        // The list may come bare or under "data". It points into `response`, which must stay alive
        // until the records are read.
        const Json &list = response.body.is_array() ? response.body : withoutDataWrapper(response.body);
        if (!list.is_array()) {
            qWarning().noquote() << "Settings: the card-type answer is not a list; nothing is written";
            co_return;
        }
        // An empty list removes every card type. A nameless one is stored with an empty name (the table keeps
        // names NOT NULL), so it does not take the others with it.
        NamelessRecords nameless(QStringLiteral("card type"), endpoint);
        auto writing = m_stores.visaTypes.replaceAll(nameless.named(objectEntriesOf(list, VisaType::fromJsonAPI)));
        co_await std::move(writing);
        // Comes after the write, so a failed replacement skips this log.
        auto logging = nameless.log();
        co_await std::move(logging);
    } catch (...) {
        logFailure(QStringLiteral("Settings: card types (_syncVisaTypes)"), std::current_exception());
    }
}

QCoro::Task<std::optional<Setting>> SettingsSettingsRepositoryImpl::getGlobalSettingsLocal() {
    try {
        auto reading = m_stores.settings.readSetting();
        std::optional<Setting> setting = co_await std::move(reading);
        // Nothing stored yet gives a default Setting, so an empty result means that the read
        // failed.
        co_return setting ? std::move(setting) : std::optional<Setting>(Setting{});
    } catch (...) {
        logFailure(QStringLiteral("Settings: getGlobalSettingsLocal"), std::current_exception());
    }
    co_return std::nullopt;
}

} // namespace tallyra
