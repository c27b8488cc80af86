/*
 * Wraps a category list for the category bar and writes it as JSON; an empty list still writes its
 * key.
 */
#include "models/response/categories_paginate_response.h"

#include "models/json_readers.h"

namespace tallyra {

CategoriesPaginateResponse CategoriesPaginateResponse::fromData(std::vector<Category> categories) {
    return {std::move(categories)};
}

Json CategoriesPaginateResponse::toJson() const {
    Json map = Json::object();
    if (category)
        map["category"] = jsonListOf(*category);
    return map;
}

} // namespace tallyra
