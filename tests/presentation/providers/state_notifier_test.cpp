/*
 * Checks how a batch holds back the change signal of a notifier while its state goes on changing.
 * A batch lasts as long as its scope: changes inside it are visible through state() straight away,
 * but the signal comes at most once, when the outermost batch ends. A signal spy counts what was
 * published inside the batch and after it.
 */
#include "presentation/providers/state_notifier.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <functional>
#include <stdexcept>

using namespace tallyra;

namespace {

// Gives the tests a way to call both kinds of change: set() with an equal state publishes nothing,
// while replace() counts as a change even then.
class Number : public StateNotifier<int> {
public:
    Number()
        : StateNotifier<int>(0) {}
    void set(int value) { setState(value); }
    void replace(int value) { replaceState(value); }
};

} // namespace

TEST(StateNotifierBatchTest, aBatchPublishesOnceAtItsEndAndOnlyWhenTheStateChanged) {
    struct Case {
        const char *name;
        std::function<void(Number &)> steps;
        int published;
        int finalValue;
    };
    const Case cases[] = {
        {"three changes",
         [](Number &n) {
             for (int value = 1; value <= 3; ++value)
                 n.set(value);
         },
         1, 3},
        {"the same state again", [](Number &n) { n.set(0); }, 0, 0},
        {"a replaced state counts as a change", [](Number &n) { n.replace(0); }, 1, 0},
        {"nested batches",
         [](Number &n) {
             n.set(1);
             // This batch ends when the lambda returns, with the outer one still open, so its end
             // must not publish.
             const NotifierBase::Batch inner(n);
             n.set(2);
         },
         1, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Number number;
        QSignalSpy published(&number, &NotifierBase::changed);
        // Starts at -1 so that the check for 0 passes only if the count was really taken.
        int seenInside = -1;
        {
            const NotifierBase::Batch batch(number);
            c.steps(number);
            seenInside = int(published.count());
        }
        EXPECT_EQ(seenInside, 0) << "nothing is published while the batch lives";
        EXPECT_EQ(published.count(), c.published);
        EXPECT_EQ(number.state(), c.finalValue) << "the state itself changes at once";
    }
}

TEST(StateNotifierBatchTest, aThrowInsideABatchStillPublishesAndLeavesTheNotifierUnbatched) {
    Number number;
    QSignalSpy published(&number, &NotifierBase::changed);
    // Unwinding destroys the batch before the exception is caught, and that must both publish the
    // 5 and end the batching.
    EXPECT_THROW(
        {
            const NotifierBase::Batch batch(number);
            number.set(5);
            throw std::runtime_error("stop");
        },
        std::runtime_error);
    EXPECT_EQ(published.count(), 1);
    number.set(6);
    EXPECT_EQ(published.count(), 2) << "later changes are published at once again";
}
