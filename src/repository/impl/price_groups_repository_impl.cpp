/*
 * Answers with the stored price lists and goes to the server only when there are none or the
 * caller forces it, and then only with a connection. Pulled lists are written first and read back,
 * so the caller gets them as the store holds them. A failure on the way is logged and followed by
 * one more read of the store.
 */
#include "repository/impl/price_groups_repository_impl.h"

#include "DB/price_groups_database.h"
#include "core/network/app_connectivity.h"
#include "core/network/http_service.h"
#include "repository/impl/nameless_records.h"
#include "repository/impl/server_answers.h"

#include <utility>

namespace tallyra {

using namespace server_answers;

PriceGroupsRepositoryImpl::PriceGroupsRepositoryImpl(const HttpService &http, const AppConnectivity &connectivity,
                                                     PriceGroupsDatabase &priceGroups)
    : m_http(http)
    , m_connectivity(connectivity)
    , m_priceGroups(priceGroups) {}

QCoro::Task<std::vector<PriceGroup>> PriceGroupsRepositoryImpl::getPriceGroups(bool force) {
    try {
        auto reading = m_priceGroups.fetchPriceGroups();
        std::vector<PriceGroup> groups = co_await std::move(reading);
        if (!groups.empty() && !force)
            co_return groups;
        // Without a connection a forced call gets the stored lists too, and an empty store gives
        // an empty result.
        auto checking = m_connectivity.connectivity();
        if (!co_await std::move(checking))
            co_return groups;

        const QString endpoint = QStringLiteral("/api/selling-price-group");
        auto request = m_http.client(true).get(endpoint);
        const HttpResponse response = co_await std::move(request);
        const Json &list = requireList(withoutDataWrapper(response.body), "the price-list answer");
        // A nameless price list is stored with an empty name (the table keeps names NOT NULL); the others follow.
        NamelessRecords nameless(QStringLiteral("price list"), endpoint);
        std::vector<PriceGroup> pulled = nameless.named(objectEntriesOf(list, PriceGroup::fromJsonAPI));
        // An empty answer keeps the stored price lists.
        if (!pulled.empty()) {
            auto writing = m_priceGroups.upsertPriceGroups(std::move(pulled));
            co_await std::move(writing);
            // A throw from the logging also ends in the catch below, but by then the price lists
            // are written.
            auto logging = nameless.log();
            co_await std::move(logging);
        }
        auto again = m_priceGroups.fetchPriceGroups();
        co_return co_await std::move(again);
    } catch (...) {
        // A catch block cannot contain co_await, so the handler only logs and the fallback read
        // comes after it.
        logFailure(QStringLiteral("Price lists: getPriceGroups"), std::current_exception());
    }
    // A failing read here reaches the caller.
    auto fallback = m_priceGroups.fetchPriceGroups();
    co_return co_await std::move(fallback);
}

} // namespace tallyra
