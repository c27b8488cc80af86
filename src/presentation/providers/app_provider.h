#pragma once

#include "presentation/providers/provider_container.h"
#include "presentation/providers/state_notifier.h"

#include <QString>

namespace tallyra {

class LocalStorage;

struct AppState {
    bool isDarkMode = false;
    // The active locale code; empty before it is loaded.
    QString lang;

    // "AppState(isDarkMode: false, lang: ar)".
    QString toString() const;
    bool operator==(const AppState &) const = default;
};

// The app-wide state the root view rebuilds from.
class AppNotifier : public StateNotifier<AppState> {
    Q_OBJECT
public:
    explicit AppNotifier(LocalStorage &storage);

    // Light mode and the stored active locale ("ar" when it is empty).
    void fetchLocale();
    // A language switch: the screens change to `code` (an unsupported one becomes English) and the choice is
    // remembered under "locale" for the next start.
    void switchLocale(const QString &code);

private:
    LocalStorage &m_storage;
};

extern const Provider<AppNotifier> appProvider;

} // namespace tallyra
