/*
 * Reads order answers from JSON and writes them back, checking which keys appear in the output and
 * which input is refused. Both responses hold an optional nested record under "data": null or an
 * absent key leaves it empty, and a list there throws RecordReadError.
 */
#include "models/json_readers.h"
#include "models/model_test_support.h"
#include "models/response/create_order_response.h"
#include "models/response/single_order_response.h"

#include <gtest/gtest.h>

using namespace tallyra;
using tallyra::test::json;

namespace {

TEST(CreateOrderResponse, readsAndWritesItsKeys) {
    const auto bare = CreateOrderResponse::fromJson(json(R"({"status": true, "message": "success"})"));
    EXPECT_EQ(bare.data, std::nullopt);
    // The two optional parts are written differently when unset: timestamp appears as null, while
    // data is left out.
    EXPECT_EQ(dumpJson(bare.toJson()), R"({"timestamp":null,"status":true,"message":"success"})");

    const auto full = CreateOrderResponse::fromJson(json(R"({"timestamp": "t", "status": false, "data":
        {"id": 5, "user_id": 3, "price": 25.0, "currency_price": 25.0, "rate": 1.0, "created_at": "c"}})"));
    ASSERT_TRUE(full.data.has_value());
    EXPECT_EQ(full.data->price, 25.0);
    EXPECT_EQ(
        dumpJson(full.toJson().at("data")),
        R"({"id":5,"user_id":3,"price":25.0,"currency_price":25.0,"rate":1.0,"created_at":"c","updated_at":null})");
    // A round trip has to give an equal record, including updated_at, which the input lacked and
    // the output writes as null.
    EXPECT_EQ(CreateOrderResponse::fromJson(full.toJson()), full);
}

TEST(CreateOrderResponse, wrongTypesFail) {
    EXPECT_THROW(CreateOrderResponse::fromJson(json(R"({"status": "true"})")), RecordReadError);
    // The price is read as a strict real, so the integer 25 is refused where 25.0 is accepted.
    EXPECT_THROW(CreateOrderResponse::fromJson(json(R"({"data": {"price": 25}})")), RecordReadError);
    EXPECT_THROW(CreateOrderResponse::fromJson(json(R"({"data": []})")), RecordReadError);
}

TEST(SingleOrderResponse, readsItsInvoiceOrNothing) {
    EXPECT_EQ(SingleOrderResponse::fromJson(json(R"({"data": null})")).data, std::nullopt);
    // An unset data leaves no key behind, not even a null one.
    EXPECT_EQ(dumpJson(SingleOrderResponse{}.toJson()), "{}");
    const auto answer = SingleOrderResponse::fromJson(json(R"({"data": {"_id": 3, "invoiceId": "1-3-00003"}})"));
    ASSERT_TRUE(answer.data.has_value());
    EXPECT_EQ(answer.data->invoiceId, QStringLiteral("1-3-00003"));
    EXPECT_EQ(answer.toJson().at("data").at("invoiceId"), Json("1-3-00003"));
    EXPECT_THROW(SingleOrderResponse::fromJson(json(R"({"data": [1]})")), RecordReadError);
    EXPECT_THROW(SingleOrderResponse::fromJson(json(R"({"data": {"total": "5"}})")), RecordReadError);
}

} // namespace
