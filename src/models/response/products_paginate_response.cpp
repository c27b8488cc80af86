/*
 * Writes a product list as JSON, keeping an empty list distinct from none.
 */
#include "models/response/products_paginate_response.h"

#include "models/json_readers.h"

namespace tallyra {

Json ProductsPaginateResponse::toJson() const {
    Json map = Json::object();
    if (data)
        map["data"] = jsonListOf(*data);
    return map;
}

} // namespace tallyra
