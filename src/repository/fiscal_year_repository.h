#pragma once

#include "core/network/api_result.h"
#include "models/response/tenant_databases_result.h"

#include <QCoroTask>

namespace tallyra {

// The server's tenant databases, one per fiscal year. Never throws.
class FiscalYearRepository {
public:
    virtual ~FiscalYearRepository() = default;

    // GET "/api/get-tenant-database"; Failure "Unexpected get-tenant-database response" for an answer without a
    // list.
    virtual QCoro::Task<ApiResult<TenantDatabasesResult>> fetchTenantDatabases() = 0;
};

} // namespace tallyra
