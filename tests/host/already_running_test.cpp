/*
 * Checks the message for a second start of a profile whose register is already running. The first
 * part writes a preferences file per case, asks for the text, and compares both the language
 * chosen and the file's bytes afterwards. The second part shows the message box in both languages
 * and saves a screenshot of each.
 */
#include "run_host.h"

#include "core/storage/key_value_store.h"
#include "support/ui_test.h"

#include <gtest/gtest.h>

#include <QMessageBox>

using namespace tallyra;
using tallyra::test::processEventsFor;

namespace {

class AlreadyRunningTest : public tallyra::test::UiTest {};

} // namespace

// What a second start says when the running register does not answer: in the language that register shows (the
// one chosen last, else its user's), Arabic on a profile that says nothing.
TEST_F(AlreadyRunningTest, theMessageIsInTheLanguageOfTheRunningRegister) {
    struct Case {
        const char *name;
        // The keyUser value is itself JSON kept as a string, so reading the user's language takes
        // a second parse.
        Json preferences;
        const char *locale;
    };
    const Case cases[] = {
        {"nothing stored", Json::object(), "ar"},
        {"a language chosen", Json{{"locale", "en"}, {"keyUser", R"({"language":"0"})"}}, "en"},
        {"the user's language", Json{{"keyUser", R"({"_id":1,"language":"1"})"}}, "en"},
        {"an unreadable file", Json("not an object"), "ar"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = tempPath(QString::fromLatin1(c.name));
        QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/preferences.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(dumpJson(c.preferences)));
        file.close();
        // Reads the bytes back from disk to compare with after the call, which must leave them
        // untouched.
        const QByteArray before = [&file] {
            file.open(QIODevice::ReadOnly);
            return file.readAll();
        }();
        file.close();

        const host::AlreadyRunningText text = host::alreadyRunningText(folder);
        // The call also switches the global locale, so the localized() lookups below use the
        // language it picked.
        EXPECT_EQ(Localization::instance().locale(), QString::fromLatin1(c.locale));
        EXPECT_EQ(text.title, localized("already_running_title"));
        EXPECT_EQ(text.message, localized("already_running_message"));
        // Guards against a missing translation, where the key itself would come back and the
        // comparison above would still pass.
        EXPECT_NE(text.message, QStringLiteral("already_running_message"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), before) << "the running register's file is only read";
        file.close();
        // The folder must hold nothing new either, since it belongs to the running register.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("preferences.json")});
    }
    for (const char *locale : {"ar", "en"}) {
        useLocale(QString::fromLatin1(locale));
        // Shown with show() and not exec(), which would block the test until someone closed the
        // box.
        const auto box =
            host::alreadyRunningBox({localized("already_running_title"), localized("already_running_message")});
        box->show(); // lays the message out as exec() does
        processEventsFor(std::chrono::milliseconds(50));
        saveScreenshot(*box, QStringLiteral("already_running_%1").arg(QLatin1String(locale)));
        box->close();
    }
}
