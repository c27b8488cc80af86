#pragma once

#include "core/utils/json.h"

#include <QString>

#include <optional>

namespace tallyra {

// One outcome of an upload as the upload reports it, before it is stored.
struct SyncLogEntry {
    QString endpoint; // "/api/sell", "/api/sell-return" or "/api/sell-payment"
    std::optional<QString> message;
    std::optional<QString> refNo; // the document number
    Json request;                 // null when there is none
    Json response;                // null when there is none; a text is stored as it is
    QString status;               // "success", "failed" or "duplicate"
    QString syncType;             // "invoice", "refund" or "receipt"
};

// One outcome of an upload, kept for the sync-log dialog.
struct SyncLog {
    std::optional<QString> refNo;
    QString syncType = QStringLiteral("invoice"); // "invoice", "refund" or "receipt"
    std::optional<QString> endpoint;
    QString status = QStringLiteral("unknown"); // "success", "failed" or "duplicate"
    std::optional<QString> message;
    std::optional<QString> requestData;
    std::optional<QString> responseData;
    std::optional<QString> createdAt; // local ISO 8601 time stamp

    static SyncLog fromJson(const Json &row);
    // The row of an entry: its bodies cut for storage (SyncLogger::bodyForStorage; none for a null body) and
    // the given time stamp.
    static SyncLog fromEntry(const SyncLogEntry &entry, QString createdAt);
    // The row without "_id", which the table assigns.
    Json toJsonInsert() const;

    bool operator==(const SyncLog &) const = default;
};

} // namespace tallyra
