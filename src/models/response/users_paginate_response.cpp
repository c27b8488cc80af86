/*
 * Writes a customer list as JSON, keeping an empty list distinct from none.
 */
#include "models/response/users_paginate_response.h"

#include "models/json_readers.h"

namespace tallyra {

Json UsersPaginateResponse::toJson() const {
    Json map = Json::object();
    if (data)
        map["data"] = jsonListOf(*data);
    return map;
}

} // namespace tallyra
