#pragma once

#include "core/network/api_result.h"
#include "core/utils/json.h"
#include "models/data/table_session.h"
#include "models/data/table_session_item.h"
#include "models/response/table_session_transfer_items_result.h"
#include "models/response/table_sessions_poll_result.h"
#include "repository/table_session_item_update.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tallyra {

// What a meta change of a session sets: only the groups whose flag is on are sent.
struct TableSessionMetaChange {
    bool customer = false;
    std::optional<std::int64_t> customerId;
    std::optional<QString> customerName;

    bool priceList = false;
    std::optional<std::int64_t> priceListId;

    bool discount = false;
    // 0 an amount, 1 a percentage.
    std::optional<std::int64_t> discountType;
    // As entered: the amount or the percentage.
    std::optional<double> discountValue;
    // The amount taken off.
    std::optional<double> discountAmount;
};

// The shared open orders of restaurant tables, kept on the server. Every operation needs the network: offline it
// fails at once with NoInternetConnection and nothing is sent or queued. Changing calls carry the version of the
// session the caller holds; the session in the answer (also in a version-conflict answer, where noted) is the one
// to keep. A conflict answer's session is marked `versionConflict`: the change itself was not made. Every operation
// returns an ApiResult and never throws.
class TableSessionRepository {
public:
    virtual ~TableSessionRepository() = default;

    // The sessions changed since the server time of the previous poll (all open ones with an empty `since`).
    virtual QCoro::Task<ApiResult<TableSessionsPollResult>> poll(std::optional<QString> since) = 0;
    virtual QCoro::Task<ApiResult<TableSession>> getSession(std::int64_t sessionId) = 0;
    // A conflict answer (the table is already open) gives the session it carries.
    virtual QCoro::Task<ApiResult<TableSession>> openTable(QString clientOpenUuid, std::int64_t tableId) = 0;
    // Each item carries its own client item id; a conflict is a failure.
    virtual QCoro::Task<ApiResult<TableSession>>
    addItems(std::int64_t expectedVersion, std::vector<TableSessionItem> items, std::int64_t sessionId) = 0;
    virtual QCoro::Task<ApiResult<TableSession>> reduceQuantity(std::int64_t expectedVersion, std::int64_t productId,
                                                                std::int64_t sessionId,
                                                                std::optional<std::int64_t> variationId,
                                                                double quantity) = 0;
    // Update objects as TableSessionItemUpdate builds them: {"item_id", "unit_price"[, "modifiers"]}.
    virtual QCoro::Task<ApiResult<TableSession>> updateItemPrices(std::int64_t expectedVersion, std::int64_t sessionId,
                                                                  std::vector<Json> updates) = 0;
    // Update objects as TableSessionItemUpdate builds them: {"item_id", "discount_type" 1, "discount_value"} or
    // {"item_id", "discount_type" 0, "discount_value", "discount"}.
    virtual QCoro::Task<ApiResult<TableSession>>
    updateItemDiscounts(std::int64_t expectedVersion, std::int64_t sessionId, std::vector<Json> updates) = 0;
    // Update objects as TableSessionItemUpdate builds them: {"item_id", "note"}.
    virtual QCoro::Task<ApiResult<TableSession>> updateItemNotes(std::int64_t expectedVersion, std::int64_t sessionId,
                                                                 std::vector<Json> updates) = 0;
    // Sent without a version; a conflict is a failure.
    virtual QCoro::Task<ApiResult<TableSession>> updateMeta(std::int64_t sessionId, TableSessionMetaChange change) = 0;
    // A conflict is a failure.
    virtual QCoro::Task<ApiResult<TableSessionTransferItemsResult>> transferItems(std::int64_t expectedVersion,
                                                                                  std::vector<std::int64_t> itemIds,
                                                                                  std::int64_t sessionId,
                                                                                  std::int64_t targetSessionId) = 0;
    virtual QCoro::Task<ApiResult<TableSession>> transferTable(std::int64_t expectedVersion, std::int64_t sessionId,
                                                               std::int64_t targetTableId) = 0;
    virtual QCoro::Task<ApiResult<TableSession>> markCheckPrinted(std::int64_t expectedVersion,
                                                                  std::int64_t sessionId) = 0;
    virtual QCoro::Task<ApiResult<TableSession>> closeSession(QString clientCloseUuid, std::int64_t expectedVersion,
                                                              std::int64_t sessionId,
                                                              std::optional<QString> invoiceRef = std::nullopt) = 0;
};

} // namespace tallyra
