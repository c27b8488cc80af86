#pragma once

#include "models/data/permission.h"
#include "models/waiter_permissions.h"
#include "presentation/providers/async_value.h"
#include "presentation/providers/provider_container.h"
#include "presentation/providers/state_notifier.h"

#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>

namespace tallyra {

class LocalStorage;

using PermissionsState = AsyncValue<std::optional<Permission>>;

// The signed-in user's rights are not known: signed in without a stored row, they wait for the settings pull,
// which has not answered yet or failed.
class RightsUnavailable : public std::runtime_error {
public:
    RightsUnavailable();
};

// The translation key of the refusal of an action a right can forbid while the rights are not known.
inline constexpr const char *rightsUnavailableKey = "user_rights_unavailable";

// The signed-in user's rights, loaded when first read and again after a sign-in changes the user. A user signed in
// without a stored rights row has them from the settings pull: no row means no restriction only once the server
// answered a pull without one, so until then they stay loading (failed when a pull fails). Loaded rights are those
// of one user: read while another is signed in, they are not known (heldForSignedInUser).
class PermissionsNotifier : public StateNotifier<PermissionsState> {
    Q_OBJECT
public:
    // The rights row of a user id (none when the user has none); a throw is a failed read.
    using PermissionReader = std::function<QCoro::Task<std::optional<Permission>>(qint64 userId)>;

    PermissionsNotifier(LocalStorage &storage, PermissionReader reader);

    // Loading, then the rights of the signed-in user (none without a user or user id), or failed with the error.
    // A user whose rights wait for the pull and who has no row stays loading. Loaded again for the same user, the
    // rights in use stay until the new ones are read; only the newest load's answer is taken.
    QCoro::Task<void> loadPermissions();
    // After a settings pull: answered, the rights are loaded again; not answered, rights still waiting for it fail.
    QCoro::Task<void> afterSettingsPull(bool answered);
    // Whether the loaded rights (or their absence) are those of the user signed in now.
    bool heldForSignedInUser() const;
    // Whether the signed-in user's rights wait for the settings pull (no stored row yet).
    bool awaitingPull() const { return m_awaitingPull; }

    static PermissionReader databaseReader();

    // At a sign-in: the signed-in user's rights are taken from a stored row, or else from the next settings pull
    // the server answers. Kept in the preferences, so a restart before that pull still waits for it.
    static void expectFromPull(LocalStorage &storage);
    // Whether the rights of `userId` wait for a settings pull.
    static bool waitsForPull(LocalStorage &storage, qint64 userId);

private:
    LocalStorage &m_storage;
    PermissionReader m_reader;
    bool m_awaitingPull = false;
    // Whose rights the state holds once loaded (none: nobody was signed in).
    std::optional<qint64> m_loadedFor;
    std::uint64_t m_loads = 0;
};

// Loading, loaded or failed.
extern const Provider<PermissionsNotifier> permissionsNotifierProvider;

// The loaded rights, or none while they load or when they were loaded for another user than the one signed in now;
// throws the stored error when loading failed.
std::optional<Permission> permissionsSync(ProviderContainer &container);

// The signed-in user's rights as stored now, for a guard that cannot wait for the load: rights still loading are not
// those of a user without a record. None without a user or a stored row; throws when the store cannot be read, and
// RightsUnavailable when there is no row and the rights wait for the settings pull.
QCoro::Task<std::optional<Permission>> storedPermissions(ProviderContainer &container);

// Whether the signed-in user's rights are not known now: still loading (waiting for the settings pull included),
// failed, or loaded for another user. Never "no right": a guard refuses with rightsUnavailableKey.
bool rightsUnavailable(ProviderContainer &container);

// The document actions the lists guard by a right: editing (`canEditInvoice`) and deleting (`canDeleteInvoice`).
enum class DocumentRight { edit, remove };
// Why the signed-in user may not take such an action now, in the lists' words: `rightsUnavailableKey` while the rights
// are not known, "no_permission_edit_invoice" or "no_permission_delete_invoice" for a user without the right or
// without rights; null when they may.
const char *documentRightRefusal(ProviderContainer &container, DocumentRight right);
// The same once rights still loading have been read (a guard that runs at a start, before the first read ended).
QCoro::Task<const char *> documentRightRefusalLoaded(ProviderContainer &container, DocumentRight right);
// Ends when rights still being read from the store have been read; rights waiting for the settings pull are not
// waited for. The container must outlive it.
QCoro::Task<void> rightsReadThrough(ProviderContainer &container);

// A sign-in: the rights of the user signed in before go, and the new user's are read at once, from a stored row,
// else they wait for the pull.
void rightsOfNewSignIn(ProviderContainer &container);

// The settings pull of `userId` ended; `answered` when the server's settings (with that user's rights or none)
// were stored. A pull of another user than the one signed in now changes nothing.
void rightsPulled(ProviderContainer &container, bool answered, std::optional<qint64> userId);

// The signed-in user's waiter rules now. Rights not known count as none: everything is allowed; the table actions
// and the checkout's save ask rightsUnavailable first.
WaiterPermissions currentWaiterPermissions(ProviderContainer &container);

} // namespace tallyra
