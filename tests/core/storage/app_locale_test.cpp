/*
 * Pins how the start locale is chosen: a remembered locale comes before the language setting, and
 * with neither the result is Arabic.
 */
#include "core/storage/app_locale.h"

#include <gtest/gtest.h>

using namespace tallyra;

TEST(AppLocaleTest, startLocale) {
    struct Case {
        std::optional<QString> remembered;
        std::optional<QString> language;
        const char *locale;
    };
    // The setting may be a number or a code: 0, AR and ar-SA give ar, while 1 and en give en. A
    // remembered fr gives en although the setting 0 alone would give ar, so the setting is not
    // consulted then.
    for (const Case &c :
         {Case{std::nullopt, std::nullopt, "ar"}, Case{std::nullopt, QStringLiteral("0"), "ar"},
          Case{std::nullopt, QStringLiteral("1"), "en"}, Case{std::nullopt, QStringLiteral("AR"), "ar"},
          Case{std::nullopt, QStringLiteral("ar-SA"), "ar"}, Case{std::nullopt, QStringLiteral("en"), "en"},
          Case{QStringLiteral("en"), QStringLiteral("0"), "en"}, Case{QStringLiteral("ar"), QStringLiteral("1"), "ar"},
          Case{QStringLiteral("fr"), QStringLiteral("0"), "en"}})
        EXPECT_EQ(AppLocale::startLocale(c.remembered, c.language), QString::fromLatin1(c.locale))
            << c.remembered.value_or(QStringLiteral("-")).toStdString() << " / "
            << c.language.value_or(QStringLiteral("-")).toStdString();
}
