/*
 * Runs the data folder check three times over the same preferences and database: with room on the
 * disk, on a full disk, and with room again. In between it compares the preferences file byte for
 * byte and lists the database folder, so a check that leaves traces behind fails the test.
 */
#include "core/storage/data_folder_check.h"

#include "DB/config_db.h"
#include "DB/sqlite/sqlite_connection.h"
#include "core/storage/key_value_store.h"
#include "support/database_test.h"
#include "support/full_disk_scope.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace tallyra;
using namespace tallyra::test;

namespace {

class DataFolderCheckTest : public DatabaseTest {};

} // namespace

// The check writes for real (the preferences again as they are, a database write rolled back) and changes
// nothing: on a full disk both refuse, and the folder is named.
TEST_F(DataFolderCheckTest, aFullDiskIsFoundAndAWritableFolderIsLeftAsItWas) {
    auto preferences = std::make_shared<KeyValueStore>(tempPath(QStringLiteral("support")));
    preferences->setText(PreferenceKeys::locale, QStringLiteral("ar"));
    // Puts the file on disk, so that the bytes read next are a valid reference for the comparison
    // after the check.
    preferences->flush();
    QFile file(preferences->filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    const auto writable = runTask(DataFolderCheck::run(preferences));
    ASSERT_TRUE(writable.ok()) << writable.error.value_or("timed out");
    EXPECT_TRUE(writable.value->writable);
    EXPECT_EQ(writable.value->folder, QDir::toNativeSeparators(tempPath(QStringLiteral("support"))));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    file.close();
    // The list must match exactly, so one extra file beside the database is enough to fail.
    EXPECT_EQ(QDir(tempPath(QStringLiteral("support/databases"))).entryList(QDir::Files),
              QStringList{QString::fromLatin1(ConfigDB::databaseFileName)})
        << "no journal left behind";

    std::optional<DataFolderStatus> full;
    {
        // Only this block runs on the full disk. The result is copied out, so the later steps work
        // on a normal disk again.
        FullDiskScope disk;
        const auto checked = runTask(DataFolderCheck::run(preferences));
        // A full disk is an ordinary result and not an error: the task succeeds and reports the
        // folder as not writable.
        ASSERT_TRUE(checked.ok());
        full = *checked.value;
    }
    EXPECT_FALSE(full->writable);
    // Both parts must appear in one reason, so a failure in one may not end the check before the
    // other was tried.
    EXPECT_TRUE(full->reason.contains(QStringLiteral("preferences"))) << full->reason.toStdString();
    EXPECT_TRUE(full->reason.contains(QStringLiteral("the database"))) << full->reason.toStdString();
    EXPECT_EQ(preferences->getText(PreferenceKeys::locale), QStringLiteral("ar"));

    // Once the disk has room again, the check passes and the database took no harm.
    const auto again = runTask(DataFolderCheck::run(preferences));
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(again.value->writable) << again.value->reason.toStdString();
    SqliteConnection db(databasePath());
    EXPECT_EQ(db.query("PRAGMA integrity_check").front().at("integrity_check"), "ok");
    // The rolled back write must leave the schema version as it was, too.
    EXPECT_EQ(db.userVersion(), ConfigDB::databaseVersion);
}
