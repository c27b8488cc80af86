#pragma once

#include "support/task_runner.h"

#include <QCoroTask>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <type_traits>
#include <utility>

namespace tallyra::bench {

// Runs a task to its end; rethrows what it threw and stops the program when it hangs.
template <typename T>
T await(QCoro::Task<T> task) {
    auto outcome = test::runTask(std::move(task), std::chrono::minutes(5));
    if (outcome.exception)
        std::rethrow_exception(outcome.exception);
    if (!outcome.ok()) {
        std::fprintf(stderr, "a task timed out\n");
        std::abort();
    }
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome.value);
}

} // namespace tallyra::bench
