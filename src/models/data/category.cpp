/*
 * Reads a category with its nested parents and its printer from a stored map, or a flat category
 * from an API map. The stored form recurses through fromJsonAtDepth, which carries the depth
 * along, and toJson nests the parents in the same way.
 */
#include "models/data/category.h"

#include "models/json_readers.h"

namespace tallyra {

namespace {

// Real chains are a sub-category and its main category; the cap keeps a corrupt map from exhausting the stack.
constexpr int maxParentDepth = 32;

} // namespace

Category Category::fromJson(const Json &map) {
    return fromJsonAtDepth(map, 0);
}

Category Category::fromJsonAtDepth(const Json &map, int depth) {
    const JsonFields in(map, "Category");
    Category category;
    category.id = in.strictInt("_id");
    category.name = in.strictText("name");
    category.nameEn = in.strictText("nameEn");
    category.parentId = in.strictInt("parentId");
    category.isDisable = in.strictInt("isDisable");
    if (const Json *parent = in.strictMap("parent")) {
        // Checked before descending: the category itself is depth 0, so 32 parents above it are
        // read and a 33rd fails the read.
        if (depth >= maxParentDepth)
            in.fail("parent", "parents nested deeper than " + std::to_string(maxParentDepth) + " levels");
        category.parent = fromJsonAtDepth(*parent, depth + 1);
    }
    category.printerId = in.strictInt("printerId");
    category.printer = in.recordOf<Printer>("printer");
    return category;
}

Json Category::toJson() const {
    Json map = Json::object();
    map["_id"] = jsonOf(id);
    map["name"] = jsonOf(name);
    map["nameEn"] = jsonOf(nameEn);
    map["parentId"] = jsonOf(parentId);
    map["isDisable"] = jsonOf(isDisable);
    // The key is written even without a parent, as null, which the reader has to take as no
    // parent.
    map["parent"] = parent ? parent->toJson() : Json(nullptr);
    map["printerId"] = jsonOf(printerId);
    map["printer"] = jsonMapOf(printer);
    return map;
}

Category Category::fromJsonAPI(const Json &map) {
    const JsonFields in(map, "Category");
    Category category;
    category.id = in.strictInt("id");
    category.name = in.strictText("name");
    category.nameEn = in.strictText("l_name");
    category.parentId = in.strictInt("parent_id");
    // Set here and not read from the API map, so the value is 0 and never absent. Parent and
    // printer stay empty; parentId alone links to the main category.
    category.isDisable = 0;
    return category;
}

} // namespace tallyra
