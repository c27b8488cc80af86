#pragma once

#include "DB/store_test_support.h"
#include "core/network/api_result.h"

#include "support/database_test.h"
#include "support/task_runner.h"

#include <QCoroTask>

#include <stdexcept>
#include <utility>

namespace tallyra::test {

// The result a repository operation answered; an operation that throws or hangs fails the test.
template <typename T>
ApiResult<T> resultOf(QCoro::Task<ApiResult<T>> task) {
    auto outcome = runTask(std::move(task));
    if (!outcome.ok())
        throw std::runtime_error("the operation did not answer: " + outcome.error.value_or("timed out"));
    return std::move(*outcome.value);
}

inline ApiResult<bool> defaultFailure(const char *text) {
    return ApiResult<bool>::failure(NetworkExceptions::defaultError(QString::fromUtf8(text)));
}

} // namespace tallyra::test
