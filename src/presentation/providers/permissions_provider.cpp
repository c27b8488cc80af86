/*
 * Loads the signed-in user's rights from the local database, publishes them as loading, data or
 * error, and answers the guards from them. A missing row can mean that the user has no record or
 * that the server has not delivered the rights since sign-in; a stored mark with the user's id
 * tells the two apart. rightsOfNewSignIn() sets the mark before it rebuilds the notifier, and an
 * answered pull removes it before the reload. Most guards use the held state, which counts only
 * for the user it was loaded for, while storedPermissions() reads the database itself.
 */
#include "presentation/providers/permissions_provider.h"

#include "DB/settings_database.h"
#include "core/network/network_exceptions.h"
#include "core/storage/local_storage.h"
#include "core/utils/async.h"
#include "core/utils/crash_logger.h"
#include "presentation/providers/service_providers.h"

#include <QDebug>
#include <QPointer>

namespace tallyra {

const Provider<PermissionsNotifier> permissionsNotifierProvider{
    "permissionsNotifierProvider", [](ProviderContainer &container) {
        auto notifier = std::make_shared<PermissionsNotifier>(container.read(localStorageProvider),
                                                              PermissionsNotifier::databaseReader());
        // The load runs up to its first real wait here and then goes on by itself, so the first
        // reader may still find the loading state.
        spawn(notifier->loadPermissions(), QStringLiteral("loading the user's rights"));
        return notifier;
    }};

RightsUnavailable::RightsUnavailable()
    : std::runtime_error("the user's rights have not come from the server yet") {}

PermissionsNotifier::PermissionsNotifier(LocalStorage &storage, PermissionReader reader)
    : StateNotifier(PermissionsState::loading())
    , m_storage(storage)
    , m_reader(std::move(reader)) {}

PermissionsNotifier::PermissionReader PermissionsNotifier::databaseReader() {
    return [](qint64 userId) { return SettingsDatabase::instance().getUserPermission(userId); };
}

// Reads the user, then the user's row, and after each wait stops if the notifier is gone or a
// newer load has begun. It publishes data, with or without a row, or an error; when the row is
// still expected from a pull it leaves the state as it was.
QCoro::Task<void> PermissionsNotifier::loadPermissions() {
    QPointer<PermissionsNotifier> self(this);
    // A read answered late (started before a pull stored new rights, or for a user signed in before) never
    // overwrites a newer one.
    const std::uint64_t load = ++m_loads;
    // Known before the read ends: a pull that fails meanwhile fails rights that wait for it.
    const std::optional<UserData> signedIn = m_storage.getUser();
    const std::optional<qint64> signedInId = signedIn ? signedIn->id : std::nullopt;
    m_awaitingPull = signedInId && waitsForPull(m_storage, *signedInId);
    // Read again for the same user, the rights in use hold meanwhile: a guard asked then is not refused.
    if (!state().hasValue() || !signedInId || m_loadedFor != signedInId)
        setState(PermissionsState::loading());
    try {
        auto readingUser = m_storage.getUserAsync();
        const std::optional<UserData> user = co_await std::move(readingUser);
        // If load 1 is waiting when load 2 raises m_loads to 2, load 1 wakes, finds 1 != 2 and
        // leaves the state to load 2.
        if (!self || load != m_loads)
            co_return;
        if (!user || !user->id) {
            // With nobody signed in, the empty id matches in heldForSignedInUser(), so this counts
            // as loaded without a record, not as unavailable.
            m_loadedFor.reset();
            setState(PermissionsState::data(std::nullopt));
            co_return;
        }
        const qint64 userId = *user->id;
        auto reading = m_reader(userId);
        std::optional<Permission> permission = co_await std::move(reading);
        if (!self || load != m_loads)
            co_return;
        // No row yet is not "no restriction" before the server has had its say.
        m_awaitingPull = !permission && waitsForPull(m_storage, userId);
        // While the pull is awaited nothing is published; afterSettingsPull() later reloads or
        // turns the loading state into an error.
        if (!m_awaitingPull) {
            // Set before the state, so that a listener asking heldForSignedInUser() on the change
            // gets the matching answer.
            m_loadedFor = userId;
            setState(PermissionsState::data(std::move(permission)));
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << "Error loading user permissions:" << e.what();
        // A failure of an overtaken load is logged but must not replace the newer load's state.
        if (self && load == m_loads)
            setState(PermissionsState::error(std::current_exception(), QString::fromUtf8(e.what()),
                                             currentStackTrace().value_or(QString())));
    }
}

// Rights loaded for user 7 stop counting as soon as user 9 is signed in, even before a reload. Two
// empty ids are equal, which covers nobody being signed in.
bool PermissionsNotifier::heldForSignedInUser() const {
    const std::optional<UserData> user = m_storage.getUser();
    return m_loadedFor == (user ? user->id : std::nullopt);
}

QCoro::Task<void> PermissionsNotifier::afterSettingsPull(bool answered) {
    if (answered) {
        auto loading = loadPermissions();
        co_await std::move(loading);
        co_return;
    }
    // Only rights still waiting for the pull fail; rights already loaded stay in use when a later
    // pull does not answer.
    if (m_awaitingPull && state().isLoading()) {
        qWarning().noquote() << "Error loading user permissions: the settings pull did not answer";
        const RightsUnavailable error;
        setState(PermissionsState::error(std::make_exception_ptr(error), QString::fromUtf8(error.what())));
    }
}

// There is one mark for the whole store, so a new sign-in replaces the mark of the user before,
// and without a user id it is removed.
void PermissionsNotifier::expectFromPull(LocalStorage &storage) {
    const std::shared_ptr<KeyValueStore> preferences = storage.preferences();
    const std::optional<UserData> user = storage.getUser();
    if (!preferences)
        return;
    if (user && user->id)
        preferences->set(PreferenceKeys::rightsAwaitingPull, Json(*user->id));
    else
        preferences->remove(PreferenceKeys::rightsAwaitingPull);
}

// True only when the mark is an integer equal to `userId`: a mark of 7 makes user 7 wait but not
// user 9. No store, no mark or another type of value means no waiting.
bool PermissionsNotifier::waitsForPull(LocalStorage &storage, qint64 userId) {
    const std::shared_ptr<KeyValueStore> preferences = storage.preferences();
    const Json *marked = preferences ? preferences->find(PreferenceKeys::rightsAwaitingPull) : nullptr;
    return marked && marked->is_number_integer() && marked->get<qint64>() == userId;
}

// Rethrows a failed load. An empty answer can mean still loading, loaded for another user or no
// record, and rightsUnavailable() separates the last from the other two.
std::optional<Permission> permissionsSync(ProviderContainer &container) {
    const PermissionsNotifier &rights = container.read(permissionsNotifierProvider);
    const PermissionsState &state = rights.state();
    if (const auto *failure = state.failure())
        std::rethrow_exception(failure->error);
    if (const auto *value = state.value(); value && rights.heldForSignedInUser())
        return *value;
    return std::nullopt;
}

// Goes to the database instead of the held state, so it does not depend on the notifier's load.
// Empty means that nobody is signed in or the user has no record; rights that are not known yet
// throw RightsUnavailable.
QCoro::Task<std::optional<Permission>> storedPermissions(ProviderContainer &container) {
    LocalStorage &storage = container.read(localStorageProvider);
    const std::optional<UserData> user = storage.getUser();
    if (!user || !user->id)
        co_return std::nullopt;
    const qint64 userId = *user->id;
    auto reading = SettingsDatabase::instance().getUserPermission(userId);
    std::optional<Permission> stored = co_await std::move(reading);
    // Another user signed in while the store was read: the row is not theirs.
    const std::optional<UserData> now = storage.getUser();
    if (!now || now->id != userId)
        throw RightsUnavailable();
    // The mark is looked at after the read, so a missing row counts as no record only if no pull
    // is owed at that point.
    if (!stored && PermissionsNotifier::waitsForPull(storage, userId))
        throw RightsUnavailable();
    co_return stored;
}

bool rightsUnavailable(ProviderContainer &container) {
    const PermissionsNotifier &rights = container.read(permissionsNotifierProvider);
    // Still loading is not "no record": a user has none only once the read found none.
    return !rights.state().hasValue() || !rights.heldForSignedInUser();
}

// Answers null when the right is granted, otherwise the key of the message to show. A flag of 1
// grants; 0, an empty flag or no record gives the no-permission key, and rights that are loading,
// failed or another user's give rightsUnavailableKey.
const char *documentRightRefusal(ProviderContainer &container, DocumentRight right) {
    std::optional<Permission> permission;
    try {
        permission = permissionsSync(container);
    } catch (const std::exception &) {
        // Rights that could not be read grant nothing.
    }
    const std::optional<std::int64_t> flag = !permission                    ? std::nullopt
                                             : right == DocumentRight::edit ? permission->canEditInvoice
                                                                            : permission->canDeleteInvoice;
    if (flag.value_or(0) == 1)
        return nullptr;
    if (rightsUnavailable(container))
        return rightsUnavailableKey;
    return right == DocumentRight::edit ? "no_permission_edit_invoice" : "no_permission_delete_invoice";
}

QCoro::Task<void> rightsReadThrough(ProviderContainer &container) {
    QPointer<PermissionsNotifier> rights(&container.read(permissionsNotifierProvider));
    // A load waiting for the pull is not repeated, as the row can be missing until the pull ends.
    // Otherwise the new load overtakes the running one, so the caller waits for the read that
    // counts.
    if (rights->state().isLoading() && !rights->awaitingPull()) {
        auto loading = rights->loadPermissions();
        co_await std::move(loading);
    }
}

QCoro::Task<const char *> documentRightRefusalLoaded(ProviderContainer &container, DocumentRight right) {
    QPointer<PermissionsNotifier> rights(&container.read(permissionsNotifierProvider));
    auto reading = rightsReadThrough(container);
    co_await std::move(reading);
    // The notifier can be replaced during the wait, for example by a new sign-in; the press is
    // then refused, not judged by another user's rights.
    if (!rights)
        co_return rightsUnavailableKey;
    co_return documentRightRefusal(container, right);
}

void rightsOfNewSignIn(ProviderContainer &container) {
    // The mark must be stored before the notifier is rebuilt, because its load consults the mark
    // at once and would otherwise take a missing row for no record.
    PermissionsNotifier::expectFromPull(container.read(localStorageProvider));
    container.invalidate(permissionsNotifierProvider);
    // Read now, not at the first guarded press: until read they are refused as not known.
    container.read(permissionsNotifierProvider);
}

// Removes the mark before the reload starts: with the mark still there, a user without a row would
// go on waiting. An unanswered pull leaves the mark, so a later pull can still settle it.
void rightsPulled(ProviderContainer &container, bool answered, std::optional<qint64> userId) {
    LocalStorage &storage = container.read(localStorageProvider);
    const std::optional<UserData> user = storage.getUser();
    // What a pull of the user signed in before brought, or failed to bring, is not this user's.
    if (!user || !user->id || userId != user->id)
        return;
    // The pull stored this user's row, or told that there is none.
    if (answered && PermissionsNotifier::waitsForPull(storage, *user->id))
        if (const std::shared_ptr<KeyValueStore> preferences = storage.preferences())
            preferences->remove(PreferenceKeys::rightsAwaitingPull);
    // Rights nobody has read yet are loaded from the store when first read.
    if (PermissionsNotifier *rights = container.existing(permissionsNotifierProvider))
        spawn(rights->afterSettingsPull(answered), QStringLiteral("reloading the user's rights after a pull"));
}

WaiterPermissions currentWaiterPermissions(ProviderContainer &container) {
    std::optional<Permission> permission;
    try {
        permission = permissionsSync(container);
    } catch (...) {
        qWarning().noquote() << "waiter rights: the user's rights could not be loaded, nothing is restricted:"
                             << thrownText(std::current_exception());
    }
    // The id comes from storage, not from the rights, so it is passed on even when they could not
    // be read.
    const std::optional<UserData> user = container.read(localStorageProvider).getUser();
    return WaiterPermissions(std::move(permission), user ? user->id : std::nullopt);
}

} // namespace tallyra
