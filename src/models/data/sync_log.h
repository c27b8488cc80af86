#pragma once

#include "core/utils/json.h"

#include <QString>

#include <optional>

namespace tallyra {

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
    // The row without "_id", which the table assigns.
    Json toJsonInsert() const;

    bool operator==(const SyncLog &) const = default;
};

} // namespace tallyra
