#pragma once

#include <QCoroTask>

#include <functional>

class QWidget;

namespace tallyra {

class AppRouter;
class LocalStorage;

// Signing out, without confirmation: the login page is shown first, then background refreshes of the screens
// stop, then the token (waited for, as the secret store may be slow), the user and the settings cache go. Bags,
// locale, device id and preferences stay.
class SignOut {
public:
    // Work to stop before the stored sign-in goes (the invoices list's refresh, when that screen exists).
    static void addStopHook(std::function<void()> hook);
    static void clearStopHooks();

    // False when the token could not be removed from the secret store: the cashier is told, as the next start
    // would otherwise open the main screen again.
    static QCoro::Task<bool> run(AppRouter &router, LocalStorage &storage);
};

} // namespace tallyra
