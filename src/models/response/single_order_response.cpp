/*
 * Reads and writes the answer for one order, whose invoice sits under "data" and is written by its
 * own toJson.
 */
#include "models/response/single_order_response.h"

#include "models/json_readers.h"

namespace tallyra {

SingleOrderResponse SingleOrderResponse::fromJson(const Json &map) {
    const JsonFields in(map, "SingleOrderResponse");
    return {in.recordOf<Invoice>("data")};
}

Json SingleOrderResponse::toJson() const {
    Json map = Json::object();
    if (data)
        map["data"] = data->toJson();
    return map;
}

} // namespace tallyra
