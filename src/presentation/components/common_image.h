#pragma once

#include <QCoroTask>
#include <QImage>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

namespace tallyra {

class MakeShimmer;

// How image references are read. The wiring gives the product-image service's rules; without them (screen tests),
// an empty reference is a placeholder, an existing local file (path or file: URL) is read from disk and an
// http(s) reference is a network address.
struct ImageReferenceRules {
    std::function<bool(const std::optional<QString> &ref)> isPlaceholderImageRef;
    std::function<std::optional<QString>(const std::optional<QString> &ref)> getFilePath;
    std::function<std::optional<QUrl>(const std::optional<QString> &ref)> resolveNetworkUrl;

    static ImageReferenceRules defaults();
};

// Loads an image by address (the wiring downloads it through the HTTP service); a null image when it cannot.
using NetworkImageLoader = std::function<QCoro::Task<QImage>(QUrl url)>;

// Shows an image reference: a placeholder reference shows the fallback; else a cached local file; else a
// "data:image…base64," text; else a network image (a shimmer while it loads); else the fallback. An image that
// cannot be read shows the fallback too. The fallback is a grey box with an image icon, or, with hideOnFailure,
// nothing at all (then `onLoadFailed` is told after the frame).
class CommonImage : public QWidget {
    Q_OBJECT
public:
    enum class Fit { cover, contain, fill };
    enum class Shown { image, placeholder, nothing, loading };

    struct Options {
        std::optional<int> width{};  // none: as wide as the layout gives
        std::optional<int> height{}; // none: as tall as the layout gives
        qreal radius = 0;
        Fit fit = Fit::cover;
        bool hideOnFailure = false;
        std::function<void()> onLoadFailed{};
        // A local file is read on a pool thread (the loading box shows meanwhile) and kept, at most
        // cachedFileSide pixels a side, in a cache the whole program shares: for grids of many pictures, where
        // reading them on the screen's thread would hold it up.
        bool readFilesOffThread = false;
    };

    static constexpr int cachedFileSide = 320;

    static void setReferenceRules(ImageReferenceRules rules);
    static void setNetworkImageLoader(NetworkImageLoader loader);

    explicit CommonImage(std::optional<QString> ref, Options options, QWidget *parent = nullptr);

    void setReference(std::optional<QString> ref);
    Shown shown() const { return m_shown; }
    const QImage &image() const { return m_image; }
    // The image of a "data:image…base64," reference; none when it is not one or its bytes do not decode.
    static std::optional<QImage> decodeDataUri(const QString &ref);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void resolve();
    void applySize();
    void showFallback();
    void showImage(QImage image);
    void showLoading(bool shimmer);
    void loadFile(const QString &path);
    QCoro::Task<void> loadFromNetwork(QUrl url, int generation);
    QCoro::Task<void> readFile(QString path, int generation);
    void loaded(QImage image, int generation);

    std::optional<QString> m_ref;
    Options m_options;
    Shown m_shown = Shown::placeholder;
    QImage m_image;
    MakeShimmer *m_shimmer = nullptr;
    int m_generation = 0;
};

} // namespace tallyra
