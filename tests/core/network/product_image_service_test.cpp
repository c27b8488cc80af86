/*
 * Checks how product image references are classified, turned into addresses and stored as picture
 * files. The plain tests call static functions of the service on tables of references, with no
 * server or folder. The fixture tests run whole downloads: a scripted server answers, the service
 * fetches through the HTTP service, and the result is read back from a temporary folder. Pictures
 * are generated in memory, so their size, format and transparency are known exactly. Routes must
 * be registered before the download that needs them.
 */
#include "core/network/product_image_service.h"

#include "support/log_capture.h"
#include "support/task_runner.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>

using namespace tallyra;
using namespace std::chrono_literals;
using tallyra::test::runTask;
using tallyra::test::ScriptedResponse;
using tallyra::test::TestServer;

namespace {

// Draws a one-colour picture and returns its encoded bytes as a response body. The transparent
// variant is black with alpha 0, so code that merely drops the alpha channel ends up with black,
// not white.
std::string encoded(QSize size, const char *format, bool transparent = false) {
    QImage image(size, transparent ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(transparent ? QColor(0, 0, 0, 0) : QColor(30, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A format without a writer here (a missing image plugin) must fail loudly, not serve nothing.
    EXPECT_TRUE(image.save(&buffer, format)) << "no writer for " << format;
    return bytes.toStdString();
}

DeploymentSettings settingsFor(const QString &baseUrl) {
    DeploymentSettings settings;
    settings.setServerBaseUrl(baseUrl);
    return settings;
}

// Members are built in declaration order and destroyed in reverse: the HTTP service needs the
// server's address, and the image service holds on to a folder path and is given the HTTP service.
// Reordering them would use members before they exist. GoogleTest builds a new fixture for each
// test, so stored files and request counts start afresh.
class ProductImageServiceTest : public tallyra::test::TempDirTest {
protected:
    TestServer server;
    HttpService http{settingsFor(server.baseUrl()), [] { return QStringLiteral("token"); }};
    ProductImageService images{http, tempPath(QStringLiteral("support/product_images")), 500ms};

    // Keeps two outcomes apart: a task that fails or does not finish is a test failure here, while
    // a finished task without a picture returns nullopt. Callers expecting nullopt therefore
    // cannot pass because of a task error.
    std::optional<QString> download(std::int64_t productId, const QString &reference) {
        auto outcome = runTask(images.downloadAndSave(productId, reference));
        EXPECT_TRUE(outcome.ok()) << outcome.error.value_or("timed out");
        return outcome.ok() ? *outcome.value : std::nullopt;
    }
    // Lists plain files only; a folder that was never created gives an empty list too.
    QStringList storedFiles() const { return QDir(images.imageFolder()).entryList(QDir::Files); }
};

} // namespace

TEST(ProductImageReferences, placeholdersStandForNoPicture) {
    struct Row {
        std::optional<QString> reference;
        bool placeholder;
    };
    // Matching ignores case and surrounding spaces, and also looks inside paths, where a folder
    // called "default" is enough. The last three rows guard against matching too much:
    // "nullable.png" merely starts with "null", and "image.jpg" is an ordinary name.
    const Row rows[] = {
        {std::nullopt, true},
        {QStringLiteral(""), true},
        {QStringLiteral("   "), true},
        {QStringLiteral("NULL"), true},
        {QStringLiteral(" none "), true},
        {QStringLiteral("0"), true},
        {QStringLiteral("False"), true},
        {QStringLiteral("Default.PNG"), true},
        {QStringLiteral("https://cdn.example.com/img/no-image.png"), true},
        {QStringLiteral("uploads/img/default/12.jpg"), true},
        {QStringLiteral("storage/MISSING_IMAGE.jpg"), true},
        {QStringLiteral("https://cdn.example.com/products/image.jpg"), false},
        {QStringLiteral("storage/p/12.jpg"), false},
        {QStringLiteral("nullable.png"), false},
    };
    for (const Row &row : rows)
        EXPECT_EQ(ProductImageService::isPlaceholderImageRef(row.reference), row.placeholder)
            << row.reference.value_or(QStringLiteral("<null>")).toStdString();
}

TEST(ProductImageReferences, serverPathsJoinTheBaseAddressWithOneSlash) {
    struct Row {
        std::optional<QString> reference;
        const char *base;
        std::optional<QString> url;
    };
    const QString joined = QStringLiteral("https://pos.example.com/storage/p/12.jpg");
    // Slashes on both sides of the joint collapse into one, however many there are. Complete http
    // and https addresses are only trimmed: the inner space stays, and an empty base does not
    // matter. The file and data schemes give no network address even though a base is present.
    const Row rows[] = {
        {QStringLiteral("storage/p/12.jpg"), "https://pos.example.com/", joined},
        {QStringLiteral("/storage/p/12.jpg"), "https://pos.example.com/", joined},
        {QStringLiteral("//storage/p/12.jpg"), "https://pos.example.com//", joined},
        {QStringLiteral("  https://cdn.example.com/a b.jpg  "), "https://pos.example.com/",
         QStringLiteral("https://cdn.example.com/a b.jpg")},
        {QStringLiteral("http://cdn.example.com/a.png"), "", QStringLiteral("http://cdn.example.com/a.png")},
        {QStringLiteral("file:///tmp/product_img_1.png"), "https://pos.example.com/", std::nullopt},
        {QStringLiteral("data:image/png;base64,AAAA"), "https://pos.example.com/", std::nullopt},
        {QStringLiteral(" "), "https://pos.example.com/", std::nullopt},
        {std::nullopt, "https://pos.example.com/", std::nullopt},
        // Without a server there is nowhere to load a server path from.
        {QStringLiteral("storage/p/12.jpg"), "", std::nullopt},
    };
    for (const Row &row : rows)
        EXPECT_EQ(ProductImageService::resolveNetworkUrl(row.reference, QString::fromLatin1(row.base)), row.url)
            << row.reference.value_or(QStringLiteral("<null>")).toStdString();
}

// A file reference is judged by the disk, whereas a server path counts by its text alone and never
// yields a local path.
TEST_F(ProductImageServiceTest, localFilesCountOnlyWhileTheyExist) {
    const QString path = tempPath(QStringLiteral("product_img_5.png"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();
    const QString reference = QStringLiteral("file://") + path;
    EXPECT_TRUE(ProductImageService::hasImageReference(reference));
    EXPECT_EQ(ProductImageService::getFilePath(reference), path);
    EXPECT_TRUE(ProductImageService::hasImageReference(QStringLiteral("storage/p/5.png")));
    EXPECT_FALSE(ProductImageService::hasImageReference(QStringLiteral("no_image.png")));
    EXPECT_EQ(ProductImageService::getFilePath(QStringLiteral("storage/p/5.png")), std::nullopt);

    // The same reference must change its answer once the file is gone, so an earlier positive
    // result may not be reused.
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_FALSE(ProductImageService::hasImageReference(reference));
    EXPECT_EQ(ProductImageService::getFilePath(reference), std::nullopt);
}

TEST_F(ProductImageServiceTest, picturesAreShrunkToSixHundredPixelsAndStoredByTheirReference) {
    struct Row {
        std::int64_t productId;
        const char *reference;
        QSize served;
        const char *servedFormat;
        QSize stored;
        const char *storedFormat;
        const char *fileName;
    };
    // The longer side is limited to 600 and the other follows in proportion: 500x900 gives
    // 500*600/900 = 333, and 640x100 gives 100*600/640 = 93.75, rounded to 94. Smaller pictures
    // keep their size. The stored format follows the extension in the reference, ignoring case and
    // query, not the served bytes: row 3 serves PNG but is stored as JPEG, and webp references
    // become PNG.
    const Row rows[] = {
        {1, "storage/p/1.jpg", {1200, 800}, "JPEG", {600, 400}, "jpeg", "product_img_1.jpg"},
        {2, "/storage/p/2.png", {500, 900}, "PNG", {333, 600}, "png", "product_img_2.png"},
        {3, "storage/p/3.jpeg", {400, 300}, "PNG", {400, 300}, "jpeg", "product_img_3.jpg"},
        {4, "storage/p/4.webp", {601, 601}, "WEBP", {600, 600}, "png", "product_img_4.png"},
        {6, "storage/p/6.WEBP?w=1", {300, 200}, "WEBP", {300, 200}, "png", "product_img_6.png"},
        {5, "storage/p/5.PNG?v=2", {640, 100}, "PNG", {600, 94}, "png", "product_img_5.png"},
    };
    for (const Row &row : rows) {
        // Routes are registered by path alone, so the query is cut off and a missing leading slash
        // added.
        std::string path = QString::fromLatin1(row.reference).section(QLatin1Char('?'), 0, 0).toStdString();
        if (path.front() != '/')
            path.insert(0, "/");
        // Every row is announced as image/jpeg, even PNG and WEBP bodies, so decoding must not
        // rely on that header.
        server.route("GET", path, ScriptedResponse::text(200, encoded(row.served, row.servedFormat), "image/jpeg"));
    }
    for (const Row &row : rows) {
        SCOPED_TRACE(row.reference);
        const auto stored = download(row.productId, QString::fromLatin1(row.reference));
        const QString expectedPath = images.imageFolder() + QLatin1Char('/') + QLatin1String(row.fileName);
        ASSERT_EQ(stored, QStringLiteral("file://") + expectedPath);
        // Format and size are read back from the file on disk, so a file whose name and content
        // disagree is noticed.
        QImageReader reader(expectedPath);
        EXPECT_EQ(reader.format(), QByteArray(row.storedFormat));
        EXPECT_EQ(reader.size(), row.stored);
    }
    // One file per row also shows that no download leaves an extra file behind.
    EXPECT_EQ(storedFiles().size(), int(std::size(rows)));
    // Both server paths of one picture reach the server as one address.
    EXPECT_EQ(server.requests().at(0).path, "/storage/p/1.jpg");
    // Downloads run one after another, so request indexes match row indexes.
    EXPECT_EQ(server.requests().at(1).path, "/storage/p/2.png");
}

TEST_F(ProductImageServiceTest, aTransparentPictureStoredAsJpegIsOnWhite) {
    server.route("GET", "/t.jpg", ScriptedResponse::text(200, encoded({20, 20}, "PNG", true), "image/png"));
    const auto stored = download(7, QStringLiteral("t.jpg"));
    ASSERT_TRUE(stored);
    const QImage image(ProductImageService::getFilePath(stored).value_or(QString()));
    // White has a grey value of 255 and the black under the transparency 0; the margin down to 240
    // allows for JPEG loss.
    EXPECT_GT(qGray(image.pixel(10, 10)), 240);
}

TEST_F(ProductImageServiceTest, anythingButAPictureLeavesNoFile) {
    ScriptedResponse slow = ScriptedResponse::text(200, encoded({10, 10}, "PNG"), "image/png");
    // The body is a valid picture, so only the delay, ten times the 500ms given to the service,
    // can make this download come back empty.
    slow.delay = 5s;
    server.route("GET", "/gone.jpg", ScriptedResponse::text(404, "", ""));
    server.route("GET", "/same.jpg", ScriptedResponse::text(304, "", ""));
    server.route("GET", "/empty.jpg", ScriptedResponse::text(200, "", "image/jpeg"));
    server.route("GET", "/page.jpg", ScriptedResponse::text(200, "<html>login</html>", "text/html"));
    server.route("GET", "/slow.png", slow);
    tallyra::test::LogCapture log;
    for (const char *reference : {"gone.jpg", "same.jpg", "empty.jpg", "page.jpg", "slow.png"})
        EXPECT_EQ(download(9, QString::fromLatin1(reference)), std::nullopt) << reference;
    EXPECT_TRUE(storedFiles().isEmpty());
    // The log must name the product, though one such line among the five failures is enough here.
    EXPECT_TRUE(log.contains(QStringLiteral("Product image 9"))) << log.lines().join(QLatin1Char('\n')).toStdString();

    // Placeholders and embedded pictures are never requested.
    const std::size_t before = server.requestCount();
    for (const char *reference : {"images/default.png", "NULL", "data:image/png;base64,AAAA", ""})
        EXPECT_EQ(download(9, QString::fromLatin1(reference)), std::nullopt) << reference;
    // An unchanged count is the real proof, since a request that failed would return nullopt as
    // well.
    EXPECT_EQ(server.requestCount(), before);
}
