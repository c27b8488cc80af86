/*
 * Turns a user's choice of data kinds into an ordered list for a pull, and gives each kind a text
 * form. Both selection methods walk the same array of individual kinds.
 */
#include "models/data/pull_sync_type.h"

#include <array>

namespace tallyra {

namespace {

// The order here is the order of the resolved list. A new individual kind must be added here too,
// or a selection of `all` would leave it out.
constexpr std::array<PullSyncType, 5> individualKinds{PullSyncType::settings, PullSyncType::customers,
                                                      PullSyncType::products, PullSyncType::prices,
                                                      PullSyncType::templates};

} // namespace

QString toString(PullSyncType type) {
    switch (type) {
    case PullSyncType::all:
        return QStringLiteral("PullSyncType.all");
    case PullSyncType::settings:
        return QStringLiteral("PullSyncType.settings");
    case PullSyncType::customers:
        return QStringLiteral("PullSyncType.customers");
    case PullSyncType::products:
        return QStringLiteral("PullSyncType.products");
    case PullSyncType::prices:
        return QStringLiteral("PullSyncType.prices");
    case PullSyncType::templates:
        return QStringLiteral("PullSyncType.templates");
    }
    // Reached only by a value outside the enumerators; the result is then a null QString.
    return {};
}

// The set {templates, customers} gives customers, then templates; an empty set gives an empty
// list.
std::vector<PullSyncType> PullSyncTypeSelection::resolvedForPull(const std::set<PullSyncType> &selection) {
    std::vector<PullSyncType> kinds;
    const bool everything = selection.count(PullSyncType::all) > 0;
    for (PullSyncType kind : individualKinds)
        if (everything || selection.count(kind))
            kinds.push_back(kind);
    return kinds;
}

// The set {all} alone gives false here, though resolvedForPull expands it to five kinds.
bool PullSyncTypeSelection::isAllIndividualsSelected(const std::set<PullSyncType> &selection) {
    for (PullSyncType kind : individualKinds)
        if (!selection.count(kind))
            return false;
    return true;
}

} // namespace tallyra
