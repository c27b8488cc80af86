/*
 * Builds the record of an upload outcome and turns it into a row. fromEntry takes what was
 * reported plus the caller's time stamp, toJsonInsert gives the map to insert, and fromJson
 * rebuilds the record from a row.
 */
#include "models/data/sync_log.h"

#include "core/utils/sync_logger.h"
#include "models/json_readers.h"

namespace tallyra {

SyncLog SyncLog::fromJson(const Json &row) {
    const JsonFields in(row, "SyncLog");
    SyncLog log;
    log.refNo = in.strictText("refNo");
    // When the row gives no text, type and status take the same defaults as the struct; the other
    // fields stay unset.
    log.syncType = in.strictText("syncType").value_or(QStringLiteral("invoice"));
    log.endpoint = in.strictText("endpoint");
    log.status = in.strictText("status").value_or(QStringLiteral("unknown"));
    log.message = in.strictText("message");
    log.requestData = in.strictText("requestData");
    log.responseData = in.strictText("responseData");
    log.createdAt = in.strictText("createdAt");
    return log;
}

SyncLog SyncLog::fromEntry(const SyncLogEntry &entry, QString createdAt) {
    // Applied to request and response alike. A null body becomes an unset field and never reaches
    // bodyForStorage, so "no body" stays distinct from a stored text.
    const auto stored = [](const Json &body) -> std::optional<QString> {
        if (body.is_null())
            return std::nullopt;
        return SyncLogger::bodyForStorage(body);
    };
    SyncLog log;
    log.refNo = entry.refNo;
    log.syncType = entry.syncType;
    log.endpoint = entry.endpoint;
    log.status = entry.status;
    log.message = entry.message;
    log.requestData = stored(entry.request);
    log.responseData = stored(entry.response);
    log.createdAt = std::move(createdAt);
    return log;
}

Json SyncLog::toJsonInsert() const {
    Json map = Json::object();
    map["refNo"] = jsonOf(refNo);
    map["syncType"] = jsonOf(syncType);
    map["endpoint"] = jsonOf(endpoint);
    map["status"] = jsonOf(status);
    map["message"] = jsonOf(message);
    map["requestData"] = jsonOf(requestData);
    map["responseData"] = jsonOf(responseData);
    map["createdAt"] = jsonOf(createdAt);
    return map;
}

} // namespace tallyra
