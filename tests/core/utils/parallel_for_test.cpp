/*
 * Checks that a parallel loop calls its body exactly once for each index and that an exception
 * thrown in the body comes out of the call.
 */
#include "core/utils/parallel_for.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

using namespace tallyra;

TEST(ParallelForTest, everyIndexRunsOnceWhateverTheSplit) {
    for (const std::size_t count : {std::size_t(0), std::size_t(1), std::size_t(1999), std::size_t(10007)}) {
        // Atomic counters, because the body may run on several threads; a skipped index would
        // leave 0 and a repeated one 2.
        std::vector<std::atomic<int>> runs(count);
        parallelFor(count, [&runs](std::size_t i) { ++runs[i]; });
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_EQ(runs[i].load(), 1) << count << " at " << i;
    }
}

TEST(ParallelForTest, anErrorOfOneSliceReachesTheCaller) {
    EXPECT_THROW(parallelFor(8000,
                             [](std::size_t i) {
                                 if (i == 4321)
                                     throw std::runtime_error("line 4321 unreadable");
                             }),
                 std::runtime_error);
}
