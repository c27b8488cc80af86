/*
 * Exercises the container that makes provider values on demand, keeps them and lets them go. The
 * providers here differ in one trait each: kept alive, released with its watchers, built from
 * another provider, left without a factory, or reading itself. Values are QObjects, so a QPointer
 * can tell when one is really destroyed, and a global count tells how often the kept-alive factory
 * ran. Releases are checked after the event loop has run for a moment, because deletion may wait
 * for it.
 */
#include "presentation/providers/provider_container.h"

#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <QPointer>

#include <memory>

using namespace tallyra;
using tallyra::test::processEventsFor;

namespace {

struct Counter : QObject {
    explicit Counter(int start = 0)
        : value(start) {}
    int value;
};

// Global because the factory lambda captures nothing, so SetUp must zero it or counts would carry
// over from one test to the next.
int made = 0;

const Provider<Counter> counterProvider{"counterProvider", [](ProviderContainer &) {
                                            ++made;
                                            return std::make_shared<Counter>(1);
                                        }};
const Provider<Counter> screenCounterProvider{"screenCounterProvider",
                                              [](ProviderContainer &) { return std::make_shared<Counter>(2); },
                                              /*autoDispose=*/true};
// Made from another provider.
const Provider<Counter> derivedProvider{
    "derivedProvider",
    [](ProviderContainer &container) { return std::make_shared<Counter>(container.read(counterProvider).value + 10); }};
// With an empty factory there is nothing to make, so a read throws until an override supplies the
// value.
const Provider<Counter> wiredProvider{"wiredProvider", {}};
extern const Provider<Counter> loopProvider;
const Provider<Counter> loopProvider{"loopProvider", [](ProviderContainer &container) {
                                         return std::make_shared<Counter>(container.read(loopProvider).value);
                                     }};

class ProviderContainerTest : public ::testing::Test {
protected:
    void SetUp() override { made = 0; }
    ProviderContainer container;
};

} // namespace

TEST_F(ProviderContainerTest, makesAValueAtItsFirstReadAndKeepsIt) {
    EXPECT_EQ(container.existing(counterProvider), nullptr);
    Counter &first = container.read(counterProvider);
    Counter &second = container.read(counterProvider);
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(made, 1);
    // The factory reads counterProvider from the same container, giving 1 + 10 = 11, and made
    // stays at 1 because the value was already there.
    EXPECT_EQ(container.read(derivedProvider).value, 11);
    EXPECT_EQ(container.liveNames(), (std::vector<std::string>{"counterProvider", "derivedProvider"}));
}

TEST_F(ProviderContainerTest, anAutoDisposeValueLivesWhileAWidgetWatchesIt) {
    auto first = std::make_unique<QObject>();
    auto second = std::make_unique<QObject>();
    QPointer<Counter> watched = &container.watch(screenCounterProvider, first.get());
    container.watch(screenCounterProvider, second.get());
    first.reset();
    // Without running events here, a release that was wrongly queued after the first watcher went
    // would go unnoticed.
    processEventsFor(std::chrono::milliseconds(10));
    EXPECT_TRUE(watched) << "one watcher is left";
    second.reset();
    // The container must have forgotten the value at once, while the object itself is checked only
    // after events have run.
    EXPECT_EQ(container.existing(screenCounterProvider), nullptr);
    processEventsFor(std::chrono::milliseconds(10));
    EXPECT_FALSE(watched) << "released once the last watcher went";
    // A kept-alive provider is not released by its watchers going.
    {
        QObject holder;
        container.watch(counterProvider, &holder);
    }
    EXPECT_NE(container.existing(counterProvider), nullptr);
}

TEST_F(ProviderContainerTest, invalidateMakesAFreshValueAtTheNextRead) {
    QPointer<Counter> old = &container.read(counterProvider);
    old->value = 42;
    container.invalidate(counterProvider);
    // Reading 1 and not 42 shows that the factory ran again and the changed object was not handed
    // back.
    EXPECT_EQ(container.read(counterProvider).value, 1);
    EXPECT_EQ(made, 2);
    processEventsFor(std::chrono::milliseconds(10));
    EXPECT_FALSE(old);
}

TEST_F(ProviderContainerTest, theWiringPutsInValuesAndTheirAbsenceIsAClearError) {
    EXPECT_THROW(container.read(wiredProvider), ProviderError);
    Counter outside(7);
    container.overrideWithValue(wiredProvider, outside);
    // The same address means the override hands out the caller's object itself, not a copy.
    EXPECT_EQ(&container.read(wiredProvider), &outside);
    container.overrideWith(counterProvider, [](ProviderContainer &) { return std::make_shared<Counter>(5); });
    EXPECT_EQ(container.read(counterProvider).value, 5);
    EXPECT_EQ(made, 0);
}

TEST_F(ProviderContainerTest, aProviderThatReadsItselfFailsInsteadOfRecursing) {
    EXPECT_THROW(container.read(loopProvider), ProviderError);
    // A failed make must leave no half-made entry behind for later reads.
    EXPECT_EQ(container.existing(loopProvider), nullptr);
}
