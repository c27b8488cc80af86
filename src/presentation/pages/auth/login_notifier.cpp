/*
 * Holds what the sign-in form shows and carries a sign-in from the connectivity check through the
 * server request to the stored token and user. The setters and login() do not edit the state in
 * place: they copy state(), change the copy and hand it to setState(). login() awaits several
 * times, and the notifier may be released meanwhile, so it tests a QPointer and works on copies of
 * what it still needs. Failures reach the page through fail().
 */
#include "presentation/pages/auth/login_notifier.h"

#include "core/network/app_connectivity.h"
#include "core/network/network_exceptions.h"
#include "core/services/document_id_sequence_service.h"
#include "core/storage/local_storage.h"
#include "core/storage/localization.h"
#include "core/storage/secret_store.h"
#include "presentation/providers/data_folder_provider.h"
#include "presentation/providers/permissions_provider.h"
#include "presentation/providers/service_providers.h"
#include "repository/auth_repository.h"

#include <QDebug>
#include <QPointer>

namespace tallyra {

const Provider<LoginNotifier> loginProvider{
    "loginProvider",
    [](ProviderContainer &container) {
        // `userChanged` and `storageRefusal` go to the container only when login() calls them, so
        // the data folder is looked at after a failed store, not when the page opens.
        ProviderContainer *scope = &container;
        return std::make_shared<LoginNotifier>(LoginNotifier::Dependencies{
            .auth = container.read(authRepositoryProvider),
            .connectivity = container.read(connectivityProvider),
            .storage = container.read(localStorageProvider),
            .seedCounters = DocumentIdSequenceService::ensureBaselinesFromUser,
            .userChanged = [scope] { rightsOfNewSignIn(*scope); },
            .storageRefusal = [scope] { return scope->read(dataFolderProvider).refusal("login_save_failed_folder"); },
        });
    },
    /*autoDispose=*/true};

QString LoginState::toString() const {
    const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    // One arg() call fills the five places in a single pass, so a user name that itself contains
    // "%5" is shown as typed; chained calls would put the error message into it.
    return QStringLiteral("LoginState(isLoading: %1, showPassword: %2, isLoginError: %3, username: %4, "
                          "loginErrorMessage: %5)")
        .arg(flag(isLoading), flag(showPassword), flag(isLoginError), username, loginErrorMessage);
}

LoginNotifier::LoginNotifier(Dependencies dependencies)
    : StateNotifier(LoginState{})
    , m_deps(std::move(dependencies)) {}

// Here and in setPassword(), typing clears the last error together with its message, so the next
// render takes the error line away.
void LoginNotifier::setUsername(const QString &text) {
    LoginState next = state();
    next.username = text;
    next.isLoginError = false;
    next.loginErrorMessage.clear();
    setState(std::move(next));
}

void LoginNotifier::setPassword(const QString &text) {
    LoginState next = state();
    next.password = text;
    next.isLoginError = false;
    next.loginErrorMessage.clear();
    setState(std::move(next));
}

void LoginNotifier::setShowPassword(bool show) {
    LoginState next = state();
    next.showPassword = show;
    setState(std::move(next));
}

// The state is set before `onFailure` runs, so the callback finds loading ended and the error in
// place. An empty `message` still counts as an error.
void LoginNotifier::fail(const QString &message, const std::function<void(const QString &)> &onFailure) {
    LoginState next = state();
    next.isLoading = false;
    next.isLoginError = true;
    next.loginErrorMessage = message;
    setState(std::move(next));
    if (onFailure)
        onFailure(message);
}

QCoro::Task<void> LoginNotifier::login(std::function<void()> onOffline, std::function<void()> onSuccess,
                                       std::function<void(const QString &)> onFailure) {
    // Turns null when the notifier is destroyed: after a co_await, no member may be touched until
    // this has been tested.
    QPointer<LoginNotifier> self(this);
    auto checking = m_deps.connectivity.connectivity();
    const bool online = co_await std::move(checking);
    if (!self)
        co_return;
    if (!online) {
        if (onOffline)
            onOffline();
        co_return;
    }
    LoginState loading = state();
    loading.isLoading = true;
    loading.isLoginError = false;
    loading.loginErrorMessage.clear();
    setState(std::move(loading));

    auto request = m_deps.auth.login(state().password, state().username.trimmed());
    const ApiResult<LoginResponse> result = co_await std::move(request);
    if (!self)
        co_return;
    if (const NetworkExceptions *error = result.error()) {
        QString message = NetworkExceptions::getErrorMessage(*error).trimmed();
        // The bare key is no text for the cashier; emptied, it makes the page show its own
        // credentials message.
        if (message == QLatin1String("login_failed"))
            message.clear();
        qDebug().noquote() << "==> login failure:" << error->toString() << "| message:" << message;
        fail(message, onFailure);
        co_return;
    }

    const LoginResponse &response = *result.data();
    const QString token = response.data ? response.data->token.value_or(QString()) : QString();
    const std::optional<UserData> user = response.data ? response.data->user : std::nullopt;
    // Copies, as the page (and with it this notifier) may go while the stores work.
    LocalStorage &storage = m_deps.storage;
    const auto seedCounters = m_deps.seedCounters;
    const auto userChanged = m_deps.userChanged;
    // The token must be in the secret store before the register counts as signed in: a token kept only in
    // memory would be lost at the next start, and it is never kept in clear instead.
    try {
        auto storingToken = storage.setToken(token);
        co_await std::move(storingToken);
    } catch (const SecretStoreError &e) {
        qWarning().noquote() << "Sign-in: the secret store did not take the token:" << e.what();
        if (self)
            fail(localized("login_secret_store_error"), onFailure);
        co_return;
    }
    // The failure is only noted in the handler: C++ allows no co_await inside a catch block, and
    // the clean-up below has to await.
    bool userStored = true;
    try {
        auto storingUser = storage.setUser(user);
        co_await std::move(storingUser);
    } catch (const std::exception &e) {
        qWarning().noquote() << "Sign-in: the user could not be stored:" << e.what();
        userStored = false;
    }
    if (!userStored) {
        // Half a sign-in would open the main screen without a user at the next start: the token goes again.
        try {
            auto removing = storage.deleteToken();
            co_await std::move(removing);
        } catch (const std::exception &removal) {
            qWarning().noquote() << "Sign-in: the token could not be removed again:" << removal.what();
        }
        // Said plainly when the reason is the folder: trying again would fail the same way.
        std::optional<QString> reason;
        // `m_deps` goes with the notifier, so it is read only while `self` is set; the copy keeps
        // the callable alive through its own await.
        if (const auto refusal = self ? m_deps.storageRefusal : nullptr) {
            auto checking = refusal();
            reason = co_await std::move(checking);
        }
        if (self)
            fail(reason.value_or(localized("login_save_failed")), onFailure);
        co_return;
    }
    // Runs even when the page has gone: the user is stored by now, and the counters and rights
    // must match.
    if (seedCounters) {
        auto seeding = seedCounters(user);
        co_await std::move(seeding);
    }
    if (userChanged)
        userChanged();
    if (!self)
        co_return;
    // Copied anew, not from `loading`: text typed during the awaits is in the state and would be
    // lost.
    LoginState done = state();
    done.isLoading = false;
    setState(std::move(done));
    if (onSuccess)
        onSuccess();
}

} // namespace tallyra
