/*
 * Pins down ApiResult as a value that holds either data or a NetworkExceptions error. The tests
 * cover comparison and hashing, the text form, the ways to branch on the two cases, and
 * loggedFailure, which turns a thrown exception into a Failure and logs it.
 */
#include "core/network/api_result.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace tallyra;

namespace {

// A payload type of the test's own, supplying the type name, text form and equality that
// ApiResult's text and comparison can draw on.
struct Receipt {
    int id = 0;
    static QString typeName() { return QStringLiteral("Receipt"); }
    QString toString() const { return QStringLiteral("Receipt(id: %1)").arg(id); }
    bool operator==(const Receipt &) const = default;
};

} // namespace

TEST(ApiResult, equalityComparesCaseAndPayloadDeeply) {
    using Lists = ApiResult<std::vector<int>>;
    EXPECT_EQ(Lists(Success{std::vector<int>{1, 2}}), Lists(Success{std::vector<int>{1, 2}}));
    // Element order counts: {1, 2} and {2, 1} hold the same numbers but differ.
    EXPECT_NE(Lists(Success{std::vector<int>{1, 2}}), Lists(Success{std::vector<int>{2, 1}}));
    EXPECT_EQ(Lists(Failure{NetworkExceptions::conflict()}), Lists::failure(NetworkExceptions::conflict()));
    // An empty list is still a success and must not equal a failure.
    EXPECT_NE(Lists(Failure{NetworkExceptions::conflict()}), Lists(Success{std::vector<int>{}}));

    using Bodies = ApiResult<Json>;
    EXPECT_EQ(Bodies::success(Json{{"a", Json::array({1, 2})}}), Bodies::success(Json{{"a", Json::array({1, 2})}}));
    // Equal results must hash alike, even when built separately.
    EXPECT_EQ(Bodies::success(Json{{"a", 1}}).hash(), Bodies::success(Json{{"a", 1}}).hash());
}

TEST(ApiResult, textForm) {
    EXPECT_EQ(ApiResult<int>::success(5).toString(), "ApiResult<int>.success(data: 5)");
    // The int 5 becomes a double and prints as 5.0, so the text shows which type is held.
    EXPECT_EQ(ApiResult<double>::success(5).toString(), "ApiResult<double>.success(data: 5.0)");
    // The list's name is composed from the element's typeName, and each element prints through its
    // own toString.
    EXPECT_EQ(ApiResult<std::vector<Receipt>>::success({Receipt{1}, Receipt{2}}).toString(),
              "ApiResult<List<Receipt>>.success(data: [Receipt(id: 1), Receipt(id: 2)])");
    EXPECT_EQ(ApiResult<Receipt>::failure(NetworkExceptions::notFound(QStringLiteral("Not found"))).toString(),
              "ApiResult<Receipt>.failure(error: NetworkExceptions.notFound(reason: Not found))");
}

TEST(ApiResult, whenAndMaybeWhenRunTheMatchingHandler) {
    const auto success = ApiResult<int>::success(4);
    const auto failure = ApiResult<int>::failure(NetworkExceptions::badRequest());

    // Both handlers return a QString, so one call serves either case: 4 is doubled to "8", while
    // the failure gives its message.
    const auto describe = [](const ApiResult<int> &result) {
        return result.when([](int data) { return QString::number(data * 2); },
                           [](const NetworkExceptions &error) { return error.errorMessage(); });
    };
    EXPECT_EQ(describe(success), "8");
    EXPECT_EQ(describe(failure), "Bad request");

    // The second handler takes no argument, so the failure yields -1 without its error being
    // passed on.
    EXPECT_EQ(success.maybeWhen([](int data) { return data; }, [] { return -1; }), 4);
    EXPECT_EQ(failure.maybeWhen([](int data) { return data; }, [] { return -1; }), -1);

    // The accessors return pointers, null for the case not held, so check before dereferencing.
    ASSERT_NE(success.data(), nullptr);
    EXPECT_EQ(*success.data(), 4);
    EXPECT_EQ(success.error(), nullptr);
    ASSERT_NE(failure.error(), nullptr);
    EXPECT_EQ(*failure.error(), NetworkExceptions::badRequest());
}

TEST(ApiResult, aLoggedFailureClassifiesWhatWasThrownAndSaysWhere) {
    // Must exist before the call below, or the logged line would be missed.
    tallyra::test::LogCapture capture;
    // Wraps the exception without throwing it, so no catch block is needed.
    const Failure failure =
        loggedFailure("Coupons", "check", std::make_exception_ptr(std::runtime_error("disk I/O error")));
    EXPECT_EQ(failure.error, NetworkExceptions::defaultError(QStringLiteral("disk I/O error")));
    // The first two arguments form the start of the line: "Coupons", then "check failed".
    EXPECT_TRUE(capture.contains(QStringLiteral("Coupons: check failed: NetworkExceptions.defaultError(")))
        << capture.lines().join(QLatin1Char('\n')).toStdString();
}
