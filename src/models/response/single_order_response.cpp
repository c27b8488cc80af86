#include "models/response/single_order_response.h"

#include "models/json_readers.h"

namespace tallyra {

SingleOrderResponse SingleOrderResponse::fromJson(const Json &map) {
    const JsonFields in(map, "SingleOrderResponse");
    if (const Json *data = in.strictMap("data"))
        return {Invoice::fromJson(*data)};
    return {};
}

Json SingleOrderResponse::toJson() const {
    Json map = Json::object();
    if (data)
        map["data"] = data->toJson();
    return map;
}

} // namespace tallyra
