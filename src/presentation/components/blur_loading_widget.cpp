#include "presentation/components/blur_loading_widget.h"

#include "core/utils/async.h"
#include "presentation/components/circular_progress.h"
#include "presentation/theme/screen_scaler.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <vector>

namespace tallyra {

namespace {

// The picture below is taken at half size and blurred there with a [1 2 1] / 4 kernel across and down; drawn
// back at full size with smoothing, it looks like a slight blur of the full picture at a fraction of the cost.
constexpr qreal pictureScale = 0.5;

// Work that ends within a tenth of a second feels instant: it takes every input at once, but shows no veil that
// would only flash by, and the picture below, costly to paint, is not taken at all.
constexpr std::chrono::milliseconds veilDelay{100};

// Pixels are handled two channels at a time: each sum of four 8-bit values fits the 8 bits left free above it.
constexpr quint32 evenChannels = 0x00FF00FF;

quint32 evens(quint32 pixel) {
    return pixel & evenChannels;
}
quint32 odds(quint32 pixel) {
    return (pixel >> 8) & evenChannels;
}

// The [1 2 1] kernel across a line, into `sums`: each pixel's four times blurred even and odd channels.
void blurAcross(const quint32 *line, int width, quint32 *evenSums, quint32 *oddSums) {
    for (int x = 0; x < width; ++x) {
        const quint32 before = line[std::max(x - 1, 0)];
        const quint32 here = line[x];
        const quint32 after = line[std::min(x + 1, width - 1)];
        evenSums[x] = (evens(before) + 2 * evens(here) + evens(after)) >> 2 & evenChannels;
        oddSums[x] = (odds(before) + 2 * odds(here) + odds(after)) >> 2 & evenChannels;
    }
}

// Blurs the picture with the [1 2 1] / 4 kernel across and down, then washes it with white at 50 %; answers
// whether the picture was opaque everywhere.
bool blurAndWash(QImage &image) {
    const int width = image.width();
    const int height = image.height();
    // The lines blurred across, kept for the three lines the pass down needs.
    std::vector<quint32> across(std::size_t(width) * 6);
    auto evenLine = [&](int y) { return across.data() + std::size_t(y % 3) * 2 * std::size_t(width); };
    auto oddLine = [&](int y) { return evenLine(y) + width; };
    auto line = [&](int y) { return reinterpret_cast<quint32 *>(image.scanLine(y)); };
    quint32 alphas = 0xFF;
    for (int y = 0; y < height; ++y) {
        const quint32 *pixels = line(y);
        for (int x = 0; x < width; ++x)
            alphas &= pixels[x] >> 24;
    }
    blurAcross(line(0), width, evenLine(0), oddLine(0));
    if (height > 1)
        blurAcross(line(1), width, evenLine(1), oddLine(1));
    for (int y = 0; y < height; ++y) {
        if (y + 2 < height)
            blurAcross(line(y + 2), width, evenLine(y + 2), oddLine(y + 2));
        const int above = std::max(y - 1, 0);
        const int below = std::min(y + 1, height - 1);
        quint32 *out = line(y);
        for (int x = 0; x < width; ++x) {
            const quint32 even = evenLine(above)[x] + 2 * evenLine(y)[x] + evenLine(below)[x];
            const quint32 odd = oddLine(above)[x] + 2 * oddLine(y)[x] + oddLine(below)[x];
            // White at 50 % over the blurred pixel: half of it plus half of white, premultiplied.
            out[x] = ((even >> 3 & evenChannels) | (odd >> 3 & evenChannels) << 8) + 0x80808080;
        }
    }
    return alphas == 0xFF;
}

// What `area` shows, reduced: taken on the GUI thread, where the widgets paint.
QImage reducedPicture(QWidget *area) {
    const QSize size = (QSizeF(area->size()) * pictureScale).toSize().expandedTo(QSize(1, 1));
    QImage picture(size, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.scale(pictureScale, pictureScale);
    area->render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return picture;
}

} // namespace

// The reduced picture blurred, washed and grown back to the area's pixels, so that painting it is a plain copy.
// Touches no widget: it may run on any thread.
BlurLoadingWidget::Picture BlurLoadingWidget::finished(QImage reduced, QSize pixels, qreal ratio) {
    const bool opaque = blurAndWash(reduced);
    QImage grown = reduced.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    grown.setDevicePixelRatio(ratio);
    return {std::move(grown), opaque};
}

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
    if (!busy) {
        takeDown();
        return;
    }
    // Until the veil is due the cover takes every input but paints nothing: being opaque, it leaves the pixels
    // of the screen as they are, and nothing under it is painted again meanwhile.
    showPicture({});
    place();
    QTimer::singleShot(veilDelay, this, [this, turn = ++m_pictureTurn] {
        if (m_busy && turn == m_pictureTurn)
            cover(false);
    });
}

void BlurLoadingWidget::setBusyNow(bool busy) {
    // A cover already busy but not yet veiled is veiled now.
    if (busy ? m_busy && m_veiled : !m_busy)
        return;
    m_busy = busy;
    if (!busy) {
        takeDown();
        return;
    }
    cover(true);
    if (isVisible())
        repaint();
}

void BlurLoadingWidget::takeDown() {
    ++m_pictureTurn;
    m_veiled = false;
    hide();
}

void BlurLoadingWidget::cover(bool finishHere) {
    QWidget *area = parentWidget();
    hide();
    QImage reduced = reducedPicture(area);
    const qreal ratio = area->devicePixelRatioF();
    const QSize pixels = (QSizeF(area->size()) * ratio).toSize();
    ++m_pictureTurn;
    m_veiled = true;
    if (finishHere) {
        showPicture(finished(std::move(reduced), pixels, ratio));
    } else {
        // Until the blur is done on a pool thread the cover paints nothing, as before the veil was due.
        showPicture({});
        spawn(finishOffThread(QPointer<BlurLoadingWidget>(this), m_pictureTurn, std::move(reduced), pixels, ratio),
              QStringLiteral("busy cover: picture"));
    }
    place();
}

void BlurLoadingWidget::place() {
    setGeometry(parentWidget()->rect());
    m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
    show();
    raise();
}

QCoro::Task<void> BlurLoadingWidget::finishOffThread(QPointer<BlurLoadingWidget> cover, int turn, QImage reduced,
                                                     QSize pixels, qreal ratio) {
    auto finishing = runOffThread([reduced = std::move(reduced), pixels, ratio]() mutable {
        return finished(std::move(reduced), pixels, ratio);
    });
    Picture picture = co_await std::move(finishing);
    // A cover taken down, or taken again since, has no use for this picture.
    if (!cover || turn != cover->m_pictureTurn || !cover->m_busy)
        co_return;
    cover->showPicture(std::move(picture));
    cover->update();
}

void BlurLoadingWidget::showPicture(Picture picture) {
    const bool waiting = picture.image.isNull();
    m_below = std::move(picture.image);
    // Over an opaque picture nothing below needs painting first.
    setAttribute(Qt::WA_OpaquePaintEvent, waiting || picture.opaque);
    // The spinner would leave its trail on pixels nobody paints again.
    m_spinner->setVisible(!waiting);
}

bool BlurLoadingWidget::eventFilter(QObject *watched, QEvent *event) {
    // Veiled at once, even before it is due: until veiled the cover paints nothing, and the parent's new layout
    // below it would not show.
    if (watched == parentWidget() && event->type() == QEvent::Resize && m_busy)
        cover(true);
    return QWidget::eventFilter(watched, event);
}

void BlurLoadingWidget::paintEvent(QPaintEvent *event) {
    if (m_below.isNull())
        return;
    QPainter painter(this);
    const QRect dirty = event->rect();
    const qreal ratio = m_below.devicePixelRatio();
    painter.drawImage(dirty, m_below, QRectF(QPointF(dirty.topLeft()) * ratio, QSizeF(dirty.size()) * ratio));
}

} // namespace tallyra
