/*
 * Keeps the session's token, user, settings, bags and device id in memory, in front of the
 * preferences, the secret store and the database hooks. open() sets the two stores only after its
 * last wait, and readers then go from the cache to the preferences and, for user and settings, on
 * to a table whose answer is written back. Coroutines that touch members after a wait check a
 * QPointer first, because the storage may be gone by then. Token changes are counted while they
 * run, so that a secret-store change that lands late can be put right against the cached token.
 * Bags are cached against the revision of their stored value and encoded again only where they
 * differ.
 */
#include "core/storage/local_storage.h"

#include "core/storage/keychain_secret_store.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "core/utils/device_id_text.h"
#include "core/utils/number_text.h"

#include <QByteArray>
#include <QCoroSignal>
#include <QDebug>
#include <QPointer>
#include <QStringList>

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace tallyra {

namespace {

const QString tokenSecretKey = QStringLiteral("keyToken");

} // namespace

LocalStorage::LocalStorage() = default;
LocalStorage::~LocalStorage() = default;

LocalStorage &LocalStorage::instance() {
    static LocalStorage storage;
    return storage;
}

QCoro::Task<LocalStorage *> LocalStorage::getInstance() {
    LocalStorage *storage = &instance();
    if (storage->isOpen())
        co_return storage;
    // A second caller during the opening waits for the signal; starting open() again would read
    // and move the token twice.
    if (storage->m_opening) {
        auto opened = qCoro(storage, &LocalStorage::opened);
        co_await std::move(opened);
        co_return storage;
    }
    auto opening = storage->open(KeyValueStore::shared(), std::make_shared<KeychainSecretStore>());
    co_await std::move(opening);
    co_return storage;
}

QCoro::Task<void> LocalStorage::open(std::shared_ptr<KeyValueStore> preferences, std::shared_ptr<SecretStore> secrets) {
    QPointer<LocalStorage> self(this);
    m_opening = true;
    // Set before the first write, so the move of a clear-text token below is covered too. The
    // QPointer is needed because the secret store is shared and may outlive this storage. A late
    // removal carries no value and counts as an empty token, which is how signed out is held here.
    secrets->setLateChangeHandler([self](const SecretStore::Change &change) {
        if (self && change.key == tokenSecretKey)
            self->tokenChangedLate(change.value.value_or(QString()));
    });
    QString token;
    // A failed read does not stop the opening: the token stays empty, so the session starts signed
    // out unless the preferences still hold a token.
    try {
        auto reading = secrets->read(tokenSecretKey);
        const auto stored = co_await std::move(reading);
        token = stored.value_or(QString());
    } catch (const SecretStoreError &e) {
        qWarning().noquote() << "The stored sign-in could not be read:" << e.what();
    }
    if (const auto plain = preferences->getText(tokenKey)) {
        // A token from an older version lies in clear in the preferences: it moves into the secret store, as it
        // is (an empty one too), so the secret store says what this session holds.
        token = *plain;
        // The clear copy is removed only after the secret store has taken the token. If the write
        // throws, the removal is skipped and the next opening tries the move again.
        try {
            auto writing = secrets->write(tokenSecretKey, *plain);
            co_await std::move(writing);
            preferences->remove(tokenKey);
        } catch (const SecretStoreError &e) {
            qWarning().noquote() << "The sign-in token stays in the preferences until the secret store can take it:"
                                 << e.what();
        } catch (const KeyValueStoreError &e) {
            qWarning().noquote() << "The sign-in token could not be removed from the preferences:" << e.what();
        }
    }
    if (!self)
        co_return;
    // From here to the signal nothing waits, so no other coroutine sees a half-opened storage:
    // setting m_preferences already makes isOpen() true. The two reads below need m_preferences in
    // place.
    m_token = token;
    m_preferences = std::move(preferences);
    m_secrets = std::move(secrets);
    m_settings = readSettingsFromPrefs();
    m_user = readUserFromPrefs();
    // Stored bags that are not a list of texts were copied aside by the preferences; they are put right now, so
    // that the next start does not copy them again.
    if (m_preferences->contains(PreferenceKeys::bags) && !m_preferences->getStringList(PreferenceKeys::bags))
        readBags();
    // Lowered before the signal, so whoever it wakes finds the storage open and no opening under
    // way.
    m_opening = false;
    Q_EMIT opened();
}

// Counts a token write or removal while it runs; when the last one ends and the secret store took an earlier
// change late meanwhile, the token of this session is stored again.
class LocalStorage::TokenJob {
public:
    explicit TokenJob(LocalStorage *storage)
        : m_storage(storage) {
        ++storage->m_tokenJobs;
    }
    // With two overlapping changes the count goes 2, 1, 0 and only the second end runs the check.
    // The QPointer covers a job that outlives the storage.
    ~TokenJob() {
        if (m_storage && --m_storage->m_tokenJobs == 0)
            m_storage->storeTokenAgainIfStale();
    }
    // A copy would lower the count twice for one increment.
    TokenJob(const TokenJob &) = delete;
    TokenJob &operator=(const TokenJob &) = delete;

private:
    QPointer<LocalStorage> m_storage;
};

void LocalStorage::tokenChangedLate(const QString &stored) {
    // A token write or removal reported as failed (the secret store did not answer in time) went through after
    // all; the cache went back to the token before it, so the store must follow the cache again. A running token
    // job decides when it ends, against the cache as it is then.
    m_lateStoredToken = stored;
    if (m_tokenJobs == 0)
        storeTokenAgainIfStale();
}

void LocalStorage::storeTokenAgainIfStale() {
    // Say the cache holds A, a write of B times out and the cache goes back to A. If B then lands
    // late, B differs from A and A is stored again. When both are equal, the late change did no
    // harm and is forgotten.
    if (m_lateStoredToken && *m_lateStoredToken != m_token)
        spawn(storeTokenAgain(), QStringLiteral("storing the sign-in token again"));
    else
        m_lateStoredToken.reset();
}

QCoro::Task<void> LocalStorage::storeTokenAgain() {
    // The local copy keeps the secret store alive through the wait, even if the storage goes away.
    const auto secrets = m_secrets;
    if (!secrets || !m_lateStoredToken)
        co_return;
    // Cleared before the job starts. Otherwise the end of this job would find the same late token
    // still stale and start another round, again and again; now it reacts only to a change that
    // arrives meanwhile.
    m_lateStoredToken.reset();
    TokenJob job(this);
    const QString token = m_token;
    try {
        // An empty cached token means signed out, so the entry is removed rather than stored
        // empty.
        auto storing = token.isEmpty() ? secrets->remove(tokenSecretKey) : secrets->write(tokenSecretKey, token);
        co_await std::move(storing);
    } catch (const SecretStoreError &e) {
        // Should this one go through late too, it lands with the cached token: nothing more to put right.
        qWarning().noquote() << "The sign-in token could not be stored again after a late change:" << e.what();
    }
}

QCoro::Task<void> LocalStorage::setToken(QString token) {
    QPointer<LocalStorage> self(this);
    const QString previous = m_token;
    // Set before the wait, so getToken() answers with the new token while the secret store is
    // still working.
    m_token = token;
    if (!m_secrets)
        co_return;
    // Declared outside the try block, so it ends after the catch has put the previous token back.
    // Its destructor then compares a late change with the cache as it finally stands.
    TokenJob job(this);
    try {
        auto writing = m_secrets->write(tokenSecretKey, token);
        co_await std::move(writing);
    } catch (const SecretStoreError &) {
        // Put back only while the cache still holds this call's token; a later sign-in or sign-out
        // during the wait keeps its own value.
        if (self && m_token == token)
            m_token = previous;
        throw;
    }
}

QCoro::Task<void> LocalStorage::deleteToken() {
    // Cleared first and not put back when the removal fails: the session is signed out either way,
    // and the caller gets the exception.
    m_token.clear();
    if (!m_secrets)
        co_return;
    TokenJob job(this);
    auto removing = m_secrets->remove(tokenSecretKey);
    co_await std::move(removing);
}

// The shared first step for user and settings. A closed storage, an absent or empty value, broken
// JSON and JSON that is not an object, such as [1], all give none, so callers treat them alike.
std::optional<Json> LocalStorage::readObject(std::string_view key) const {
    if (!m_preferences)
        return std::nullopt;
    const auto text = m_preferences->getString(key);
    if (!text || text->empty())
        return std::nullopt;
    try {
        Json value = parseJson(*text);
        if (value.is_object())
            return value;
    } catch (const JsonParseError &) {
    }
    return std::nullopt;
}

std::optional<UserData> LocalStorage::readUserFromPrefs() const {
    const auto map = readObject(PreferenceKeys::user);
    if (!map)
        return std::nullopt;
    try {
        // Valid JSON with unfitting fields counts as absent too, which lets the callers go on to
        // the table.
        return UserData::fromJson(*map);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// Static and given the preferences by the caller, so setUser can call it after its wait without
// touching the storage.
void LocalStorage::storeUser(const std::shared_ptr<KeyValueStore> &preferences, const UserData &user) {
    if (preferences)
        preferences->setString(PreferenceKeys::user, dumpJson(user.toJson()));
}

std::optional<UserData> LocalStorage::getUser() {
    if (m_user)
        return m_user;
    m_user = readUserFromPrefs();
    // Without a token there is no user to look for, so the table is left alone. The load puts its
    // result in m_user, where a later call finds it.
    if (!m_user && !m_token.isEmpty())
        spawn(loadUserFromDbIntoPrefs(), QStringLiteral("loading the signed-in user"));
    return m_user;
}

QCoro::Task<std::optional<UserData>> LocalStorage::getUserAsync() {
    if (m_user)
        co_return std::optional<UserData>(m_user);
    m_user = readUserFromPrefs();
    if (m_user || m_token.isEmpty())
        co_return std::optional<UserData>(m_user);
    QPointer<LocalStorage> self(this);
    auto loading = loadUserFromDbIntoPrefs();
    co_await std::move(loading);
    // The load returns nothing itself; its result is in m_user. That stays empty when the row is
    // missing, the read failed or the token changed during the wait.
    co_return self ? m_user : std::nullopt;
}

QCoro::Task<void> LocalStorage::setUser(std::optional<UserData> user) {
    if (!user)
        co_return;
    m_user = user;
    // After the table write only this copy and the parameter are used, never a member, so the
    // storage may go away during the wait.
    const auto preferences = m_preferences;
    if (!preferences)
        co_return;
    // Held back instead of thrown at once, so that the preferences are still written and flushed
    // before the caller learns of it.
    std::exception_ptr tableFailure;
    if (m_tables.writeUser) {
        try {
            auto writing = m_tables.writeUser(*user);
            co_await std::move(writing);
        } catch (...) {
            tableFailure = std::current_exception();
        }
    }
    // Even when the table refused the user: the preferences must not keep an older user than the cache.
    storeUser(preferences, *user);
    // A sign-in counts only once its user is on disk: the next start must find it.
    preferences->flush();
    if (tableFailure)
        std::rethrow_exception(tableFailure);
}

QCoro::Task<void> LocalStorage::updateUserLanguage(QString code) {
    QPointer<LocalStorage> self(this);
    // getUserAsync may go as far as the table, so a language change also works before the user was
    // cached. Only the language differs in the copy that setUser then stores in all three places.
    auto reading = getUserAsync();
    const std::optional<UserData> user = co_await std::move(reading);
    if (!self || !user)
        co_return;
    auto storing = setUser(user->copyWith({.language = code}));
    co_await std::move(storing);
}

void LocalStorage::deleteUser() {
    m_user.reset();
    if (!m_preferences)
        return;
    // A failure is only logged, so sign-out goes on; the cache is already empty by then.
    try {
        m_preferences->remove(PreferenceKeys::user);
    } catch (const KeyValueStoreError &e) {
        qWarning().noquote() << "The signed-in user could not be removed from the preferences:" << e.what();
    }
}

QCoro::Task<void> LocalStorage::loadUserFromDbIntoPrefs() {
    if (!m_preferences)
        co_return;
    QPointer<LocalStorage> self(this);
    // The id comes from this copy, and after the wait the copy is compared with m_token to tell
    // whether the same sign-in still holds.
    const QString token = m_token;
    // Only the token's own user: any other row (the newest, say) may be another cashier's, with other rights.
    const auto id = userIdFromToken(token);
    if (!id || !m_tables.readUser)
        co_return;
    std::optional<UserData> user;
    try {
        auto reading = m_tables.readUser(*id);
        user = co_await std::move(reading);
    } catch (const std::exception &e) {
        qWarning().noquote() << "The signed-in user could not be read from the database:" << e.what();
        co_return;
    }
    // A sign-out or another sign-in while the table was read: this user is no longer the signed-in one.
    if (!self || !user || m_token != token)
        co_return;
    // The cache is filled before the preferences are tried, so a failed store costs only the copy
    // for the next start.
    m_user = user;
    try {
        storeUser(m_preferences, *user);
    } catch (const KeyValueStoreError &e) {
        qWarning().noquote() << "The signed-in user could not be stored in the preferences:" << e.what();
    }
}

std::optional<Setting> LocalStorage::readSettingsFromPrefs() const {
    const auto map = readObject(PreferenceKeys::globalSettings);
    if (!map)
        return std::nullopt;
    try {
        return Setting::fromJson(*map);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

std::optional<Setting> LocalStorage::getSettingsList() {
    const Setting *setting = cachedSettings();
    return setting ? std::optional<Setting>(*setting) : std::nullopt;
}

// Returns null on the call that starts the table read. When a row arrives, readSettingsFromTable
// passes it through setSettingsList, whose settingsChanged signal tells readers to ask again.
const Setting *LocalStorage::cachedSettings() {
    if (!m_settings) {
        m_settings = readSettingsFromPrefs();
        if (!m_settings)
            warmUpSettingsFromDb();
    }
    // Points into m_settings itself, so it must not be kept across setSettingsList,
    // deleteSettingsList or clearStore.
    return m_settings ? &*m_settings : nullptr;
}

void LocalStorage::warmUpSettingsFromDb() {
    if (m_tables.readSetting)
        spawn(readSettingsFromTable(), QStringLiteral("loading the settings"));
}

QCoro::Task<std::optional<Setting>> LocalStorage::getSettingsListAsync() {
    if (m_settings)
        co_return std::optional<Setting>(m_settings);
    m_settings = readSettingsFromPrefs();
    if (m_settings || !m_tables.readSetting)
        co_return std::optional<Setting>(m_settings);
    auto reading = readSettingsFromTable();
    co_return co_await std::move(reading);
}

QCoro::Task<std::optional<Setting>> LocalStorage::readSettingsFromTable() {
    QPointer<LocalStorage> self(this);
    std::optional<Setting> setting;
    try {
        auto reading = m_tables.readSetting();
        setting = co_await std::move(reading);
    } catch (const std::exception &e) {
        qWarning().noquote() << "The settings could not be read from the database:" << e.what();
        co_return std::nullopt;
    }
    // The row is returned even when the storage has gone; only caching and storing need it alive.
    // storeSettings logs a refused write, so the caller still gets the settings.
    if (self && setting)
        storeSettings(*setting);
    co_return setting;
}

void LocalStorage::storeSettings(const Setting &setting) {
    try {
        setSettingsList(setting);
    } catch (const KeyValueStoreError &e) {
        // The cache holds them for this session; the next start reads the table again.
        qWarning().noquote() << "The settings could not be stored in the preferences:" << e.what();
    }
}

void LocalStorage::setSettingsList(const Setting &setting) {
    m_settings = setting;
    // Before the write, which may fail: the cache holds them either way.
    Q_EMIT settingsChanged();
    if (m_preferences)
        m_preferences->setString(PreferenceKeys::globalSettings, dumpJson(setting.toJson()));
}

// Unlike setSettingsList this emits no settingsChanged, so listeners are not told that the cache
// is empty. The next read may fill it again from the table.
void LocalStorage::deleteSettingsList() {
    m_settings.reset();
    if (!m_preferences)
        return;
    try {
        m_preferences->remove(PreferenceKeys::globalSettings);
    } catch (const KeyValueStoreError &e) {
        qWarning().noquote() << "The cached settings could not be removed from the preferences:" << e.what();
    }
}

Currency LocalStorage::getSelectedCurrency() {
    const auto setting = getSettingsList();
    return setting && setting->currency ? *setting->currency : Currency();
}

QCoro::Task<Tax> LocalStorage::getTaxInfoAsync() {
    auto reading = getSettingsListAsync();
    const auto setting = co_await std::move(reading);
    co_return setting && setting->tax ? *setting->tax : Tax();
}

QCoro::Task<bool> LocalStorage::getTaxIncludedAsync() {
    auto reading = getSettingsListAsync();
    const auto setting = co_await std::move(reading);
    // Any value other than 1 counts as not included.
    co_return setting && setting->taxIncluded == 1;
}

QCoro::Task<void> LocalStorage::warmUpFromDatabase() {
    // Both readers fill their caches themselves.
    QPointer<LocalStorage> self(this);
    auto readingSettings = getSettingsListAsync();
    co_await std::move(readingSettings);
    // The token is checked after the wait, because a sign-out may have happened while the settings
    // were read.
    if (!self || m_token.isEmpty())
        co_return;
    auto readingUser = getUserAsync();
    co_await std::move(readingUser);
}

BagData LocalStorage::emptyBag() {
    BagData bag;
    bag.index = 0;
    // As it reads back, so the bag made here equals the one read from the store later.
    bag.selected_payment = BagData::defaultPayment();
    return bag;
}

std::vector<BagData> LocalStorage::getBags() {
    return *bagList();
}

// The store's address is compared as well, since a revision means something only within one store.
// Before open() the cache has no bags, so the test stops before m_preferences is dereferenced.
bool LocalStorage::bagCacheIsCurrent() const {
    return m_bagCache.bags && m_bagCache.store == m_preferences.get() &&
           m_bagCache.revision == m_preferences->revision(PreferenceKeys::bags);
}

// While closed, each call makes a fresh list with one empty bag and caches nothing, so the first
// call after opening reads the stored bags.
std::shared_ptr<const std::vector<BagData>> LocalStorage::bagList() {
    if (!m_preferences)
        return std::make_shared<const std::vector<BagData>>(std::vector<BagData>{emptyBag()});
    if (!bagCacheIsCurrent())
        readBags();
    return m_bagCache.bags;
}

// Needs open preferences. For a stored list of a good text, the number 5 and a broken text, the
// good text and the broken one go to texts and 5 to unreadable. Decoding then moves the broken one
// over as well, leaving one bag, one kept text and two values to set aside.
void LocalStorage::readBags() {
    std::vector<std::string> texts;
    std::vector<BagData> bags;
    std::vector<std::string> keptTexts;
    std::vector<std::pair<std::string, std::string>> unreadable;
    // A stored value that is not a list of texts keeps its readable bags; the rest is moved aside, never dropped.
    if (const Json *stored = m_preferences->find(PreferenceKeys::bags)) {
        if (stored->is_array()) {
            for (const Json &element : *stored) {
                if (element.is_string())
                    texts.push_back(element.get<std::string>());
                else
                    unreadable.emplace_back(dumpJson(element), "a stored bag is not a text");
            }
        } else {
            unreadable.emplace_back(dumpJson(*stored), "the stored bags are not a list");
        }
    }
    for (auto &text : texts) {
        try {
            bags.push_back(BagData::fromStoredText(text));
            // Moved only after the decoding succeeded; when it throws, the text is still whole for
            // the catch block.
            keptTexts.push_back(std::move(text));
        } catch (const std::exception &e) {
            unreadable.emplace_back(std::move(text), e.what());
        }
    }
    // Worked out before the empty bag is added, so an absent or empty list is stored with that
    // bag. A list that reads without trouble is not written again.
    const bool rewrite = bags.empty() || !unreadable.empty();
    if (bags.empty()) {
        bags.push_back(emptyBag());
        keptTexts.push_back(bags.front().toStoredText());
    }
    try {
        // Set aside before the list is overwritten, so an unreadable text is not dropped from the
        // list before it has a place of its own. If this throws, the list is not rewritten.
        moveUnreadableBagsAside(unreadable);
        if (rewrite)
            m_preferences->setStringList(PreferenceKeys::bags, keptTexts);
    } catch (const KeyValueStoreError &e) {
        // Memory holds the list; the next write of the preferences stores it.
        qWarning().noquote() << "The bags could not be stored:" << e.what();
    }
    // setBags indexes this by bag, so it must have one slot for each. The slots are empty because
    // the bags came from whole texts, not from line texts.
    m_bagCache.lineTexts.assign(bags.size(), std::nullopt);
    m_bagCache.bags = std::make_shared<const std::vector<BagData>>(std::move(bags));
    m_bagCache.store = m_preferences.get();
    // Read after the rewrite above, which moves the revision; an earlier value would make the
    // cache look outdated at once.
    m_bagCache.revision = m_preferences->revision(PreferenceKeys::bags);
}

void LocalStorage::moveUnreadableBagsAside(const std::vector<std::pair<std::string, std::string>> &unreadable) {
    if (unreadable.empty())
        return;
    // One unreadable bag must not block the register, and its lines must not be lost either.
    const QString stamp = Clock::current().now().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
    // Runs on across the entries, so two texts with the same stamp end in .1 and .2. If .1 is
    // already taken, for instance by a move in the same millisecond, the loop goes on to .2 and
    // nothing is overwritten.
    int n = 0;
    for (const auto &[text, reason] : unreadable) {
        std::string key;
        do {
            key = std::string(PreferenceKeys::bags) + ".unreadable." + stamp.toStdString() + "." + std::to_string(++n);
        } while (m_preferences->contains(key));
        m_preferences->setString(key, text);
        qWarning().noquote() << "A stored bag could not be read and was moved to the key" << QString::fromStdString(key)
                             << ":" << reason.c_str();
    }
}

namespace {

// The texts of the bag's lines, each reused from the bag that stood at its place before when the line is the
// same there.
std::optional<std::vector<std::string>> lineTextsOf(const BagData &bag, const BagData *before,
                                                    const std::optional<std::vector<std::string>> *beforeTexts) {
    if (!bag.bag_products)
        return std::nullopt;
    // The old texts are used only when there is exactly one for each old line; otherwise a text
    // could be paired with the wrong line, so every line is encoded anew.
    const std::vector<BagProductData> *oldLines = before && before->bag_products && beforeTexts && *beforeTexts &&
                                                          (*beforeTexts)->size() == before->bag_products->size()
                                                      ? &*before->bag_products
                                                      : nullptr;
    std::vector<std::string> texts;
    texts.reserve(bag.bag_products->size());
    for (size_t j = 0; j < bag.bag_products->size(); ++j) {
        const BagProductData &line = (*bag.bag_products)[j];
        // Compared place by place. When lines a, b, c become a, x, c, only x is encoded. When a is
        // removed, b stands against a and c against b, so each one that differs is encoded again.
        if (oldLines && j < oldLines->size() && (*oldLines)[j] == line)
            texts.push_back((**beforeTexts)[j]);
        else
            texts.push_back(BagData::lineText(line));
    }
    return texts;
}

} // namespace

// Does nothing while closed. For stored bags A, B, C of which only B changed, texts becomes none,
// the new text of B, none, and setStringListKeeping leaves the first and third as stored. Bags are
// matched by place, so taking out A makes the ones behind it compare with other bags.
void LocalStorage::setBags(std::vector<BagData> bags) {
    if (!m_preferences)
        return;
    // While the cache is current the stored list holds the texts of its bags, one per bag.
    const bool current = bagCacheIsCurrent();
    const std::vector<BagData> *previous = current ? m_bagCache.bags.get() : nullptr;
    const Json *stored = current ? m_preferences->find(PreferenceKeys::bags) : nullptr;
    std::vector<std::optional<std::string>> texts; // none: the stored text at that place stays
    texts.reserve(bags.size());
    std::vector<std::optional<std::vector<std::string>>> lineTexts(bags.size());
    for (size_t i = 0; i < bags.size(); ++i) {
        // Filled in before the comparison, so a bag without a payment matches its stored form,
        // which has the default one.
        if (!bags[i].selected_payment)
            bags[i].selected_payment = BagData::defaultPayment();
        // A place is reusable only if the cached list and the stored list both have it and the
        // stored element is a text.
        const bool known = previous && i < previous->size() && stored && stored->is_array() && i < stored->size() &&
                           (*stored)[i].is_string();
        const BagData *before = known ? &(*previous)[i] : nullptr;
        if (before && before->sameStoredForm(bags[i])) {
            texts.push_back(std::nullopt);
            lineTexts[i] = std::move(m_bagCache.lineTexts[i]); // each old place is read once
            continue;
        }
        // A changed bag still reuses the texts of its unchanged lines. For a bag without a known
        // predecessor, all its lines are encoded.
        lineTexts[i] = lineTextsOf(bags[i], before, before ? &m_bagCache.lineTexts[i] : nullptr);
        texts.push_back(lineTexts[i] ? bags[i].toStoredText(*lineTexts[i]) : bags[i].toStoredText());
    }
    // Replaces the list that previous and before point into, so neither may be used from here on.
    m_bagCache.bags = std::make_shared<const std::vector<BagData>>(std::move(bags));
    m_bagCache.lineTexts = std::move(lineTexts);
    m_bagCache.store = m_preferences.get();
    // The revision moves before the file is written, also when the write fails: memory holds the bags then.
    struct Track {
        LocalStorage &storage;
        // A destructor does this because the write below may leave by an exception. In both cases
        // the revision is read after the write has moved it, which keeps the new cache current.
        ~Track() { storage.m_bagCache.revision = storage.m_preferences->revision(PreferenceKeys::bags); }
    } track{*this};
    m_preferences->setStringListKeeping(PreferenceKeys::bags, std::move(texts));
}

void LocalStorage::setBagTexts(std::vector<std::string> texts) {
    if (!m_preferences)
        return;
    // The given texts were not decoded here, so the cache is dropped and the next bagList() reads
    // them.
    m_bagCache = {};
    m_preferences->setStringList(PreferenceKeys::bags, std::move(texts));
}

QString LocalStorage::getActiveLocale() const {
    if (!m_preferences)
        return QStringLiteral("en");
    return m_preferences->getText(PreferenceKeys::activeLocale).value_or(QStringLiteral("en"));
}

void LocalStorage::setActiveLocale() {
    if (m_preferences)
        m_preferences->setText(PreferenceKeys::activeLocale, QStringLiteral("ar"));
}

// Each path gives a JSON object, so callers can look up keys without checking the type. The text
// is parsed on each call; nothing is cached.
Json LocalStorage::getTranslations() const {
    if (!m_preferences)
        return Json::object();
    const auto text = m_preferences->getString(PreferenceKeys::translations);
    if (!text || text->empty())
        return Json::object();
    try {
        Json map = parseJson(*text);
        if (map.is_object())
            return map;
        qWarning().noquote() << "The stored translations are not a JSON object; none are used";
    } catch (const JsonParseError &e) {
        qWarning().noquote() << "The stored translations cannot be read; none are used:" << e.what();
    }
    return Json::object();
}

QCoro::Task<QString> LocalStorage::getUniqueDeviceId() {
    LocalStorage *storage = &instance();
    // Works before open() too: without stores of its own it takes the shared preferences and a
    // fresh keychain store.
    auto preferences = storage->m_preferences ? storage->m_preferences : KeyValueStore::shared();
    std::shared_ptr<SecretStore> secrets = storage->m_secrets;
    if (!secrets)
        secrets = std::make_shared<KeychainSecretStore>();
    if (!storage->m_deviceIds.resolve)
        throw std::logic_error("no device-id resolution is bound to local storage; setUpDependencies() must run first");
    // The resolution runs through the bound hook; resolveDeviceId waits for it and keeps the id
    // for later synchronous reads.
    auto resolving = storage->resolveDeviceId(storage->m_deviceIds.resolve(preferences, secrets));
    co_return co_await std::move(resolving);
}

QCoro::Task<QString> LocalStorage::resolveDeviceId(QCoro::Task<QString> resolving) {
    QPointer<LocalStorage> self(this);
    const QString id = co_await std::move(resolving);
    if (self)
        m_deviceId = id;
    co_return id;
}

// Never starts a resolution. The id resolved in this process comes first, then the one kept by
// resolveDeviceId, then the one in the preferences, where a placeholder counts as no id. Whichever
// wins is normalized.
QString LocalStorage::getDeviceId() const {
    QString id;
    if (const auto resolved = m_deviceIds.resolved ? m_deviceIds.resolved() : std::nullopt)
        id = *resolved;
    else if (m_deviceId && !m_deviceId->isEmpty())
        id = *m_deviceId;
    else if (m_preferences) {
        id = m_preferences->getText(PreferenceKeys::uniqueDeviceId).value_or(QString());
        if (DeviceIdText::isPlaceholder(id))
            id.clear();
    }
    return DeviceIdText::normalize(id);
}

std::optional<qint64> LocalStorage::userIdFromToken(const QString &token) {
    if (token.isEmpty())
        return std::nullopt;
    const QStringList parts = token.split(QLatin1Char('.'));
    if (parts.size() < 2)
        return std::nullopt;
    QByteArray payload = parts[1].toLatin1();
    // Tokens leave out the base64 padding. A payload of 10 characters has remainder 2 and gets two
    // '=', one of 11 gets one, and one of 12 none.
    if (payload.size() % 4 != 0)
        payload.append(4 - payload.size() % 4, '=');
    // The abort option makes a foreign character an error; by default the decoder skips such
    // characters and would go on with altered data.
    const auto decoded = QByteArray::fromBase64Encoding(payload, QByteArray::Base64UrlEncoding |
                                                                     QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    Json claims;
    try {
        // The view points into decoded, which must stay alive until the parsing is done.
        claims = parseJson(std::string_view(decoded.decoded.constData(), size_t(decoded.decoded.size())));
    } catch (const JsonParseError &) {
        return std::nullopt;
    }
    if (!claims.is_object())
        return std::nullopt;
    const auto sub = claims.find("sub");
    if (sub == claims.end())
        return std::nullopt;
    // A numeric claim such as 42 is taken as it is; other forms, such as a text, go through
    // exactIntegerText, which may give none.
    if (sub->is_number_integer())
        return sub->get<qint64>();
    return exactIntegerText(textForm(*sub));
}

QCoro::Task<void> LocalStorage::clearStore() {
    // Started first but awaited last. The task runs at once up to its first wait, so the token is
    // already empty when the user is removed, and a slow secret store does not hold up the flush.
    auto removing = deleteToken();
    deleteUser();
    // Only the cache is emptied, not through deleteSettingsList, so the stored copy stays and the
    // next read fills the cache from it.
    m_settings.reset();
    // The next start must find the user gone, even if the register stops right after the sign-out.
    if (m_preferences) {
        try {
            m_preferences->flush();
        } catch (const KeyValueStoreError &e) {
            qWarning().noquote() << "The preferences could not all be stored at sign-out:" << e.what();
        }
    }
    co_await std::move(removing);
}

} // namespace tallyra
