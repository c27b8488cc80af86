#include "models/response/users_paginate_response.h"

namespace tallyra {

Json UsersPaginateResponse::toJson() const {
    Json map = Json::object();
    if (data) {
        Json list = Json::array();
        for (const Customer &customer : *data)
            list.push_back(customer.toJson());
        map["data"] = std::move(list);
    }
    return map;
}

} // namespace tallyra
