#include "core/utils/sync_logger.h"

#include <QDebug>

namespace tallyra {

namespace {

void emitLine(const QString &text) {
    qInfo().noquote() << QStringLiteral("[%1] %2").arg(SyncLogger::tag, text);
}

QString cut(const QString &text, int maxLen) {
    if (text.size() <= maxLen)
        return text;
    return text.left(maxLen) + QStringLiteral("…[truncated %1 chars]").arg(text.size() - maxLen);
}

} // namespace

void SyncLogger::log(const QString &text) {
    emitLine(text);
}

void SyncLogger::section(const QString &title) {
    emitLine(QStringLiteral("── %1 ──").arg(title));
}

void SyncLogger::skipped(const QString &text) {
    emitLine(QStringLiteral("skipped | ") + text);
}

void SyncLogger::pullStart() {
    emitLine(QStringLiteral("pull start"));
}

void SyncLogger::pullDone() {
    emitLine(QStringLiteral("pull done"));
}

void SyncLogger::uploadStart(int invoices, int refunds, int receipts) {
    emitLine(
        QStringLiteral("upload start | invoices=%1 refunds=%2 receipts=%3").arg(invoices).arg(refunds).arg(receipts));
}

void SyncLogger::uploadDone(bool failed) {
    emitLine(QStringLiteral("upload done | failed=") + (failed ? QStringLiteral("true") : QStringLiteral("false")));
}

void SyncLogger::queue(const QString &kind, int count, const QStringList &refs) {
    QString text = QStringLiteral("queue %1 count=%2").arg(kind).arg(count);
    if (!refs.isEmpty()) {
        text += QStringLiteral(" | refs=") + refs.mid(0, 5).join(QStringLiteral(", "));
        if (refs.size() >= 6)
            text += QStringLiteral("…");
    }
    emitLine(text);
}

void SyncLogger::apiRequest(const QString &endpoint, int batchSize) {
    emitLine(QStringLiteral("POST %1 | batch=%2").arg(endpoint).arg(batchSize));
}

void SyncLogger::serverBody(const QString &endpoint, const Json &body, std::optional<int> httpStatus) {
    QString text = QStringLiteral("server");
    if (httpStatus)
        text += QStringLiteral(" HTTP %1").arg(*httpStatus);
    text += QStringLiteral(" ") + endpoint + QStringLiteral(" | body:\n") + formatBody(body);
    emitLine(text);
}

void SyncLogger::apiResponse(const QString &endpoint, int failed, const std::optional<Json> &savedIds, int synced) {
    QString text = QStringLiteral("response %1 | synced=%2 failed=%3").arg(endpoint).arg(synced).arg(failed);
    if (savedIds)
        text += QStringLiteral(" saved_ids=") + toQString(textForm(*savedIds));
    emitLine(text);
}

void SyncLogger::unexpectedBody(const QString &endpoint, const Json &body) {
    emitLine(QStringLiteral("unexpected body %1 | ").arg(endpoint) + formatBody(body));
}

void SyncLogger::markedSynced(const QString &ref, int rows) {
    emitLine(QStringLiteral("marked invoice ref=%1 rows=%2").arg(ref).arg(rows));
}

void SyncLogger::error(const QString &context, const QString &error, const QString &stackTrace) {
    emitLine(QStringLiteral("ERROR %1 | %2").arg(context, error));
    if (!stackTrace.isEmpty())
        emitLine(stackTrace);
}

void SyncLogger::autoSync(const QString &text) {
    emitLine(QStringLiteral("auto | ") + text);
}

void SyncLogger::autoPull(const QString &text) {
    emitLine(QStringLiteral("auto-pull | ") + text);
}

QString SyncLogger::formatBody(const QString &body, int maxLen) {
    return cut(body, maxLen);
}

QString SyncLogger::formatBody(const Json &body, int maxLen) {
    if (body.is_string())
        return cut(toQString(body.get_ref<const std::string &>()), maxLen);
    try {
        return cut(toQString(body.dump(2)), maxLen);
    } catch (const Json::exception &) {
        // Not encodable (invalid UTF-8 in a text): fall back to its plain text form.
        const QString text = toQString(textForm(body));
        if (text.size() <= maxLen)
            return text;
        return text.left(maxLen) + QStringLiteral("…[truncated]");
    }
}

} // namespace tallyra
