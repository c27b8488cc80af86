#pragma once

#include "core/utils/json.h"

#include <QString>

#include <optional>

namespace tallyra {

// One outcome of an upload as the upload reports it, before it is stored; or a warning of the catalogue pull
// (syncType "catalogue", status "warning": a record stored without the name the server did not send), or a table order
// closed on the server and left unpaid here (syncType "table", status "warning").
struct SyncLogEntry {
    QString endpoint; // "/api/sell", "/api/sell-return" or "/api/sell-payment"; the pull's own path
    std::optional<QString> message;
    std::optional<QString> refNo; // the document number; the catalogue record's kind and id
    Json request;                 // null when there is none
    Json response;                // null when there is none; a text is stored as it is
    QString status;               // "success", "failed", "duplicate" or "warning"
    QString syncType;             // "invoice", "refund", "receipt", "catalogue" or "table"
};

// One outcome of an upload (or a warning of the catalogue pull), kept for the sync-log dialog.
struct SyncLog {
    std::optional<QString> refNo;
    QString syncType = QStringLiteral("invoice"); // "invoice", "refund", "receipt", "catalogue" or "table"
    std::optional<QString> endpoint;
    QString status = QStringLiteral("unknown"); // "success", "failed", "duplicate" or "warning"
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
