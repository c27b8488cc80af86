#pragma once

#include <QString>
#include <QWidget>

#include <functional>

namespace tallyra {

enum class ToastKind { success, error, info };

// The one way screens show a short message. The sale screen's toast takes over with setToastFunction; until then
// a plain toast floats at the bottom of the window for a few seconds.
class AppToast {
public:
    using ToastFunction = std::function<void(QWidget *context, const QString &message, ToastKind kind)>;

    static void setToastFunction(ToastFunction function);
    // Back to the plain toast.
    static void resetToastFunction();

    static void show(QWidget *context, const QString &message, ToastKind kind);
    // The plain toast: replaces the one shown in the same window.
    static void showPlain(QWidget *context, const QString &message, ToastKind kind);
};

} // namespace tallyra
