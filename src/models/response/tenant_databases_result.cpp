/*
 * Finds the database list in an answer of several possible shapes and converts its items to
 * fiscal-year records.
 */
#include "models/response/tenant_databases_result.h"

namespace tallyra {

namespace {

// Returns a pointer into the answer rather than a copy, so the answer has to outlive its use; null
// means no list.
const Json *listIn(const Json &answer) {
    if (answer.is_array())
        return &answer;
    if (!answer.is_object())
        return nullptr;
    const auto data = answer.find("data");
    if (data == answer.end())
        return nullptr;
    if (data->is_array())
        return &*data;
    if (!data->is_object())
        return nullptr;
    // Only the type is tested, so an empty "databases" wins over a filled "items".
    for (const char *key : {"databases", "items", "list"}) {
        const auto list = data->find(key);
        if (list != data->end() && list->is_array())
            return &*list;
    }
    return nullptr;
}

} // namespace

std::optional<TenantDatabasesResult> TenantDatabasesResult::fromAnswer(const Json &answer) {
    const Json *list = listIn(answer);
    if (!list)
        return std::nullopt;
    // An empty list gives a result without databases, not none.
    TenantDatabasesResult result;
    for (const Json &item : *list)
        if (std::optional<FiscalYearDb> year = FiscalYearDb::fromApiMap(item))
            result.databases.push_back(std::move(*year));
    return result;
}

} // namespace tallyra
