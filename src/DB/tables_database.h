#pragma once

#include "models/data/table.h"

#include <QCoroTask>

#include <vector>

namespace tallyra {

// The `tables` table of the restaurant floor, replaced as a whole by each pull. Any row, active or not, puts the
// register in restaurant mode.
class TablesDatabase {
public:
    static TablesDatabase &instance();

    // In one transaction: deletes every table, then writes the given ones under their ids. A failing row keeps
    // the previous tables. The pull calls this rather than deleteAll and createAll.
    QCoro::Task<void> replaceAll(std::vector<Table> tables);
    // Inserts or replaces each table in list order (a later table with the same id wins); a failing row ends the
    // operation with the tables before it written.
    QCoro::Task<void> createAll(std::vector<Table> tables);
    QCoro::Task<void> deleteAll();
    // Every row in table order.
    QCoro::Task<std::vector<Table>> readAll();

private:
    TablesDatabase() = default;
};

} // namespace tallyra
