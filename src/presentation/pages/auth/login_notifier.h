#pragma once

#include "models/data/user_data.h"
#include "presentation/providers/provider_container.h"
#include "presentation/providers/state_notifier.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace tallyra {

class AppConnectivity;
class AuthRepository;
class LocalStorage;

struct LoginState {
    bool isLoading = false;
    bool showPassword = false;
    bool isLoginError = false;
    QString username;
    QString password;
    // Empty: the standard credentials message is shown.
    QString loginErrorMessage;

    // Every field but the password, which never appears in it.
    QString toString() const;
    bool operator==(const LoginState &) const = default;
};

// The sign-in page's state and the sign-in itself.
class LoginNotifier : public StateNotifier<LoginState> {
    Q_OBJECT
public:
    struct Dependencies {
        AuthRepository &auth;
        AppConnectivity &connectivity;
        LocalStorage &storage;
        // Raises the document counters to the user's server counts; never throws.
        std::function<QCoro::Task<void>(std::optional<UserData> user)> seedCounters;
        // The signed-in user changed: state held for the previous user (the rights) must be read again.
        std::function<void()> userChanged;
        // Why the sign-in could not be stored when the data folder cannot be written; none otherwise.
        std::function<QCoro::Task<std::optional<QString>>()> storageRefusal;
    };

    explicit LoginNotifier(Dependencies dependencies);

    void setUsername(const QString &text);
    void setPassword(const QString &text);
    void setShowPassword(bool show);

    // Offline: `onOffline` and nothing else. Otherwise the request with the user name trimmed and the password as
    // typed; on success the token (in the secret store), the user and the counters are stored before
    // `onSuccess`; on failure the message (empty for a refusal without one) goes to the state and `onFailure`.
    QCoro::Task<void> login(std::function<void()> onOffline, std::function<void()> onSuccess,
                            std::function<void(const QString &message)> onFailure);

private:
    void fail(const QString &message, const std::function<void(const QString &)> &onFailure);

    Dependencies m_deps;
};

// Released with the login page: the next visit starts afresh.
extern const Provider<LoginNotifier> loginProvider;

} // namespace tallyra
