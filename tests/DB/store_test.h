#pragma once

#include "DB/config_db.h"
#include "DB/sqlite/sqlite_connection.h"

#include "support/database_test.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <QCoroTask>

#include <string>
#include <vector>

namespace tallyra::test {

// A store test on a fresh database file: awaits store tasks and reads or changes the file behind the stores.
class StoreTest : public DatabaseTest {
protected:
    // The task's value; a failed task fails the test and gives a default value.
    template <typename T>
    static typename TaskOutcome<T>::Value await(QCoro::Task<T> task) {
        auto outcome = runTask(std::move(task));
        if (!outcome.ok()) {
            ADD_FAILURE() << "task failed: " << outcome.error.value_or("timed out");
            return {};
        }
        return std::move(*outcome.value);
    }

    // The message of the error the task ended with; empty when it succeeded.
    template <typename T>
    static std::string failure(QCoro::Task<T> task) {
        auto outcome = runTask(std::move(task));
        if (outcome.timedOut)
            return "timed out";
        return outcome.error.value_or("");
    }

    static std::vector<Json> rows(std::string sql) {
        return await(ConfigDB::run([sql](SqliteConnection &db) { return db.query(sql); }));
    }

    static void exec(std::string sql) {
        await(ConfigDB::run([sql](SqliteConnection &db) { db.exec(sql); }));
    }

    // One column of every row, in the order of the query.
    static std::vector<Json> column(const std::string &sql, const char *name) {
        std::vector<Json> values;
        for (const Json &row : rows(sql))
            values.push_back(row.at(name));
        return values;
    }
};

} // namespace tallyra::test
