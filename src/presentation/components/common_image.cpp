/*
 * Shows a picture named by a text reference, tried in turn as a local file, a base64 data URI and
 * a web address. resolve either finishes at once in showImage or showFallback, or enters the
 * loading state and starts a coroutine whose result goes through loaded. Each resolve raises
 * m_generation, and a result with an older number is dropped. applySize then turns the state into
 * size limits, as a failed image may have to take no room. The reference rules, the network loader
 * and the cache of decoded files are shared by all instances.
 */
#include "presentation/components/common_image.h"

#include "core/utils/async.h"
#include "presentation/components/make_shimmer.h"
#include "presentation/theme/app_colors.h"
#include "presentation/theme/app_icons.h"

#include <QCache>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace tallyra {

namespace {

// Starts with the defaults on first use. Replacing the rules affects later calls of resolve;
// images already shown stay as they are.
ImageReferenceRules &rules() {
    static ImageReferenceRules current = ImageReferenceRules::defaults();
    return current;
}

NetworkImageLoader &networkLoader() {
    static NetworkImageLoader loader;
    return loader;
}

// Pictures read off the screen's thread, by path; the cost is in KiB (64 MiB in all, used on the GUI thread only).
QCache<QString, QImage> &fileCache() {
    static QCache<QString, QImage> cache(64 * 1024);
    return cache;
}

constexpr int placeholderIcon = 22;

} // namespace

ImageReferenceRules ImageReferenceRules::defaults() {
    ImageReferenceRules rules;
    rules.isPlaceholderImageRef = [](const std::optional<QString> &ref) { return !ref || ref->trimmed().isEmpty(); };
    // Accepts a file URL or an absolute path of an existing file. A relative path gives nothing,
    // so resolve goes on to the other kinds of reference.
    rules.getFilePath = [](const std::optional<QString> &ref) -> std::optional<QString> {
        if (!ref)
            return std::nullopt;
        const QUrl url(*ref);
        const QString path = url.isLocalFile() ? url.toLocalFile() : *ref;
        if (QFileInfo(path).isAbsolute() && QFileInfo(path).isFile())
            return path;
        return std::nullopt;
    };
    rules.resolveNetworkUrl = [](const std::optional<QString> &ref) -> std::optional<QUrl> {
        if (!ref)
            return std::nullopt;
        const QUrl url(ref->trimmed());
        if (url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")))
            return url;
        return std::nullopt;
    };
    return rules;
}

void CommonImage::setReferenceRules(ImageReferenceRules value) {
    rules() = std::move(value);
}

void CommonImage::setNetworkImageLoader(NetworkImageLoader loader) {
    networkLoader() = std::move(loader);
}

CommonImage::CommonImage(std::optional<QString> ref, Options options, QWidget *parent)
    : QWidget(parent)
    , m_ref(std::move(ref))
    , m_options(std::move(options)) {
    QSizePolicy policy(m_options.width ? QSizePolicy::Fixed : QSizePolicy::Expanding,
                       m_options.height ? QSizePolicy::Fixed : QSizePolicy::Expanding);
    setSizePolicy(policy);
    resolve();
}

void CommonImage::setReference(std::optional<QString> ref) {
    m_ref = std::move(ref);
    resolve();
}

QSize CommonImage::sizeHint() const {
    // A collapsed image asks for no room; otherwise 100 stands in for a side that has no set size.
    if (m_shown == Shown::nothing)
        return {0, 0};
    return {m_options.width.value_or(100), m_options.height.value_or(100)};
}

std::optional<QImage> CommonImage::decodeDataUri(const QString &ref) {
    const QString marker = QStringLiteral("base64,");
    if (ref.isEmpty() || !ref.startsWith(QLatin1String("data:image")) || !ref.contains(marker))
        return std::nullopt;
    const QString payload = ref.mid(ref.lastIndexOf(marker) + marker.size());
    // One invalid character rejects the whole payload, so damaged data leads to the fallback
    // instead of being decoded in part.
    const auto decoded = QByteArray::fromBase64Encoding(payload.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;
    QImage image;
    if (!image.loadFromData(decoded.decoded))
        return std::nullopt;
    return image;
}

void CommonImage::applySize() {
    if (m_shown == Shown::nothing) {
        setMaximumSize(0, 0);
    } else {
        // Also lifts the zero limit left by an earlier failure, since QWIDGETSIZE_MAX means no
        // limit in Qt. A side with a set size gets the same minimum and maximum.
        setMaximumSize(m_options.width.value_or(QWIDGETSIZE_MAX), m_options.height.value_or(QWIDGETSIZE_MAX));
        if (m_options.width)
            setMinimumWidth(*m_options.width);
        if (m_options.height)
            setMinimumHeight(*m_options.height);
    }
    updateGeometry();
    update();
}

void CommonImage::resolve() {
    // Raised before anything else, so a load still under way becomes stale even when the new
    // reference is settled without waiting.
    ++m_generation;
    delete m_shimmer;
    m_shimmer = nullptr;
    const ImageReferenceRules &rule = rules();
    if (rule.isPlaceholderImageRef(m_ref))
        return showFallback();
    if (const auto path = rule.getFilePath(m_ref)) {
        if (m_options.readFilesOffThread)
            return loadFile(*path);
        // This path blocks until the picture is read at full size, and it neither consults nor
        // fills the file cache.
        QImage image(*path);
        return image.isNull() ? showFallback() : showImage(std::move(image));
    }
    if (m_ref)
        if (auto image = decodeDataUri(*m_ref))
            return showImage(std::move(*image));
    // Without a loader, a web address falls through to the fallback.
    if (const auto url = rule.resolveNetworkUrl(m_ref); url && networkLoader()) {
        showLoading(true);
        loadFromNetwork(*url, m_generation);
        return;
    }
    showFallback();
}

void CommonImage::showLoading(bool shimmer) {
    m_shown = Shown::loading;
    if (shimmer) {
        m_shimmer = new MakeShimmer(AppColors::color(AppColors::placeholder), m_options.radius, this);
        m_shimmer->setGeometry(rect());
        m_shimmer->show();
    }
    applySize();
}

void CommonImage::loadFile(const QString &path) {
    // The cache owns the object and may evict it later, so showImage gets a copy, which shares the
    // pixels and keeps them alive.
    if (const QImage *kept = fileCache().object(path))
        return showImage(*kept);
    // A file is read in a few milliseconds: an animation for that long would only cost frames.
    showLoading(false);
    readFile(path, m_generation);
}

// The path and generation are taken by value because the coroutine outlives the call that started
// it. The widget can be destroyed during the wait, so after it members are reached only if the
// QPointer is still set.
QCoro::Task<void> CommonImage::readFile(QString path, int generation) {
    QPointer<CommonImage> self(this);
    QImage image;
    try {
        // The lambda runs on another thread and therefore works on its own copy of the path and
        // touches no member.
        auto reading = runOffThread([path] {
            QImageReader reader(path);
            reader.setAutoTransform(true);
            const QSize size = reader.size();
            // Only larger pictures are scaled: one twice as wide as the limit, and less high than
            // wide, is halved in both directions. The bound is square, so it holds even if the
            // orientation stored in the file turns the picture.
            if (size.isValid() && std::max(size.width(), size.height()) > cachedFileSide)
                reader.setScaledSize(size.scaled(cachedFileSide, cachedFileSide, Qt::KeepAspectRatio));
            // In the format the screen draws from, so a paint converts nothing.
            const QImage read = reader.read();
            return read.convertToFormat(read.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                               : QImage::Format_RGB32);
        });
        image = co_await std::move(reading);
    } catch (...) {
        image = QImage();
    }
    // Done before the widget is checked, so the finished read serves later requests even if this
    // widget is gone. A picture of 1024 × 512 at 4 bytes a pixel costs 2048 KiB; the minimum of 1
    // keeps tiny ones from counting as free.
    if (!image.isNull())
        fileCache().insert(path, new QImage(image), int(std::max<qsizetype>(1, image.sizeInBytes() / 1024)));
    if (self)
        loaded(std::move(image), generation);
}

QCoro::Task<void> CommonImage::loadFromNetwork(QUrl url, int generation) {
    QPointer<CommonImage> self(this);
    QImage image;
    try {
        auto loading = networkLoader()(std::move(url));
        image = co_await std::move(loading);
    } catch (...) {
        image = QImage();
    }
    if (self)
        loaded(std::move(image), generation);
}

void CommonImage::loaded(QImage image, int generation) {
    // The reference changed while this one loaded.
    if (generation != m_generation)
        return;
    delete m_shimmer;
    m_shimmer = nullptr;
    if (image.isNull())
        showFallback();
    else
        showImage(std::move(image));
}

void CommonImage::showImage(QImage image) {
    m_image = std::move(image);
    m_shown = Shown::image;
    applySize();
}

void CommonImage::showFallback() {
    m_image = QImage();
    // Without hideOnFailure the placeholder is shown and onLoadFailed is not called.
    if (!m_options.hideOnFailure) {
        m_shown = Shown::placeholder;
        applySize();
        return;
    }
    m_shown = Shown::nothing;
    applySize();
    if (m_options.onLoadFailed) {
        QPointer<CommonImage> self(this);
        const int generation = m_generation;
        // After the frame that shows nothing, as the tile then marks its image as unavailable.
        QTimer::singleShot(0, this, [self, generation] {
            // A new reference set before the timer fires has raised the generation, so the old
            // failure is no longer reported.
            if (self && self->m_generation == generation && self->m_options.onLoadFailed)
                self->m_options.onLoadFailed();
        });
    }
}

void CommonImage::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The shimmer is in no layout and has to follow the size by hand.
    if (m_shimmer)
        m_shimmer->setGeometry(rect());
}

void CommonImage::paintEvent(QPaintEvent *) {
    // While loading, either the shimmer child covers the area or it stays blank.
    if (m_shown == Shown::nothing || m_shown == Shown::loading)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box = QRectF(rect());
    QPainterPath clip;
    clip.addRoundedRect(box, m_options.radius, m_options.radius);
    painter.setClipPath(clip);
    if (m_shown == Shown::placeholder) {
        painter.fillPath(clip, AppColors::color(AppColors::placeholder));
        // The border is centred on the clip path, so with clipping on, its outer half would be cut
        // off around the corners.
        painter.setClipping(false);
        painter.strokePath(clip, QPen(AppColors::color(AppColors::divider), 1));
        QColor icon(Qt::black);
        icon.setAlphaF(0.5f);
        painter.setPen(icon);
        painter.setFont(AppIcons::font(placeholderIcon));
        painter.drawText(box, Qt::AlignCenter, AppIcons::glyph(AppIcons::imageNotSupported));
        return;
    }
    QSizeF drawn = m_image.size();
    // For a picture of 200 × 100 in a box of 100 × 100, fill distorts it to 100 × 100, cover keeps
    // 200 × 100 and loses 50 on each side, and contain gives 100 × 50 with 25 free above and
    // below.
    switch (m_options.fit) {
    case Fit::fill:
        drawn = box.size();
        break;
    case Fit::cover:
        drawn.scale(box.size(), Qt::KeepAspectRatioByExpanding);
        break;
    case Fit::contain:
        drawn.scale(box.size(), Qt::KeepAspectRatio);
        break;
    }
    const QRectF target(box.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn);
    painter.drawImage(target, m_image);
}

} // namespace tallyra
