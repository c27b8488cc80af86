#pragma once

#include "core/utils/json.h"
#include "models/data/category.h"

#include <optional>
#include <vector>

namespace tallyra {

// The local sub-categories for the category bar.
struct CategoriesPaginateResponse {
    std::optional<std::vector<Category>> category;

    static CategoriesPaginateResponse fromData(std::vector<Category> categories);
    // {"category": [...]} when there is a list, an empty map otherwise.
    Json toJson() const;

    bool operator==(const CategoriesPaginateResponse &) const = default;
};

} // namespace tallyra
