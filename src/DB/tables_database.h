#pragma once

#include "DB/whole_table_store.h"
#include "models/data/table.h"

namespace tallyra {

// The `tables` table of the restaurant floor, replaced as a whole by each pull. Any row, active or not, puts the
// register in restaurant mode.
class TablesDatabase : public WholeTableStore<Table> {
public:
    static TablesDatabase &instance();

private:
    TablesDatabase()
        : WholeTableStore("tables") {}
};

} // namespace tallyra
