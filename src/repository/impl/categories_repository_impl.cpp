/*
 * Reads the stored sub-categories and wraps them in the paginated response the interface promises.
 * No request is made, and a failed read is logged and returned as a failure.
 */
#include "repository/impl/categories_repository_impl.h"

#include "DB/categories_database.h"

#include <QDebug>

#include <exception>
#include <utility>

namespace tallyra {

QCoro::Task<ApiResult<CategoriesPaginateResponse>> CategoriesRepositoryImpl::searchCategories() {
    try {
        auto read = m_store.readAllSubCategory();
        std::vector<Category> categories = co_await std::move(read);
        co_return Success{CategoriesPaginateResponse::fromData(std::move(categories))};
    } catch (...) {
        co_return loggedFailure("Categories", "reading", std::current_exception());
    }
}

} // namespace tallyra
