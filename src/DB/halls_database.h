#pragma once

#include "models/data/hall.h"

#include <QCoroTask>

#include <vector>

namespace tallyra {

// The `halls` table of the restaurant floor, replaced as a whole by each pull.
class HallsDatabase {
public:
    static HallsDatabase &instance();

    // In one transaction: deletes every hall, then writes the given ones under their ids. A failing row keeps
    // the previous halls. The pull calls this rather than deleteAll and createAll.
    QCoro::Task<void> replaceAll(std::vector<Hall> halls);
    // Inserts or replaces each hall in list order (a later hall with the same id wins); a failing row ends the
    // operation with the halls before it written.
    QCoro::Task<void> createAll(std::vector<Hall> halls);
    QCoro::Task<void> deleteAll();
    // Every row in table order.
    QCoro::Task<std::vector<Hall>> readAll();

private:
    HallsDatabase() = default;
};

} // namespace tallyra
