/*
 * Checks how interface texts are looked up by key and locale, and how the directory they come from
 * is chosen. Localization is one shared instance and AppAssets is set through static calls, so
 * their state outlives a test. Each fixture test therefore points AppAssets at a directory first
 * and sets the locale after that, and the fixture puts both back at the end.
 */
#include "core/storage/localization.h"

#include "core/storage/app_assets.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

using namespace tallyra;
using tallyra::test::LogCapture;

namespace {

class LocalizationTest : public test::TempDirTest {
protected:
    // The directory is reset before the locale, so that the fallback locale is not set while the
    // test's own directory is still in force.
    void TearDown() override {
        AppAssets::setDirectory({});
        Localization::instance().setLocale(Localization::fallbackLocale);
    }

    // Writes the bytes unchanged, so a test can pass broken JSON. WriteOnly truncates a file left
    // from before, and the file is closed on return, so the content is on disk before a locale is
    // set.
    void writeTranslations(const QString &locale, const QByteArray &content) const {
        QDir().mkpath(tempPath(QStringLiteral("translations")));
        QFile file(tempPath(QStringLiteral("translations/%1.json").arg(locale)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
};

TEST_F(LocalizationTest, deliveredFilesHaveTextsForTheSameKeys) {
    AppAssets::setDirectory(QStringLiteral(TALLYRA_SOURCE_DIR "/assets"));
    Localization &localization = Localization::instance();
    localization.setLocale(QStringLiteral("en"));
    // Only these four keys are looked up in both locales; the full key sets of the two files are
    // not compared.
    const QStringList keys = {QStringLiteral("app_title_bar"), QStringLiteral("payment_cash"),
                              QStringLiteral("crash_logs_not_found"), QStringLiteral("invoice_repair_failed")};
    for (const QString &key : keys)
        EXPECT_TRUE(localization.find(key).has_value()) << key.toStdString();
    localization.setLocale(QStringLiteral("ar"));
    for (const QString &key : keys)
        EXPECT_TRUE(localization.find(key).has_value()) << key.toStdString();
    // One real text is compared because has_value() alone would also pass with the English texts
    // still in use.
    EXPECT_EQ(localization.translate(QStringLiteral("close")), QStringLiteral("إغلاق"));
}

TEST_F(LocalizationTest, anUnsupportedLocaleFallsBackToEnglish) {
    writeTranslations(QStringLiteral("en"), R"({"ok": "OK"})");
    AppAssets::setDirectory(tempPath());
    Localization::instance().setLocale(QStringLiteral("fr"));
    EXPECT_EQ(Localization::instance().locale(), QStringLiteral("en"));
    EXPECT_EQ(Localization::instance().translate(QStringLiteral("ok")), QStringLiteral("OK"));
}

TEST_F(LocalizationTest, aMissingOrCorruptFileShowsKeysAndLogsOneLine) {
    struct Case {
        const char *name;
        // Without a value no file is written at all, which differs from an empty byte array, which
        // would create an empty file.
        std::optional<QByteArray> content;
    };
    for (const Case &c : {Case{"missing", std::nullopt}, Case{"corrupt", QByteArray(R"({"ok": "OK",)")},
                          Case{"not an object", QByteArray(R"(["ok"])")}}) {
        SCOPED_TRACE(c.name);
        // Takes away what the previous case wrote. In the first round there is nothing to remove,
        // and remove() just returns false.
        QFile::remove(tempPath(QStringLiteral("translations/ar.json")));
        if (c.content)
            writeTranslations(QStringLiteral("ar"), *c.content);
        AppAssets::setDirectory(tempPath());

        LogCapture capture;
        Localization::instance().setLocale(QStringLiteral("ar"));
        // The corrupt content does hold a text for "ok", yet the key comes back: nothing is
        // salvaged from a file that fails to parse.
        EXPECT_EQ(Localization::instance().translate(QStringLiteral("ok")), QStringLiteral("ok"));
        EXPECT_EQ(Localization::instance().translate(QStringLiteral("close")), QStringLiteral("close"));
        // Two keys were looked up, so one line means the problem is logged for the file and not
        // for each lookup. The ASSERT also keeps first() from running on an empty list.
        ASSERT_EQ(capture.lines().size(), 1);
        EXPECT_TRUE(capture.lines().first().startsWith(QStringLiteral("Translations ar ")))
            << capture.lines().first().toStdString();
    }
}

TEST_F(LocalizationTest, valuesThatAreNotTextsCountAsMissing) {
    // A number, an object and null are valid JSON values, so the file still loads and "ok" is
    // found beside them.
    writeTranslations(QStringLiteral("en"), R"({"ok": "OK", "count": 3, "group": {"a": "b"}, "none": null})");
    AppAssets::setDirectory(tempPath());
    Localization::instance().setLocale(QStringLiteral("en"));
    EXPECT_EQ(Localization::instance().translate(QStringLiteral("ok")), QStringLiteral("OK"));
    for (const char *key : {"count", "group", "none"})
        EXPECT_EQ(Localization::instance().find(QString::fromUtf8(key)), std::nullopt) << key;
}

TEST(AppAssets, areFoundBesideTheProgramThenInItsDataFolder) {
    const QString programDir = QCoreApplication::applicationDirPath();
    // The test program's folder has neither layout, so the first rule's path is given.
    AppAssets::setDirectory({});
    EXPECT_EQ(AppAssets::directory(), programDir + QStringLiteral("/assets"));
    // The trailing slash must not be doubled when a relative path is appended.
    AppAssets::setDirectory(QStringLiteral("/opt/tallyra/assets/"));
    EXPECT_EQ(AppAssets::path(QStringLiteral("translations/ar.json")),
              QStringLiteral("/opt/tallyra/assets/translations/ar.json"));
    // No fixture resets the directory here, so the test does it itself.
    AppAssets::setDirectory({});
}

} // namespace
