// A server answer: its body is parsed, read by the records the repositories make of answers, and, as an error
// answer, turned into the message shown to the cashier. A reader may refuse the answer only with its own errors.
#include "fuzz_support.h"

#include "core/network/http_error.h"
#include "core/network/network_exceptions.h"
#include "core/utils/json.h"
#include "models/data/category.h"
#include "models/data/customer.h"
#include "models/data/product.h"
#include "models/json_readers.h"
#include "models/response/create_order_response.h"
#include "models/response/login_response.h"
#include "models/response/single_order_response.h"
#include "models/response/table_sessions_poll_result.h"
#include "models/response/user.h"

using namespace tallyra;

namespace {

template <typename Read>
void readOrRefuse(Read read) {
    try {
        read();
    } catch (const RecordReadError &) {
    }
}

void readRecords(const Json &value) {
    readOrRefuse([&] { LoginResponse::fromJson(value); });
    readOrRefuse([&] { CreateOrderResponse::fromJson(value); });
    readOrRefuse([&] { SingleOrderResponse::fromJson(value); });
    readOrRefuse([&] { TableSessionsPollResult::fromJson(value); });
    readOrRefuse([&] { User::fromJson(value); });
    readOrRefuse([&] { Product::fromJsonAPI(value); });
    readOrRefuse([&] { Category::fromJsonAPI(value); });
    readOrRefuse([&] { Customer::fromJsonAPI(value); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 1)
        return 0;
    // The first byte picks the status of an error answer.
    static constexpr int statuses[] = {400, 401, 403, 404, 408, 409, 422, 429, 500, 502, 503, 504, 418, 302};
    const int status = statuses[data[0] % std::size(statuses)];
    Json value;
    try {
        value = parseJson(fuzz::textOf(data + 1, size - 1));
    } catch (const JsonParseError &) {
        return 0;
    }
    readRecords(value);
    if (value.is_object()) {
        for (const auto &[key, item] : value.items())
            readRecords(item);
    } else if (value.is_array()) {
        for (const Json &item : value)
            readRecords(item);
    }
    const NetworkExceptions error = NetworkExceptions::getClientException(
        std::make_exception_ptr(HttpError(HttpError::Kind::badResponse, HttpAnswer{status, value}, std::nullopt)));
    (void)error.errorMessage();
    return 0;
}
