/*
 * Ends a session in a fixed order: leave for the login page, call the registered stop hooks, then
 * clear the store and report whether that worked.
 */
#include "presentation/pages/auth/sign_out.h"

#include "core/storage/local_storage.h"
#include "core/storage/localization.h"
#include "core/utils/quit_guard.h"
#include "presentation/components/app_alerts.h"
#include "presentation/routes/app_router.h"

#include <QDebug>
#include <QPointer>

#include <vector>

namespace tallyra {

namespace {

// Created at the first call, so a hook may be added even during static initialisation.
std::vector<std::function<void()>> &stopHooks() {
    static std::vector<std::function<void()>> hooks;
    return hooks;
}

} // namespace

void SignOut::addStopHook(std::function<void()> hook) {
    stopHooks().push_back(std::move(hook));
}

void SignOut::clearStopHooks() {
    stopHooks().clear();
}

QCoro::Task<bool> SignOut::run(AppRouter &router, LocalStorage &storage) {
    QPointer<AppRouter> routerAlive(&router);
    const QuitGuard untilRemoved;
    router.replace(AppRoute::login);
    // Walks the shared list itself, so a hook must not add or clear hooks.
    for (const auto &hook : stopHooks())
        if (hook)
            hook();
    try {
        auto clearing = storage.clearStore();
        co_await std::move(clearing);
    } catch (const std::exception &e) {
        qWarning().noquote() << "Sign-out: the stored sign-in could not be removed:" << e.what();
        // The router may have gone during the await, and without a page the snack bar has no
        // parent.
        if (routerAlive && routerAlive->currentPage())
            AppAlerts::showSnackBar(routerAlive->currentPage(), localized("logout_token_not_removed"), true);
        co_return false;
    }
    co_return true;
}

} // namespace tallyra
