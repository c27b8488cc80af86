/*
 * Declares the tenant database lookup over HTTP; it holds the service by reference, so the service
 * must outlive it.
 */
#pragma once

#include "repository/fiscal_year_repository.h"

namespace tallyra {

class HttpService;

class FiscalYearRepositoryImpl : public FiscalYearRepository {
public:
    explicit FiscalYearRepositoryImpl(const HttpService &http);

    QCoro::Task<ApiResult<TenantDatabasesResult>> fetchTenantDatabases() override;

private:
    const HttpService &m_http;
};

} // namespace tallyra
