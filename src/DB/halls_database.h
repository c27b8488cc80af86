#pragma once

#include "DB/whole_table_store.h"
#include "models/data/hall.h"

namespace tallyra {

// The `halls` table of the restaurant floor, replaced as a whole by each pull.
class HallsDatabase : public WholeTableStore<Hall> {
public:
    static HallsDatabase &instance();

private:
    HallsDatabase()
        : WholeTableStore("halls") {}
};

} // namespace tallyra
