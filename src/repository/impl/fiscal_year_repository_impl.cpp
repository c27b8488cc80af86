/*
 * Fetches the tenant databases with one GET and folds the outcome into an ApiResult. Nothing is
 * kept between calls, so each call sends a new request.
 */
#include "repository/impl/fiscal_year_repository_impl.h"

#include "core/network/http_service.h"

#include <exception>

namespace tallyra {

FiscalYearRepositoryImpl::FiscalYearRepositoryImpl(const HttpService &http)
    : m_http(http) {}

QCoro::Task<ApiResult<TenantDatabasesResult>> FiscalYearRepositoryImpl::fetchTenantDatabases() {
    try {
        auto request = m_http.client(true).get(QStringLiteral("/api/get-tenant-database"));
        const HttpResponse response = co_await std::move(request);
        std::optional<TenantDatabasesResult> result = TenantDatabasesResult::fromAnswer(response.body);
        // An empty optional throws nothing, so the catch below would not see it; dereferencing it
        // would be undefined behaviour.
        if (!result)
            co_return Failure{
                NetworkExceptions::defaultError(QStringLiteral("Unexpected get-tenant-database response"))};
        co_return Success{std::move(*result)};
    } catch (...) {
        co_return Failure{NetworkExceptions::getClientException(std::current_exception())};
    }
}

} // namespace tallyra
