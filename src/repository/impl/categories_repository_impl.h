#pragma once

#include "repository/categories_repository.h"

namespace tallyra {

class CategoriesRepositoryImpl : public CategoriesRepository {
public:
    QCoro::Task<ApiResult<CategoriesPaginateResponse>> searchCategories() override;
};

} // namespace tallyra
