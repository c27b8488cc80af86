#include "models/response/categories_paginate_response.h"

namespace tallyra {

CategoriesPaginateResponse CategoriesPaginateResponse::fromData(std::vector<Category> categories) {
    return {std::move(categories)};
}

Json CategoriesPaginateResponse::toJson() const {
    Json map = Json::object();
    if (category) {
        Json list = Json::array();
        for (const Category &item : *category)
            list.push_back(item.toJson());
        map["category"] = std::move(list);
    }
    return map;
}

} // namespace tallyra
