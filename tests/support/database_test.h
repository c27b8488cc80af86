#pragma once

#include "DB/config_db.h"
#include "DB/desktop_database_factory.h"
#include "support/task_runner.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tallyra::test {

// A test with the register's database in a folder of its own: the application-support folder is
// tempPath("support"), the legacy folder tempPath("legacy"), and the database set up as at start-up.
// It is the one place that sets and resets ConfigDB's hooks for tests.
class DatabaseTest : public TempDirTest {
protected:
    void SetUp() override { restartDatabase(); }
    void TearDown() override { closeDatabase(); }

    // As after a restart of the register: no handle, the same folders, the database set up again.
    void restartDatabase() {
        closeDatabase();
        ConfigDB::setApplicationSupportFolder(tempPath(QStringLiteral("support")));
        ConfigDB::setLegacyFolder(tempPath(QStringLiteral("legacy")));
        auto factory = runTask(initDesktopDatabaseFactory());
        ASSERT_TRUE(factory.ok()) << factory.error.value_or("");
    }
    // As before start-up: no handle, no folders, no database set-up and no hooks.
    static void closeDatabase() { ConfigDB::resetForTests(); }

    std::filesystem::path databasePath() const { return tempFsPath(QStringLiteral("support/databases/Tallyra.db")); }
    std::filesystem::path legacyPath(const char *name) const {
        return tempFsPath(QStringLiteral("legacy/%1").arg(QLatin1String(name)));
    }
};

} // namespace tallyra::test
