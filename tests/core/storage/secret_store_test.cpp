/*
 * Checks what happens when a secret store job outlasts the time its caller waits. The caller's
 * task fails with a message naming the job and key, but the job itself runs on. A write or removal
 * that finishes later is passed to the late change handler, with no value for a removal; a late
 * read is not reported. Late results arrive while events are processed, so the tests keep
 * processing them.
 */
#include "core/storage/secret_store.h"

#include "support/memory_secret_store.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace std::chrono_literals;
using tallyra::test::processEventsUntil;
using tallyra::test::runTask;

namespace {

const QString key = QStringLiteral("keyToken");

// Drops the value read, so that a read fits the Task<void> type of the job table. The store is
// held by reference and must outlive the task.
QCoro::Task<void> readOnly(MemorySecretStore &store) {
    auto reading = store.read(key);
    co_await std::move(reading);
}

// A store whose jobs take far longer than its callers wait, as a locked keyring with an unanswered prompt.
class SlowSecretStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Jobs take 400 ms but callers wait 30 ms, so a job started with these settings times out.
        m_store.setLatency(400ms, 30ms);
        m_store.setLateChangeHandler([this](const SecretStore::Change &change) { m_late.push_back(change); });
    }

    MemorySecretStore m_store;
    std::vector<SecretStore::Change> m_late;
};

TEST_F(SlowSecretStoreTest, aWriteOrRemovalThatCompletesAfterItsTimeOutIsReported) {
    struct Case {
        const char *name;
        std::function<QCoro::Task<void>(MemorySecretStore &)> job;
        std::vector<SecretStore::Change> late;
        const char *error;
    };
    const Case cases[] = {
        {"write",
         [](MemorySecretStore &store) { return store.write(key, QStringLiteral("tok")); },
         {{key, QStringLiteral("tok")}},
         "did not answer within 30 ms (write keyToken)"},
        {"removal",
         [](MemorySecretStore &store) { return store.remove(key); },
         {{key, std::nullopt}},
         "did not answer within 30 ms (remove keyToken)"},
        {"read", readOnly, {}, "did not answer within 30 ms (read keyToken)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own store and list, so a late change from one case cannot be counted
        // in another.
        MemorySecretStore store;
        store.setLatency(400ms, 30ms);
        std::vector<SecretStore::Change> late;
        store.setLateChangeHandler([&late](const SecretStore::Change &change) { late.push_back(change); });
        const auto outcome = runTask(c.job(store));
        ASSERT_FALSE(outcome.ok());
        EXPECT_NE(outcome.error->find(c.error), std::string::npos) << *outcome.error;
        // That nothing arrives cannot be waited for, so the read gets a full second, well past its
        // 400 ms.
        if (c.late.empty())
            test::processEventsFor(1s);
        else
            ASSERT_TRUE(processEventsUntil([&] { return !late.empty(); }));
        EXPECT_EQ(late, c.late);
    }
}

TEST_F(SlowSecretStoreTest, laterJobsRunWhileAnEarlierOneStillWaits) {
    ASSERT_FALSE(runTask(m_store.write(key, QStringLiteral("first"))).ok());
    // The new latency applies to jobs started from here on; the first write keeps its 400 ms and
    // is still under way.
    m_store.setLatency(0ms, 30ms);
    ASSERT_TRUE(runTask(m_store.write(key, QStringLiteral("second"))).ok());
    ASSERT_TRUE(processEventsUntil([&] { return m_late.size() == 1; }));
    // The second write finished in time, so just the first one is reported.
    EXPECT_EQ(m_late[0], (SecretStore::Change{key, QStringLiteral("first")}));
    EXPECT_EQ(m_store.values().at(key), QStringLiteral("first")); // what a late write does to the store
}

} // namespace
