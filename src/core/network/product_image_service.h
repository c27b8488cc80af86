#pragma once

#include "core/network/http_service.h"

#include <QCoroTask>
#include <QSize>
#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

namespace tallyra {

// Product pictures kept on this machine, so that the grid shows them offline. An image reference is a web address
// ("http://", "https://"), a path on the server, an embedded picture ("data:image..."), a local "file://" path or
// a placeholder that stands for no picture. A download stores the picture, shrunk to at most 600 pixels a side,
// as "product_img_<product id>.png" or ".jpg" in the image folder, one file per product.
//
// It sits with the network code, below the repositories, because the catalogue pull stores the pictures; the
// screens use its reference rules to decide what to show.
class ProductImageService {
public:
    static constexpr int maxSide = 600;
    static constexpr std::chrono::milliseconds defaultTimeout{std::chrono::seconds(10)};
    // Larger pictures are not product pictures; the download stops there.
    static constexpr qint64 maxDownloadBytes = qint64(20) * 1024 * 1024;

    // Pictures go to `imageFolder` (created when first needed); each download must end within `timeout`.
    ProductImageService(const HttpService &http, QString imageFolder,
                        std::chrono::milliseconds timeout = defaultTimeout);

    // "product_images" in the platform's application-support folder, looked up once per process.
    static QString defaultImageFolder();
    const QString &imageFolder() const { return m_folder; }

    // Null, blank, "null", "none", "0" or "false" (any case, blanks around), or a text naming a stock "no picture"
    // image (for example "default.png" or "no-image" anywhere in it, any case).
    static bool isPlaceholderImageRef(const std::optional<QString> &reference);
    // False for a placeholder and for a "file://" reference whose file is gone; true otherwise.
    static bool hasImageReference(const QString &reference);
    // The local path of a "file://" reference whose file exists; none otherwise.
    static std::optional<QString> getFilePath(const std::optional<QString> &reference);
    // The address to load a reference from: a web address as it is (trimmed), a server path joined to the
    // server's base address with exactly one "/"; none for nothing, a local file, an embedded picture, or a
    // server path while no server is configured.
    static std::optional<QString> resolveNetworkUrl(const std::optional<QString> &reference,
                                                    const QString &serverBaseUrl);
    std::optional<QString> resolveNetworkUrl(const std::optional<QString> &reference) const;

    // Downloads the picture and stores it for the product: "file://" followed by the stored file's path, or none
    // for a placeholder, an embedded picture, an answer other than 200 with a body, bytes that are not a picture,
    // or any failure (written to the console). Never throws.
    QCoro::Task<std::optional<QString>> downloadAndSave(std::int64_t productId, QString reference) const;

    // PNG for references ending ".png" or ".webp" (also before a query), JPEG otherwise.
    static bool storesAsPng(const QString &reference);
    // The size a picture is stored at: unchanged up to 600 pixels a side, else the longer side 600 and the
    // other scaled to keep the aspect ratio.
    static QSize storedSize(QSize size);

private:
    const HttpService &m_http;
    QString m_folder;
    std::chrono::milliseconds m_timeout;
};

} // namespace tallyra
