#pragma once

#include "core/network/api_result.h"

#include <QCoroTask>
#include <QString>

#include <vector>

namespace tallyra {

// The upload of the stored receipts. Never throws.
class ReceiptsRepository {
public:
    virtual ~ReceiptsRepository() = default;

    // Uploads the pending receipts of the upload destination (one per number) to "/api/sell-payment" and applies the
    // answer to each, as the invoice upload does.
    virtual QCoro::Task<ApiResult<std::vector<QString>>> sendReceipts() = 0;
};

} // namespace tallyra
