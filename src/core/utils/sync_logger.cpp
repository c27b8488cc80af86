/*
 * Writes the console lines of synchronisation work and turns server bodies into text of limited
 * length. The logging methods build their text and hand it to emitLine, which adds the tag and
 * strips URL queries before printing. The body formatters share one path, formatBodyUtf8, except
 * for bodies that are already a QString, which are only cut. They strip no queries themselves, so
 * a stored body can differ from the printed one.
 */
#include "core/utils/sync_logger.h"

#include <QDebug>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace tallyra {

namespace {

// Network errors quote the whole URL; the sign-in password travels in its query, so no query reaches the console.
QString withoutQueries(const QString &text) {
    if (!text.contains(QLatin1Char('?')))
        return text;
    static const QRegularExpression urlQuery(QStringLiteral(R"((\b[a-zA-Z][a-zA-Z0-9+.-]*://[^\s?#]*)\?[^\s#]*)"));
    QString cleaned = text;
    cleaned.replace(urlQuery, QStringLiteral("\\1"));
    return cleaned;
}

void emitLine(const QString &text) {
    qInfo().noquote() << QStringLiteral("[") + SyncLogger::tag + QStringLiteral("] ") + withoutQueries(text);
}

// Searches nested arrays and objects too. The check is needed before dumping because the JSON
// writer puts null for NaN and infinities instead of throwing, which would hide the value.
bool holdsNonFiniteNumber(const Json &value) {
    if (value.is_number_float())
        return !std::isfinite(value.get<double>());
    if (value.is_structured())
        for (const auto &item : value)
            if (holdsNonFiniteNumber(item))
                return true;
    return false;
}

QString cut(const QString &text, int maxLen) {
    if (text.size() <= maxLen)
        return text;
    // The note comes on top of maxLen: 12 characters cut at 10 give the first 10 followed by
    // "…[truncated 2 chars]".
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
    QString text = QStringLiteral("queue ") + kind + QStringLiteral(" count=") + QString::number(count);
    if (!refs.isEmpty()) {
        // At most five references are listed; a sixth or later one shows only as the ellipsis,
        // while count is printed as the caller gave it.
        text += QStringLiteral(" | refs=") + refs.mid(0, 5).join(QStringLiteral(", "));
        if (refs.size() >= 6)
            text += QStringLiteral("…");
    }
    emitLine(text);
}

void SyncLogger::apiRequest(const QString &endpoint, int batchSize) {
    emitLine(QStringLiteral("POST ") + endpoint + QStringLiteral(" | batch=") + QString::number(batchSize));
}

void SyncLogger::serverBody(const QString &endpoint, const Json &body, std::optional<int> httpStatus) {
    QString text = QStringLiteral("server");
    if (httpStatus)
        text += QStringLiteral(" HTTP ") + QString::number(*httpStatus);
    // The body starts on a line of its own and may span many; only the first line of the whole
    // message carries the tag.
    text += QStringLiteral(" ") + endpoint + QStringLiteral(" | body:\n") + formatBody(body);
    emitLine(text);
}

void SyncLogger::apiResponse(const QString &endpoint, int failed, const std::optional<Json> &savedIds, int synced) {
    QString text = QStringLiteral("response ") + endpoint + QStringLiteral(" | synced=") + QString::number(synced) +
                   QStringLiteral(" failed=") + QString::number(failed);
    if (savedIds)
        text += QStringLiteral(" saved_ids=") + toQString(textForm(*savedIds));
    emitLine(text);
}

void SyncLogger::unexpectedBody(const QString &endpoint, const Json &body) {
    emitLine(QStringLiteral("unexpected body ") + endpoint + QStringLiteral(" | ") + formatBody(body));
}

void SyncLogger::markedSynced(const QString &ref, int rows) {
    emitLine(QStringLiteral("marked invoice ref=") + ref + QStringLiteral(" rows=") + QString::number(rows));
}

void SyncLogger::error(const QString &context, const QString &error, const std::optional<QString> &stackTrace) {
    emitLine(QStringLiteral("ERROR ") + context + QStringLiteral(" | ") + error);
    // The trace goes out as a second message, so it gets its own tag and query stripping.
    if (stackTrace)
        emitLine(*stackTrace);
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
    return toQString(formatBodyUtf8(body, maxLen));
}

std::string SyncLogger::formatBodyUtf8(const Json &body, int maxLen) {
    // A text of at most maxLen bytes has at most maxLen UTF-16 units: nothing to cut, nothing to convert.
    const auto cutUtf8 = [maxLen](std::string text) {
        // Clamping to 0 keeps a negative maxLen from turning into a huge unsigned limit. Text with
        // more bytes than maxLen may still fit once converted: ten "é" are 20 bytes but 10 UTF-16
        // units, so with maxLen 10 cut returns them whole.
        if (text.size() <= std::size_t(std::max(maxLen, 0)))
            return text;
        return toStdString(cut(toQString(text), maxLen));
    };
    if (body.is_string())
        return cutUtf8(body.get<std::string>());
    // An exception from dump, as for invalid UTF-8, is swallowed on purpose so that control falls
    // through to the plain text form below and logging a body does not fail on it.
    if (!holdsNonFiniteNumber(body)) {
        try {
            return cutUtf8(body.dump(2));
        } catch (const Json::exception &) {
        }
    }
    // Not encodable as JSON (NaN, infinities, invalid UTF-8): its plain text form instead.
    const QString text = toQString(textForm(body));
    // This fallback counts UTF-16 units as well, but its note leaves out how much was cut.
    if (text.size() <= maxLen)
        return toStdString(text);
    return toStdString(text.left(maxLen) + QStringLiteral("…[truncated]"));
}

} // namespace tallyra
