#pragma once

#include "models/data/permission.h"
#include "models/waiter_permissions.h"
#include "presentation/providers/async_value.h"
#include "presentation/providers/provider_container.h"
#include "presentation/providers/state_notifier.h"

#include <QCoroTask>

#include <functional>
#include <optional>

namespace tallyra {

class LocalStorage;

using PermissionsState = AsyncValue<std::optional<Permission>>;

// The signed-in user's rights, loaded when first read and again after a sign-in changes the user.
class PermissionsNotifier : public StateNotifier<PermissionsState> {
    Q_OBJECT
public:
    // The rights row of a user id (none when the user has none); a throw is a failed read.
    using PermissionReader = std::function<QCoro::Task<std::optional<Permission>>(qint64 userId)>;

    PermissionsNotifier(LocalStorage &storage, PermissionReader reader);

    // Loading, then the rights of the signed-in user (none without a user or user id), or failed with the error.
    QCoro::Task<void> loadPermissions();

    static PermissionReader databaseReader();

private:
    LocalStorage &m_storage;
    PermissionReader m_reader;
};

// Loading, loaded or failed.
extern const Provider<PermissionsNotifier> permissionsNotifierProvider;

// The loaded rights, or none while they load; throws the stored error when loading failed.
std::optional<Permission> permissionsSync(ProviderContainer &container);

// The signed-in user's rights as stored now, for a guard that cannot wait for the load: rights still loading are not
// those of a user without a record. None without a user or a stored row; throws when the store cannot be read.
QCoro::Task<std::optional<Permission>> storedPermissions(ProviderContainer &container);

// The signed-in user's waiter rules now. Rights still loading, or that failed to load, count as none: everything
// is allowed.
WaiterPermissions currentWaiterPermissions(ProviderContainer &container);

} // namespace tallyra
