#pragma once

#include "core/storage/key_value_store.h"
#include "core/storage/secret_store.h"
#include "core/utils/json.h"
#include "models/data/bag_data.h"
#include "models/data/currency.h"
#include "models/data/setting.h"
#include "models/data/tax.h"
#include "models/data/user_data.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tallyra {

// The small state that survives a restart outside the database: the bearer token (in the secret store), the
// signed-in user, the cached settings, the open cart bags, the locale, the translation map and the device id
// (in the preferences file). Reads are synchronous so screens can call them while they build.
class LocalStorage : public QObject {
    Q_OBJECT
public:
    static constexpr std::string_view tokenKey = PreferenceKeys::token;

    LocalStorage();
    ~LocalStorage() override;

    // The one instance of the process.
    static LocalStorage &instance();
    // Opens the instance on the first call with the shared preferences file and the system's secret store, and
    // returns it; later calls return it at once.
    static QCoro::Task<LocalStorage *> getInstance();

    // Opens this storage on the given stores: loads the token (moving a clear-text token left in the preferences
    // into the secret store) and fills the caches from the preferences. Until then reads give their empty values
    // and writes do nothing.
    QCoro::Task<void> open(std::shared_ptr<KeyValueStore> preferences, std::shared_ptr<SecretStore> secrets);
    bool isOpen() const { return m_preferences != nullptr; }
    std::shared_ptr<KeyValueStore> preferences() const { return m_preferences; }
    std::shared_ptr<SecretStore> secrets() const { return m_secrets; }

    // Token.
    QString getToken() const { return m_token; }
    // Keeps the token for this session and in the secret store. When the secret store cannot take it, the
    // token is dropped again and SecretStoreError is thrown: it is never kept in clear instead. Should a write
    // that timed out go through later, the token this session holds then is stored again.
    QCoro::Task<void> setToken(QString token);
    // Forgets the token at once and waits for its removal from the secret store; a failure is thrown.
    QCoro::Task<void> deleteToken();

    // Where the user and the settings have their durable copies: the `users` and `settings` tables. The storage
    // falls back to them when the preferences hold no copy. An unset hook reads as an empty table and writes
    // nothing.
    struct Tables {
        // The `users` row with this `_id`; none when there is no such row. A throw is a failure to read it.
        std::function<QCoro::Task<std::optional<UserData>>(qint64 id)> readUser;
        // Insert or replace by `_id`.
        std::function<QCoro::Task<void>(UserData user)> writeUser;
        // The one settings row, none when the table is empty.
        std::function<QCoro::Task<std::optional<Setting>>()> readSetting;
    };
    void setTables(Tables tables) { m_tables = std::move(tables); }

    // Fills the settings cache from the table when the preferences had none, then, while signed in, the user.
    QCoro::Task<void> warmUpFromDatabase();

    // User. The synchronous read answers from memory or the preferences; when both have nothing while signed in,
    // it starts loading the user from the table in the background and answers with what it has.
    std::optional<UserData> getUser();
    // The same, but waits for the table: the cache, else the preferences, else (signed in only) the table.
    QCoro::Task<std::optional<UserData>> getUserAsync();
    // Keeps the user in the cache, the `users` table and the preferences; none does nothing. A failed table
    // write is thrown after the cache and the preferences took the user, so they never disagree.
    QCoro::Task<void> setUser(std::optional<UserData> user);
    // "0" Arabic, "1" English; without a user nothing changes.
    QCoro::Task<void> updateUserLanguage(QString code);
    void deleteUser();
    // None when absent or not the JSON of a user.
    std::optional<UserData> readUserFromPrefs() const;
    // The user of the token's `sub` claim into the cache and the preferences; no user when the token names none
    // or the `users` table has no such row (the caller then signs out rather than guess). A failed read is
    // logged and loads no user: it never fails. Only while the preferences are open.
    QCoro::Task<void> loadUserFromDbIntoPrefs();

    // Settings. The synchronous read answers from memory or the preferences; with neither it starts loading the
    // table in the background and answers none.
    std::optional<Setting> getSettingsList();
    // The same without copying the row, for readers called very often (the amount formats). Null while there
    // are none; valid until the settings change.
    const Setting *cachedSettings();
    // The cache, else the preferences, else the table (then cached and stored); none on any database error.
    QCoro::Task<std::optional<Setting>> getSettingsListAsync();
    void setSettingsList(const Setting &setting);
    void deleteSettingsList();
    // None when absent, empty or not the JSON of a setting.
    std::optional<Setting> readSettingsFromPrefs() const;
    // Starts reading the table without waiting; a setting found becomes the cache and is stored.
    void warmUpSettingsFromDb();
    // The settings' currency, or the empty Currency().
    Currency getSelectedCurrency();
    // The settings' tax, or the empty Tax().
    QCoro::Task<Tax> getTaxInfoAsync();
    // Whether the settings say prices include tax (taxIncluded 1); false without settings.
    QCoro::Task<bool> getTaxIncludedAsync();

    // The open cart bags in stored order, read one by one. A stored text that cannot be read is moved aside
    // under a key of its own (with a console line) and the others are kept. With no readable bag, one empty bag
    // with index 0 is stored and returned. While the stored texts stay as they were read or stored last, the
    // bags decoded from them then are answered without reading the texts again.
    std::vector<BagData> getBags();
    // The same list without copying it; it never changes, later changes of the bags make a new one.
    std::shared_ptr<const std::vector<BagData>> bagList();
    // Whether bagList() must decode the stored texts first (the first read, or the bags changed elsewhere).
    bool bagsNeedReading() const { return !bagCacheIsCurrent(); }
    static BagData emptyBag();
    // Stores the bags in list order, each as its storedForm(); the preferences' writer thread puts them in the
    // file (KeyValueStore::flush waits for it). The texts of bags written as the ones read or stored last are
    // reused, so a change to one bag encodes only that bag. A refused write throws KeyValueStoreError: the bags
    // are kept in memory (getBags answers them) and the next write of the preferences stores them.
    void setBags(std::vector<BagData> bags);
    // Stores texts the caller encoded itself.
    void setBagTexts(std::vector<std::string> texts);

    QString getActiveLocale() const;
    void setActiveLocale();
    // The translation map of "keyTranslations"; an empty map when absent or unreadable.
    Json getTranslations() const;

    // How the device id is resolved: DeviceIdService, bound by the wiring so that the storage never includes it
    // (as with Tables). Unset, getUniqueDeviceId fails and getDeviceId knows no id resolved elsewhere.
    struct DeviceIds {
        // Resolves the id over these stores, stores it and keeps it for the process; throws when it cannot.
        std::function<QCoro::Task<QString>(std::shared_ptr<KeyValueStore>, std::shared_ptr<SecretStore>)> resolve;
        // The id the last resolve of this process gave.
        std::function<std::optional<QString>()> resolved;
    };
    void setDeviceIds(DeviceIds ids) { m_deviceIds = std::move(ids); }

    // Device id.
    static QCoro::Task<QString> getUniqueDeviceId();
    // Awaits a resolution started by the caller and keeps its id for getDeviceId.
    QCoro::Task<QString> resolveDeviceId(QCoro::Task<QString> resolving);
    QString getDeviceId() const;

    // The `sub` claim of a JSON Web Token as a user id.
    static std::optional<qint64> userIdFromToken(const QString &token);

    // Sign-out: token (waited for) and user removed, settings cache emptied. Bags, locale, device id and the
    // stored settings stay; the preferences are on disk before it ends. A failed token removal is thrown after
    // the rest is done.
    QCoro::Task<void> clearStore();

Q_SIGNALS:
    void opened();
    // The cached settings were replaced (a pull, the table read at start-up).
    void settingsChanged();

private:
    class TokenJob;
    void tokenChangedLate(const QString &stored);
    void storeTokenAgainIfStale();
    QCoro::Task<void> storeTokenAgain();

    void moveUnreadableBagsAside(const std::vector<std::pair<std::string, std::string>> &unreadable);
    std::optional<Json> readObject(std::string_view key) const;

    std::shared_ptr<KeyValueStore> m_preferences;
    std::shared_ptr<SecretStore> m_secrets;
    bool m_opening = false;
    QString m_token;
    int m_tokenJobs = 0;
    std::optional<QString> m_lateStoredToken; // what a late token change left in the secret store
    // The settings row, which then becomes the cache and is stored; none (with a console line) on a read error.
    QCoro::Task<std::optional<Setting>> readSettingsFromTable();
    void storeSettings(const Setting &setting);
    static void storeUser(const std::shared_ptr<KeyValueStore> &preferences, const UserData &user);

    Tables m_tables;
    DeviceIds m_deviceIds;
    std::optional<Setting> m_settings;
    std::optional<UserData> m_user;
    std::optional<QString> m_deviceId;
    // The bags read or stored last, valid while the stored value keeps `revision` (the stored list then holds
    // their texts, one per bag), with the texts of the lines of each bag stored through setBags (none for a bag
    // read from its text).
    struct BagCache {
        std::shared_ptr<const std::vector<BagData>> bags;
        std::vector<std::optional<std::vector<std::string>>> lineTexts;
        const KeyValueStore *store = nullptr;
        std::uint64_t revision = 0;
    };
    bool bagCacheIsCurrent() const;
    void readBags();
    BagCache m_bagCache;
};

} // namespace tallyra
