#pragma once

#include "DB/sqlite/sqlite_value.h"
#include "core/utils/json.h"

#include "support/database_test.h"
#include "support/sample_documents.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tallyra::test {

// A fresh database with a small catalogue the document reads look up: printers 1 and 2; category 11 (printer 2)
// and its child 10 (printer 1); product 100 in category 10, product 101 in the missing category 99; units 1
// and 2; currency 1, tax 1, user 1, card type 1; customer 1 is seeded by the schema.
class DocumentStoreTest : public DatabaseTest {
protected:
    void SetUp() override;

    void exec(const std::string &sql);
    std::vector<Json> query(const std::string &sql, const std::vector<SqlValue> &binds = {});
    std::int64_t count(const std::string &table);
    // Every row of a table, for before/after comparisons.
    std::vector<Json> dump(const std::string &table);
};

} // namespace tallyra::test
