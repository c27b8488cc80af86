/*
 * Computes widget sizes from a window size without keeping any state. Most rules first ask whether
 * the window is compact, then take either a share of the window held between two limits or a fixed
 * size.
 */
#include "presentation/theme/app_layout.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace tallyra {

QSize AppLayout::windowSize(const QWidget *widget) {
    // The invalid size returned for null counts as compact in the rules below.
    if (!widget)
        return {};
    const QWidget *window = widget->window();
    return window ? window->size() : widget->size();
}

bool AppLayout::isCompactPosScreen(QSize window) {
    // 1920 × 900 is compact by its height, 1366 × 1000 by its width; 1400 × 901 is wide.
    return std::min(window.width(), window.height()) <= 900 || window.width() < 1400;
}

int AppLayout::productGridCrossAxisCount(double width) {
    // A width of 1000 gives 6 columns; 500 would give 3 and is raised to 5.
    return std::clamp(int(std::floor(width / 155.0)), 5, 10);
}

double AppLayout::cartPanelWidth(double width) {
    // 1000 gives 280, raised to 320; 1300 gives 364.
    return std::clamp(0.28 * width, 320.0, 400.0);
}

double AppLayout::dialogMaxHeight(QSize window) {
    return 0.78 * window.height();
}

double AppLayout::printerChoiceDialogWidth(QSize window) {
    return isCompactPosScreen(window) ? std::clamp(0.4 * window.width(), 300.0, 400.0) : 360.0;
}

double AppLayout::printerFormDialogWidth(QSize window) {
    return isCompactPosScreen(window) ? std::clamp(0.42 * window.width(), 320.0, 420.0) : 360.0;
}

double AppLayout::printerFormDialogHeight(QSize window) {
    return isCompactPosScreen(window) ? std::clamp(0.55 * window.height(), 360.0, 480.0) : 450.0;
}

double AppLayout::loginFormMaxWidth(QSize window) {
    // A compact width of 800 gives 416; from about 923 on the limit of 480 holds, the same as the
    // wide size.
    return isCompactLoginScreen(window) ? std::clamp(0.52 * window.width(), 360.0, 480.0) : 480.0;
}

int AppLayout::loginPagePadding(QSize window) {
    return isCompactLoginScreen(window) ? 32 : 48;
}

int AppLayout::loginVerticalGap(QSize window, int compact, int wide) {
    return isCompactLoginScreen(window) ? compact : wide;
}

int AppLayout::deviceQrImageSize(QSize window) {
    return isCompactLoginScreen(window) ? 200 : 220;
}

double AppLayout::deviceQrDialogWidth(QSize window) {
    return isCompactLoginScreen(window) ? std::clamp(0.42 * window.width(), 300.0, 380.0) : 340.0;
}

} // namespace tallyra
