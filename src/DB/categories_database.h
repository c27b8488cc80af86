#pragma once

#include "models/data/category.h"

#include <QCoroTask>

#include <cstdint>
#include <optional>
#include <vector>

namespace tallyra {

// Product categories: main categories (parent 0), each with the kitchen printer chosen on this register, and
// sub-categories. A pull hides every category and writes the delivered ones again, in one transaction, without
// touching the printer links.
class CategoriesDatabase {
public:
    static CategoriesDatabase &instance();

    // A failure leaves the categories as they were before the call.
    QCoro::Task<void> createOrUpdateAll(std::vector<Category> categories);
    // Enabled main categories, each with its printer (absent when none is linked or the printer is gone).
    QCoro::Task<std::vector<Category>> readAllParentCategory();
    QCoro::Task<std::vector<Category>> readAllSubCategory();
    // Links the category to a kitchen printer, or clears the link; answers the category id whether or not
    // such a category exists.
    QCoro::Task<std::int64_t> updatePrinter(std::int64_t categoryId, std::optional<std::int64_t> printerId);

private:
    CategoriesDatabase() = default;
};

} // namespace tallyra
