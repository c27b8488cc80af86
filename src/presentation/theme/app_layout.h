#pragma once

#include <QSize>

class QWidget;

namespace tallyra {

// The size rules every screen shares, in logical pixels, from the current window size (tested anew on every
// build, so resizing switches a screen between its compact and wide sizes at once).
class AppLayout {
public:
    // The size of the window the widget is in (the widget's own size when it has no window yet).
    static QSize windowSize(const QWidget *widget);

    // Compact: the shorter side at most 900, or the width below 1400.
    static bool isCompactPosScreen(QSize window);
    static int productGridCrossAxisCount(double width);
    static double cartPanelWidth(double width);
    static double dialogMaxHeight(QSize window);
    static double printerChoiceDialogWidth(QSize window);
    static double printerFormDialogWidth(QSize window);
    static double printerFormDialogHeight(QSize window);
    static double loginFormMaxWidth(QSize window);
    // Side margins of the login form (none above or below).
    static int loginPagePadding(QSize window);
    // `compact` on a compact window, `wide` otherwise.
    static int loginVerticalGap(QSize window, int compact, int wide);
    static int deviceQrImageSize(QSize window);
    static double deviceQrDialogWidth(QSize window);

private:
    static bool isCompactLoginScreen(QSize window) { return isCompactPosScreen(window); }
};

} // namespace tallyra
