#pragma once

#include <QString>

#include <set>
#include <vector>

namespace tallyra {

// The kinds of master data a pull can fetch; `all` stands for the five others.
enum class PullSyncType { all, settings, customers, products, prices, templates };

// "PullSyncType." followed by the member name.
QString toString(PullSyncType type);

struct PullSyncTypeSelection {
    // The individual kinds to pull, in the order settings, customers, products, prices, templates.
    static std::vector<PullSyncType> resolvedForPull(const std::set<PullSyncType> &selection);
    // `all` itself does not count: only the five individual kinds.
    static bool isAllIndividualsSelected(const std::set<PullSyncType> &selection);
};

} // namespace tallyra
