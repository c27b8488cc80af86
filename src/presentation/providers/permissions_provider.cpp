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
        spawn(notifier->loadPermissions(), QStringLiteral("loading the user's rights"));
        return notifier;
    }};

PermissionsNotifier::PermissionsNotifier(LocalStorage &storage, PermissionReader reader)
    : StateNotifier(PermissionsState::loading())
    , m_storage(storage)
    , m_reader(std::move(reader)) {}

PermissionsNotifier::PermissionReader PermissionsNotifier::databaseReader() {
    return [](qint64 userId) { return SettingsDatabase::instance().getUserPermission(userId); };
}

QCoro::Task<void> PermissionsNotifier::loadPermissions() {
    QPointer<PermissionsNotifier> self(this);
    setState(PermissionsState::loading());
    try {
        auto readingUser = m_storage.getUserAsync();
        const std::optional<UserData> user = co_await std::move(readingUser);
        if (!self)
            co_return;
        if (!user || !user->id) {
            setState(PermissionsState::data(std::nullopt));
            co_return;
        }
        auto reading = m_reader(*user->id);
        std::optional<Permission> permission = co_await std::move(reading);
        if (self)
            setState(PermissionsState::data(std::move(permission)));
    } catch (const std::exception &e) {
        qWarning().noquote() << "Error loading user permissions:" << e.what();
        if (self)
            setState(PermissionsState::error(std::current_exception(), QString::fromUtf8(e.what()),
                                             currentStackTrace().value_or(QString())));
    }
}

std::optional<Permission> permissionsSync(ProviderContainer &container) {
    const PermissionsState &state = container.read(permissionsNotifierProvider).state();
    if (const auto *failure = state.failure())
        std::rethrow_exception(failure->error);
    if (const auto *value = state.value())
        return *value;
    return std::nullopt;
}

QCoro::Task<std::optional<Permission>> storedPermissions(ProviderContainer &container) {
    const std::optional<UserData> user = container.read(localStorageProvider).getUser();
    if (!user || !user->id)
        co_return std::nullopt;
    auto reading = SettingsDatabase::instance().getUserPermission(*user->id);
    co_return co_await std::move(reading);
}

WaiterPermissions currentWaiterPermissions(ProviderContainer &container) {
    std::optional<Permission> permission;
    try {
        permission = permissionsSync(container);
    } catch (...) {
        qWarning().noquote() << "waiter rights: the user's rights could not be loaded, nothing is restricted:"
                             << thrownText(std::current_exception());
    }
    const std::optional<UserData> user = container.read(localStorageProvider).getUser();
    return WaiterPermissions(std::move(permission), user ? user->id : std::nullopt);
}

} // namespace tallyra
