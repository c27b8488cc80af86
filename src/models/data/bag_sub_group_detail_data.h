#pragma once

#include "core/utils/json.h"
#include "models/data/sub_group_detail.h"

namespace tallyra {

// One modifier choice of a cart line and how many of it go with each unit of the line.
struct BagSubGroupDetailData {
    SubGroupDetail detail;
    double quantity = 0;

    static BagSubGroupDetailData fromJson(const Json &map);
    Json toJson() const;

    bool operator==(const BagSubGroupDetailData &) const = default;
};

} // namespace tallyra
