#pragma once

#include <QObject>
#include <QSize>

namespace tallyra {

// Lengths and font sizes that the screens call "scaled", from a design of 1194 × 900 logical pixels: widths by
// window width / 1194, heights by max(window height, 700) / 900, radii and squares by the smaller factor, font
// sizes by the width factor. The root view feeds it the window size; widgets that use it rebuild on changed().
class ScreenScaler : public QObject {
    Q_OBJECT
public:
    static constexpr QSize designSize{1194, 900};
    static constexpr int minimumHeight = 700;

    static ScreenScaler &instance();

    // The factors for a window size, without changing anything.
    static double widthFactorFor(QSize window);
    static double heightFactorFor(QSize window);

    void setWindowSize(QSize window);
    QSize windowSize() const { return m_window; }
    double widthFactor() const { return m_widthFactor; }
    double heightFactor() const { return m_heightFactor; }
    double radiusFactor() const { return qMin(m_widthFactor, m_heightFactor); }

    double w(double length) const { return length * m_widthFactor; }
    double h(double length) const { return length * m_heightFactor; }
    double r(double length) const { return length * radiusFactor(); }
    double sp(double fontSize) const { return fontSize * m_widthFactor; }

Q_SIGNALS:
    void changed();

private:
    QSize m_window = designSize;
    double m_widthFactor = 1.0;
    double m_heightFactor = 1.0;
};

} // namespace tallyra
