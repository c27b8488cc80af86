#include "presentation/components/blur_loading_widget.h"

#include "presentation/components/circular_progress.h"
#include "presentation/theme/screen_scaler.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>
#include <vector>

namespace tallyra {

namespace {

// The picture below is taken at half size and blurred there with a [1 2 1] / 4 kernel across and down; drawn
// back at full size with smoothing, it looks like a slight blur of the full picture at a fraction of the cost.
constexpr qreal pictureScale = 0.5;

// One pass of the [1 2 1] / 4 kernel along a line of `count` pixels `step` apart, the edge pixels repeated.
void blurLine(quint32 *pixels, int count, qsizetype step, std::vector<quint32> &copy) {
    copy.resize(std::size_t(count));
    for (int i = 0; i < count; ++i)
        copy[std::size_t(i)] = pixels[qsizetype(i) * step];
    for (int i = 0; i < count; ++i) {
        const quint32 before = copy[std::size_t(std::max(i - 1, 0))];
        const quint32 here = copy[std::size_t(i)];
        const quint32 after = copy[std::size_t(std::min(i + 1, count - 1))];
        // Two channels at a time: each sum of four 8-bit values fits the 10 bits left free above its channel.
        const quint32 evens = (before & 0x00FF00FF) + 2 * (here & 0x00FF00FF) + (after & 0x00FF00FF);
        const quint32 odds =
            ((before >> 8) & 0x00FF00FF) + 2 * ((here >> 8) & 0x00FF00FF) + ((after >> 8) & 0x00FF00FF);
        pixels[qsizetype(i) * step] = ((evens >> 2) & 0x00FF00FF) | (((odds >> 2) & 0x00FF00FF) << 8);
    }
}

void blur(QImage &image) {
    auto *bits = reinterpret_cast<quint32 *>(image.bits());
    const qsizetype stride = image.bytesPerLine() / qsizetype(sizeof(quint32));
    std::vector<quint32> copy;
    for (int y = 0; y < image.height(); ++y)
        blurLine(bits + y * stride, image.width(), 1, copy);
    for (int x = 0; x < image.width(); ++x)
        blurLine(bits + x, image.height(), stride, copy);
}

// What `area` shows, reduced and blurred.
QImage blurredPicture(QWidget *area) {
    const QSize size = (QSizeF(area->size()) * pictureScale).toSize().expandedTo(QSize(1, 1));
    QImage picture(size, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        painter.scale(pictureScale, pictureScale);
        area->render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    blur(picture);
    return picture;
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
    m_below = blurredPicture(area);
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
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), m_below);
    painter.fillRect(rect(), QColor(255, 255, 255, 128));
}

} // namespace tallyra
