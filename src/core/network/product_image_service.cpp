#include "core/network/product_image_service.h"

#include "core/network/network_exceptions.h"
#include "core/utils/async.h"

#include <QBuffer>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QSaveFile>
#include <QStandardPaths>

#include <array>
#include <stdexcept>
#include <utility>

namespace tallyra {

namespace {

const QString fileScheme = QStringLiteral("file://");

// Texts that name a stock "no picture" image on the server.
constexpr std::array<const char *, 25> placeholderMarkers{
    "default.png",     "default.jpg",   "default.jpeg",  "default.webp",      "default.gif",   "/default/",
    "no_image",        "no-image",      "noimage",       "placeholder",       "dummy",         "product-default",
    "product_default", "without_image", "without-image", "image_placeholder", "img/default",   "images/default",
    "no_product",      "no-product",    "noproduct",     "not-available",     "not_available", "missing-image",
    "missing_image",
};

// Strips the slashes at the joint on both sides and puts one back: "srv//" and "/img/a.jpg" give
// "srv/img/a.jpg". Slashes further inside the path stay as they are.
QString joinedServerPath(const QString &base, const QString &path) {
    QString head = base;
    while (head.endsWith(QLatin1Char('/')))
        head.chop(1);
    qsizetype start = 0;
    while (start < path.size() && path.at(start) == QLatin1Char('/'))
        ++start;
    return head + QLatin1Char('/') + path.mid(start);
}

bool isWebAddress(const QString &text) {
    return text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://"));
}

// Decodes, shrinks and writes one picture; runs off the application's thread. Throws when the bytes are not a
// picture or the file cannot be written.
void storePicture(const QByteArray &bytes, bool png, const QString &folder, const QString &path) {
    QBuffer buffer;
    buffer.setData(bytes);
    // The reader opens the buffer itself and finds the format from the bytes, so a picture whose
    // name has the wrong ending still decodes.
    QImageReader reader(&buffer);
    QImage image;
    if (!reader.read(&image) || image.isNull())
        throw std::runtime_error("the answer is not a picture: " + reader.errorString().toStdString());
    const QSize size = ProductImageService::storedSize(image.size());
    // The target size already keeps the aspect ratio, so the scaling has to hit it exactly instead
    // of working out the ratio a second time.
    if (size != image.size())
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (!png && image.hasAlphaChannel()) {
        // JPEG has no transparency: put the picture on white rather than let clear parts turn black.
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
        // The painter must let go of the picture before it is moved, because an image may not be
        // handed on while it is being painted on.
        painter.end();
        image = std::move(flat);
    }
    // An existing folder counts as success, so this can run before every picture.
    if (!QDir().mkpath(folder))
        throw std::runtime_error("cannot create the folder " + folder.toStdString());
    // Written aside and moved into place, so the grid never reads half a picture.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
    if (!image.save(&file, png ? "PNG" : "JPEG")) {
        // A picture stored earlier under this path survives a failure here, since QSaveFile
        // replaces the target only on commit.
        file.cancelWriting();
        throw std::runtime_error("cannot encode the picture for " + path.toStdString());
    }
    // Flushed first: a commit does not see the buffer fail to reach a full disk, and would keep an empty file.
    if (!file.flush() || !file.commit())
        throw std::runtime_error("cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
}

} // namespace

// The HTTP service is kept by reference and must outlive this object. The object in turn must
// outlive its running downloads, which still read its members after they have been suspended.
ProductImageService::ProductImageService(const HttpService &http, QString imageFolder,
                                         std::chrono::milliseconds timeout)
    : m_http(http)
    , m_folder(std::move(imageFolder))
    , m_timeout(timeout) {}

QString ProductImageService::defaultImageFolder() {
    static const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/product_images");
    return folder;
}

bool ProductImageService::isPlaceholderImageRef(const std::optional<QString> &reference) {
    if (!reference)
        return true;
    const QString text = reference->trimmed().toLower();
    if (text.isEmpty() || text == QLatin1String("null") || text == QLatin1String("none") ||
        text == QLatin1String("0") || text == QLatin1String("false"))
        return true;
    // A marker counts anywhere in the lowered text: "img/Default_7.png" becomes
    // "img/default_7.png" and matches "img/default".
    for (const char *marker : placeholderMarkers)
        if (text.contains(QLatin1String(marker)))
            return true;
    return false;
}

bool ProductImageService::hasImageReference(const QString &reference) {
    if (isPlaceholderImageRef(reference))
        return false;
    // Only a local file can be checked without the network. Web addresses and server paths count
    // as pictures until a download says otherwise.
    if (reference.trimmed().startsWith(fileScheme))
        return getFilePath(reference).has_value();
    return true;
}

std::optional<QString> ProductImageService::getFilePath(const std::optional<QString> &reference) {
    if (!reference)
        return std::nullopt;
    const QString text = reference->trimmed();
    if (!text.startsWith(fileScheme))
        return std::nullopt;
    const QString path = text.mid(fileScheme.size());
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return std::nullopt;
    return path;
}

std::optional<QString> ProductImageService::resolveNetworkUrl(const std::optional<QString> &reference,
                                                              const QString &serverBaseUrl) {
    if (!reference)
        return std::nullopt;
    const QString text = reference->trimmed();
    if (text.isEmpty() || text.startsWith(fileScheme) || text.startsWith(QLatin1String("data:image")))
        return std::nullopt;
    // Comes before the check of the base address, so web addresses resolve even while no server is
    // configured.
    if (isWebAddress(text))
        return text;
    if (serverBaseUrl.isEmpty())
        return std::nullopt;
    return joinedServerPath(serverBaseUrl, text);
}

std::optional<QString> ProductImageService::resolveNetworkUrl(const std::optional<QString> &reference) const {
    return resolveNetworkUrl(reference, m_http.settings().serverBaseUrl);
}

// Goes by the text of the reference alone, since the choice also decides the stored file's ending.
// "box.PNG?v=2" is lowered first and then found by its ".png?".
bool ProductImageService::storesAsPng(const QString &reference) {
    const QString text = reference.toLower();
    return text.endsWith(QLatin1String(".png")) || text.endsWith(QLatin1String(".webp")) ||
           text.contains(QLatin1String(".png?")) || text.contains(QLatin1String(".webp?"));
}

// 1200 x 800 becomes 600 x 400, because 800 * 600 / 1200 is 400. A strip of 5000 x 2 would round
// to a height of 0, so the shorter side is held at 1 or more. Equal sides take the last branch and
// both become 600.
QSize ProductImageService::storedSize(QSize size) {
    const int width = size.width();
    const int height = size.height();
    if (width <= maxSide && height <= maxSide)
        return size;
    if (width > height)
        return {maxSide, std::max(1, qRound(double(height) * maxSide / width))};
    return {std::max(1, qRound(double(width) * maxSide / height)), maxSide};
}

QCoro::Task<std::optional<QString>> ProductImageService::downloadAndSave(std::int64_t productId,
                                                                         QString reference) const {
    // Trimmed first because the checks below look at how the text begins, and a leading blank
    // would make a web address look like a server path.
    reference = reference.trimmed();
    if (reference.isEmpty() || reference.startsWith(QLatin1String("data:image")) || isPlaceholderImageRef(reference))
        co_return std::nullopt;
    // Whatever is thrown inside, during the awaited steps too, ends as one console line and an
    // empty result, so a caller needs no handler of its own.
    try {
        const QString serverBase = m_http.settings().serverBaseUrl;
        if (!reference.startsWith(QLatin1String("http")) && serverBase.isEmpty())
            throw std::runtime_error("no server address to load a server path from");
        const QString address =
            reference.startsWith(QLatin1String("http")) ? reference : joinedServerPath(serverBase, reference);
        auto downloading = m_http.downloadBytes(address, ByteDownloadLimits{m_timeout, maxDownloadBytes});
        ByteDownload answer = co_await std::move(downloading);
        // An empty body is turned away here, before a worker is started for it.
        if (answer.status != 200 || answer.bytes.isEmpty()) {
            qWarning().noquote() << "Product image" << productId << ": no picture in the answer (status"
                                 << answer.status << ")";
            co_return std::nullopt;
        }
        const bool png = storesAsPng(reference);
        const QString folder = m_folder;
        // The name depends only on the product and the format, so product 42 fetched again as JPEG
        // replaces "product_img_42.jpg" instead of adding a second file.
        const QString path = QStringLiteral("%1/product_img_%2.%3")
                                 .arg(folder)
                                 .arg(productId)
                                 .arg(png ? QStringLiteral("png") : QStringLiteral("jpg"));
        // The worker owns everything it uses: the bytes are moved into it and the texts are
        // copied, so it touches neither this object nor the coroutine's locals.
        auto storing = runOffThread(
            [bytes = std::move(answer.bytes), png, folder, path] { storePicture(bytes, png, folder, path); });
        co_await std::move(storing);
        co_return fileScheme + path;
    } catch (...) {
        qWarning().noquote() << "Product image" << productId
                             << ": download failed:" << thrownText(std::current_exception(), QStringLiteral("unknown"));
    }
    co_return std::nullopt;
}

} // namespace tallyra
