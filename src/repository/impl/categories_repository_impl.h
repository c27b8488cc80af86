/*
 * Declares the categories repository that answers from the local store, which it borrows and which
 * must outlive it.
 */
#pragma once

#include "repository/categories_repository.h"

namespace tallyra {

class CategoriesDatabase;

class CategoriesRepositoryImpl : public CategoriesRepository {
public:
    explicit CategoriesRepositoryImpl(CategoriesDatabase &store)
        : m_store(store) {}

    QCoro::Task<ApiResult<CategoriesPaginateResponse>> searchCategories() override;

private:
    CategoriesDatabase &m_store;
};

} // namespace tallyra
