#pragma once

#include "models/data/product_sub_group.h"
#include "models/data/sub_group.h"

#include <QCoroTask>

#include <cstdint>
#include <optional>
#include <vector>

namespace tallyra {

// Modifier groups and their options. A pull hides every group and option and writes the delivered ones again
// under their server ids, in one transaction; nothing is ever deleted.
class SubGroupsDatabase {
public:
    static SubGroupsDatabase &instance();

    // A group without a details list is not written (an existing row of it stays hidden). A failure leaves the
    // groups as they were before the call.
    QCoro::Task<void> createAllSubGroups(std::vector<SubGroup> groups);
    // For a pull whose list holds no usable group.
    QCoro::Task<void> disableAllSubGroups();
    // The enabled group with its enabled options (possibly none), or none.
    QCoro::Task<std::optional<SubGroup>> readSubGroup(std::int64_t id);
    // Whether adding the product opens the modifier dialog: an enabled link leads to an enabled group that has
    // enabled options. Links that cannot qualify never reach the database.
    QCoro::Task<bool> hasEnabledSubGroupsForLinks(std::vector<ProductSubGroup> links);

private:
    SubGroupsDatabase() = default;
};

} // namespace tallyra
