#pragma once

#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace tallyra::test {

// The value of a task; a failure or a time-out is reported and gives the default value.
template <typename T>
typename TaskOutcome<T>::Value valueOf(QCoro::Task<T> task) {
    auto outcome = runTask(std::move(task));
    EXPECT_TRUE(outcome.ok()) << outcome.error.value_or("timed out");
    if (!outcome.ok())
        return typename TaskOutcome<T>::Value{};
    return std::move(*outcome.value);
}

// The message of the error a task ended with, or "" when it succeeded.
template <typename T>
std::string errorOf(QCoro::Task<T> task) {
    auto outcome = runTask(std::move(task));
    EXPECT_FALSE(outcome.timedOut);
    return outcome.error.value_or("");
}

} // namespace tallyra::test
