#pragma once

#include "presentation/providers/provider_container.h"
#include "presentation/providers/state_notifier.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>

namespace tallyra {

class LocalStorage;

struct SplashState {
    bool isLoading = false;

    // "SplashState(isLoading: false)".
    QString toString() const;
    bool operator==(const SplashState &) const = default;
};

// The decision at start: the main screen when a token is stored and its user is known, else the login page (a
// token without a known user is removed first). The server is never asked.
class SplashNotifier : public StateNotifier<SplashState> {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds warmUpTimeout{10};

    explicit SplashNotifier(LocalStorage &storage);

    // Stores "ar" as the active locale when it is empty, then decides.
    QCoro::Task<void> fetchGlobalSettings(std::function<void()> goLogin, std::function<void()> goMain);
    // Runs `withoutToken` or `withToken`; after the main route, the cached settings are warmed in the background.
    void getTranslations(const std::function<void()> &withoutToken, const std::function<void()> &withToken);

private:
    LocalStorage &m_storage;
};

extern const Provider<SplashNotifier> splashProvider;

} // namespace tallyra
