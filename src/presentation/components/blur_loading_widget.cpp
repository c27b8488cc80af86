#include "presentation/components/blur_loading_widget.h"

#include "presentation/components/circular_progress.h"
#include "presentation/theme/screen_scaler.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>
#include <array>

namespace tallyra {

namespace {

// A Gaussian blur of sigma 1: the separable kernel [0.27, 0.45, 0.27] across and then down.
QImage blurred(const QImage &source) {
    QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const std::array<float, 3> kernel{0.274f, 0.452f, 0.274f};
    QImage pass(image.size(), image.format());
    for (int dir = 0; dir < 2; ++dir) {
        const QImage &from = dir == 0 ? image : pass;
        QImage &to = dir == 0 ? pass : image;
        for (int y = 0; y < from.height(); ++y) {
            auto *out = reinterpret_cast<QRgb *>(to.scanLine(y));
            for (int x = 0; x < from.width(); ++x) {
                float channels[4] = {0, 0, 0, 0};
                for (int k = -1; k <= 1; ++k) {
                    const int sx = dir == 0 ? std::clamp(x + k, 0, from.width() - 1) : x;
                    const int sy = dir == 1 ? std::clamp(y + k, 0, from.height() - 1) : y;
                    const QRgb pixel = reinterpret_cast<const QRgb *>(from.constScanLine(sy))[sx];
                    const float weight = kernel[std::size_t(k + 1)];
                    channels[0] += weight * qRed(pixel);
                    channels[1] += weight * qGreen(pixel);
                    channels[2] += weight * qBlue(pixel);
                    channels[3] += weight * qAlpha(pixel);
                }
                out[x] = qRgba(int(channels[0]), int(channels[1]), int(channels[2]), int(channels[3]));
            }
        }
    }
    return image;
}

} // namespace

BlurLoadingWidget::BlurLoadingWidget(QWidget *parent)
    : QWidget(parent)
    , m_spinner(new CircularProgress(Qt::black, ScreenScaler::instance().r(4), this)) {
    setObjectName(QStringLiteral("blurLoading"));
    m_spinner->setFixedSize(80, 80);
    parent->installEventFilter(this);
    hide();
}

void BlurLoadingWidget::setBusy(bool busy) {
    if (m_busy == busy)
        return;
    m_busy = busy;
    if (busy)
        cover();
    else
        hide();
}

void BlurLoadingWidget::setBusyNow(bool busy) {
    const bool turnsBusy = busy && !m_busy;
    setBusy(busy);
    if (turnsBusy && isVisible())
        repaint();
}

void BlurLoadingWidget::cover() {
    QWidget *area = parentWidget();
    hide();
    m_below = blurred(area->grab().toImage());
    setGeometry(area->rect());
    m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
    show();
    raise();
}

bool BlurLoadingWidget::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && m_busy)
        cover();
    return QWidget::eventFilter(watched, event);
}

void BlurLoadingWidget::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.drawImage(rect(), m_below);
    painter.fillRect(rect(), QColor(255, 255, 255, 128));
}

} // namespace tallyra
