#pragma once

#include <functional>
#include <vector>

namespace tallyra {

class SqliteConnection;

namespace schema {

// Brings a database of version 1 to 55 to the current version, step by step, inside the caller's transaction.
// Steps without a guard fail on a table or column that already exists; the error ends the upgrade.
void upgradeSchema(SqliteConnection &db, int oldVersion);

// Called before each step that runs, with its number, on the thread of the upgrade. For tests: a hook that throws
// stops the upgrade there.
using UpgradeStepHook = std::function<void(int step, SqliteConnection &db)>;
void setUpgradeStepHook(UpgradeStepHook hook);

// The step numbers in the order they run (9 to 25, 27 to 56).
const std::vector<int> &upgradeStepNumbers();

} // namespace schema
} // namespace tallyra
