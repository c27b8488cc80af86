/*
 * Keeps the latest window size with its two factors and sends changed() once all three are
 * updated, so receivers read matching values.
 */
#include "presentation/theme/screen_scaler.h"

#include <algorithm>

namespace tallyra {

ScreenScaler &ScreenScaler::instance() {
    static ScreenScaler scaler;
    return scaler;
}

double ScreenScaler::widthFactorFor(QSize window) {
    return double(window.width()) / designSize.width();
}

double ScreenScaler::heightFactorFor(QSize window) {
    return double(std::max(window.height(), minimumHeight)) / designSize.height();
}

void ScreenScaler::setWindowSize(QSize window) {
    // An empty size would set the width factor to zero or keep a meaningless one, so the last
    // factors stay.
    if (window.isEmpty() || window == m_window)
        return;
    m_window = window;
    m_widthFactor = widthFactorFor(window);
    m_heightFactor = heightFactorFor(window);
    Q_EMIT changed();
}

} // namespace tallyra
