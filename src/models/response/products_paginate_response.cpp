#include "models/response/products_paginate_response.h"

namespace tallyra {

Json ProductsPaginateResponse::toJson() const {
    Json map = Json::object();
    if (data) {
        Json list = Json::array();
        for (const Product &product : *data)
            list.push_back(product.toJson());
        map["data"] = std::move(list);
    }
    return map;
}

} // namespace tallyra
