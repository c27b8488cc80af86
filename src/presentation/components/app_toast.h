#pragma once

#include <QString>
#include <QWidget>

#include <functional>

namespace tallyra {

enum class ToastKind { success, error, info };

// The one way screens show a short message: a PosToast, unless a test put its own function in. The plain toast
// (a few seconds at the bottom of the window) is for screens that show their own snack bars.
class AppToast {
public:
    using ToastFunction = std::function<void(QWidget *context, const QString &message, ToastKind kind)>;

    static void setToastFunction(ToastFunction function);
    // Back to PosToast.
    static void resetToastFunction();

    static void show(QWidget *context, const QString &message, ToastKind kind);
    // Takes away the toast `show` put up with `message`, when it still shows (a test's function shows none).
    static void dismiss(QWidget *context, const QString &message);
    // The same in whatever window shows it.
    static void dismissEverywhere(const QString &message);
    // The plain toast: replaces the one shown in the same window.
    static void showPlain(QWidget *context, const QString &message, ToastKind kind);
};

} // namespace tallyra
