#pragma once

#include "core/network/api_result.h"
#include "models/response/categories_paginate_response.h"

#include <QCoroTask>

namespace tallyra {

// The stored categories for the main screen. Never throws.
class CategoriesRepository {
public:
    virtual ~CategoriesRepository() = default;

    // The enabled sub-categories.
    virtual QCoro::Task<ApiResult<CategoriesPaginateResponse>> searchCategories() = 0;
};

} // namespace tallyra
