#pragma once

#include "core/network/api_result.h"

#include <QCoroTask>

#include <variant>

namespace tallyra {

// The restaurant floor: halls and tables.
class TableRepository {
public:
    virtual ~TableRepository() = default;

    // Replaces the stored halls, then the stored tables, with the server's of the register's branch. Offline:
    // NoInternetConnection and nothing changes; the same, with a DefaultError, while the branch is not known. A
    // failed tables request leaves the halls already replaced. Never throws.
    virtual QCoro::Task<ApiResult<std::monostate>> syncHallsAndTables() = 0;
    // Whether they can be pulled now: the register's branch is known.
    virtual bool branchKnown() const = 0;
};

} // namespace tallyra
