#pragma once

#include "core/utils/json.h"
#include "models/data/printer.h"
#include "models/shared_value.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace tallyra {

// A product category: a main category (parent 0) or a sub-category with its joined parent.
struct Category {
    std::optional<std::int64_t> id;
    std::optional<QString> name;
    std::optional<QString> nameEn;
    std::optional<std::int64_t> parentId; // 0 for a main category
    std::optional<std::int64_t> isDisable;
    SharedValue<Category> parent;
    std::optional<std::int64_t> printerId; // the kitchen printer, chosen on this register
    std::optional<Printer> printer;

    static Category fromJson(const Json &map);
    Json toJson() const;
    static Category fromJsonAPI(const Json &map);

    bool operator==(const Category &) const = default;

private:
    static Category fromJsonAtDepth(const Json &map, int depth);
};

} // namespace tallyra
