#pragma once

#include "core/network/api_result.h"

#include <QCoroTask>
#include <QString>

#include <vector>

namespace tallyra {

// The upload of the stored refunds. Never throws.
class RefundsRepository {
public:
    virtual ~RefundsRepository() = default;

    // Uploads the pending refunds of the upload destination (one per number) to "/api/sell-return" and applies the
    // answer to each, as the invoice upload does.
    virtual QCoro::Task<ApiResult<std::vector<QString>>> sendRefunds() = 0;
};

} // namespace tallyra
