/*
 * Checks how the application's name and window title are read from translation files, one JSON
 * file per locale. Each test writes its files into a temporary folder used as the asset directory
 * and then asks AppBranding. The cache is static and outlives a test, so the fixture clears it
 * before and after each one.
 */
#include "core/storage/app_branding.h"

#include "core/storage/app_assets.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace tallyra;

namespace {

class AppBrandingTest : public tallyra::test::TempDirTest {
protected:
    void SetUp() override {
        QDir().mkpath(tempPath(QStringLiteral("translations")));
        AppAssets::setDirectory(tempPath());
        AppBranding::clearCache();
    }
    void TearDown() override {
        AppAssets::setDirectory(QString());
        AppBranding::clearCache();
    }

    void write(const QString &locale, const QByteArray &json) {
        QFile file(tempPath(QStringLiteral("translations/%1.json").arg(locale)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(json);
    }
};

} // namespace

TEST_F(AppBrandingTest, titleBarNameWinsOverTheAppNameAndIsReadOnce) {
    write(QStringLiteral("en"), R"({"app_name": "Shop", "app_title_bar": "Shop Register"})");
    // A null title bar name counts as absent, so Arabic falls back to app_name.
    write(QStringLiteral("ar"), R"({"app_name": "المتجر", "app_title_bar": null})");
    EXPECT_EQ(AppBranding::appName(QStringLiteral("en")), QStringLiteral("Shop Register"));
    EXPECT_EQ(AppBranding::appName(QStringLiteral("ar")), QStringLiteral("المتجر"));
    EXPECT_EQ(AppBranding::windowTitle(QStringLiteral("ar_SA")), QStringLiteral("المتجر v1.0.7"));
    // Three lookups cost two reads, because ar_SA leads to the same entry as ar.
    EXPECT_EQ(AppBranding::assetReads(), 2) << "the second Arabic lookup used the cache";
    write(QStringLiteral("en"), R"({"app_title_bar": "Changed"})");
    EXPECT_EQ(AppBranding::appName(QStringLiteral("en")), QStringLiteral("Shop Register"));
}

TEST_F(AppBrandingTest, aMissingOrNamelessFileFallsBackToTheProductName) {
    write(QStringLiteral("ar"), R"({"ok": "موافق"})");
    write(QStringLiteral("en"), "not json");
    // Three ways to have no name: ar is valid JSON without either key, en is not JSON, and fr has
    // no file.
    for (const char *locale : {"ar", "en", "fr"})
        EXPECT_EQ(AppBranding::appName(QString::fromLatin1(locale)), QStringLiteral("Tallyra POS")) << locale;
    // Not remembered: a mended file counts at the next lookup.
    write(QStringLiteral("en"), R"({"app_name": "Mended"})");
    EXPECT_EQ(AppBranding::appName(QStringLiteral("en")), QStringLiteral("Mended"));
}
