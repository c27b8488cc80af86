/*
 * Converts the answer to an order creation, and the order nested in it, between JSON and records.
 * Both types read through a JsonFields that carries their own type name, and the outer toJson
 * hands the nested order to its toJson.
 */
#include "models/response/create_order_response.h"

#include "models/json_readers.h"

namespace tallyra {

CreatedOrder CreatedOrder::fromJson(const Json &map) {
    const JsonFields in(map, "CreatedOrder");
    // The braces fill the members by position, so this order has to match the struct's
    // declaration: price, currency_price and rate share one type, and swapping two would still
    // compile.
    return {
        in.strictInt("id"),    in.strictInt("user_id"),     in.strictReal("price"),     in.strictReal("currency_price"),
        in.strictReal("rate"), in.strictText("created_at"), in.strictText("updated_at")};
}

Json CreatedOrder::toJson() const {
    Json map = Json::object();
    map["id"] = jsonOf(id);
    map["user_id"] = jsonOf(user_id);
    map["price"] = jsonOf(price);
    map["currency_price"] = jsonOf(currency_price);
    map["rate"] = jsonOf(rate);
    map["created_at"] = jsonOf(created_at);
    map["updated_at"] = jsonOf(updated_at);
    return map;
}

CreateOrderResponse CreateOrderResponse::fromJson(const Json &map) {
    const JsonFields in(map, "CreateOrderResponse");
    CreateOrderResponse response;
    response.timestamp = in.strictText("timestamp");
    response.status = in.strictBool("status");
    response.message = in.strictText("message");
    response.data = in.recordOf<CreatedOrder>("data");
    return response;
}

Json CreateOrderResponse::toJson() const {
    Json map = Json::object();
    map["timestamp"] = jsonOf(timestamp);
    map["status"] = jsonOf(status);
    map["message"] = jsonOf(message);
    // Unlike the three keys above, this one is left out when its field is empty.
    if (data)
        map["data"] = data->toJson();
    return map;
}

} // namespace tallyra
