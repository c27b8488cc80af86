#pragma once

#include "DB/config_db.h"
#include "DB/sqlite/sqlite_connection.h"
#include "DB/sqlite/sqlite_value.h"
#include "core/utils/json.h"

#include "support/database_test.h"
#include "support/task_runner.h"
#include "support/task_values.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tallyra::test {

// Raw SQL on the store's own database, to look at rows the stores do not show or to set up odd ones.
inline std::vector<Json> queryRows(const std::string &sql, const std::vector<SqlValue> &binds = {}) {
    auto outcome = runTask(ConfigDB::run([sql, binds](SqliteConnection &db) { return db.query(sql, binds); }));
    EXPECT_TRUE(outcome.ok()) << outcome.error.value_or("timed out") << "\n" << sql;
    return outcome.ok() ? std::move(*outcome.value) : std::vector<Json>{};
}

inline void execSql(const std::string &sql) {
    auto outcome = runTask(ConfigDB::run([sql](SqliteConnection &db) { db.exec(sql); }));
    EXPECT_TRUE(outcome.ok()) << outcome.error.value_or("timed out") << "\n" << sql;
}

// One column of every row, in the order of the query.
inline std::vector<Json> columnValues(const std::string &sql, const char *name) {
    std::vector<Json> values;
    for (const Json &row : queryRows(sql))
        values.push_back(row.at(name));
    return values;
}

inline std::int64_t countRows(const std::string &tableAndFilter) {
    return queryRows("SELECT COUNT(*) AS c FROM " + tableAndFilter).at(0).at("c").get<std::int64_t>();
}

} // namespace tallyra::test
