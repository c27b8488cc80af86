#pragma once

#include "core/utils/json.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <string>

namespace tallyra {

// Console lines of synchronisation work, each tagged "[TRSYNC] " so they can be picked out, and the formatting
// of server bodies for the console and for storage. Request URLs and query strings are never logged: the
// sign-in password travels in the query.
class SyncLogger {
public:
    static inline const QString tag = QStringLiteral("TRSYNC");
    static constexpr int defaultMaxLen = 12000;
    static constexpr int storageMaxLen = 8000;

    static void log(const QString &text);
    static void section(const QString &title);
    static void skipped(const QString &text);
    static void pullStart();
    static void pullDone();
    static void uploadStart(int invoices, int refunds, int receipts);
    static void uploadDone(bool failed);
    static void queue(const QString &kind, int count, const QStringList &refs);
    static void apiRequest(const QString &endpoint, int batchSize);
    static void serverBody(const QString &endpoint, const Json &body, std::optional<int> httpStatus);
    static void apiResponse(const QString &endpoint, int failed, const std::optional<Json> &savedIds, int synced);
    static void unexpectedBody(const QString &endpoint, const Json &body);
    static void markedSynced(const QString &ref, int rows);
    static void error(const QString &context, const QString &error, const std::optional<QString> &stackTrace = {});
    static void autoSync(const QString &text);
    static void autoPull(const QString &text);

    // A JSON text value is taken unchanged; anything else is written as JSON with a 2-space indent. Cut at
    // maxLen UTF-16 units with a note of how much was cut.
    static QString formatBody(const Json &body, int maxLen = defaultMaxLen);
    static QString formatBody(const QString &body, int maxLen = defaultMaxLen);
    static QString bodyForStorage(const Json &body) { return formatBody(body, storageMaxLen); }
    static QString bodyForStorage(const QString &body) { return formatBody(body, storageMaxLen); }
    // The same texts in UTF-8, as they are stored; a body that needs no cut is never converted to UTF-16.
    static std::string formatBodyUtf8(const Json &body, int maxLen = defaultMaxLen);
    static std::string bodyForStorageUtf8(const Json &body) { return formatBodyUtf8(body, storageMaxLen); }
};

} // namespace tallyra
