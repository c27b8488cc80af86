/*
 * Checks that the in-memory secret store returns a written secret on repeated reads and still
 * lists it in values() afterwards, with runTask running each task to its result.
 */
#include "support/memory_secret_store.h"

#include "support/task_runner.h"

#include <gtest/gtest.h>

using namespace tallyra;
using tallyra::test::runTask;

// Reading must leave the secret in place, however often it is read.
TEST(MemorySecretStore, aSecretReadsTheSameEveryTime) {
    MemorySecretStore store;
    ASSERT_TRUE(runTask(store.write(QStringLiteral("keyToken"), QStringLiteral("tok"))).ok());
    for (int i = 0; i < 2; ++i) {
        const auto read = runTask(store.read(QStringLiteral("keyToken")));
        ASSERT_TRUE(read.ok());
        EXPECT_EQ(*read.value, QStringLiteral("tok"));
    }
    EXPECT_EQ(store.values().at(QStringLiteral("keyToken")), QStringLiteral("tok"));
}
