/*
 * Declares the price-list repository. It keeps references to the HTTP service, the connectivity
 * check and the store, so these must outlive it and a getPriceGroups call still running.
 */
#pragma once

#include "repository/price_groups_repository.h"

namespace tallyra {

class AppConnectivity;
class HttpService;
class PriceGroupsDatabase;

class PriceGroupsRepositoryImpl : public PriceGroupsRepository {
public:
    PriceGroupsRepositoryImpl(const HttpService &http, const AppConnectivity &connectivity,
                              PriceGroupsDatabase &priceGroups);

    QCoro::Task<std::vector<PriceGroup>> getPriceGroups(bool force) override;

private:
    const HttpService &m_http;
    const AppConnectivity &m_connectivity;
    PriceGroupsDatabase &m_priceGroups;
};

} // namespace tallyra
