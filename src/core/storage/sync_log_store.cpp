/*
 * Puts the uploads, the catalogue pull and the sync-log dialog in front of the sync log database,
 * and turns server answers into readable text. The two recording calls build rows stamped with the
 * local time and swallow standard exceptions into the console log, while the reads and the clear
 * let errors reach the caller. The text helpers work on JSON recursively: a refusal looks at its
 * errors first and then falls back to the general message search.
 */
#include "core/storage/sync_log_store.h"

#include "DB/sync_log_database.h"
#include "core/utils/clock.h"
#include "core/utils/date_time_text.h"
#include "core/utils/sync_logger.h"

#include <QStringList>

#include <exception>

namespace tallyra {

namespace {

// The value under `key` unless it is absent or null.
const Json *present(const Json &map, const char *key) {
    const auto found = map.find(key);
    if (found == map.end() || found->is_null())
        return nullptr;
    return &*found;
}

} // namespace

// Building the row sits inside the try as well, so an exception from formatting or from the insert
// ends in the log and not in the caller.
QCoro::Task<void> SyncLogStore::record(Entry entry) {
    try {
        auto inserting = SyncLogDatabase::instance().insert(
            SyncLog::fromEntry(entry, formatLocalIsoDateTime(Clock::current().now())));
        co_await std::move(inserting);
    } catch (const std::exception &e) {
        SyncLogger::error(QStringLiteral("sync log"), QString::fromUtf8(e.what()));
    }
}

QCoro::Task<void> SyncLogStore::recordNew(std::vector<Entry> entries) {
    try {
        // Taken once, so that all rows of the batch carry the same time.
        const QString now = formatLocalIsoDateTime(Clock::current().now());
        std::vector<SyncLog> rows;
        rows.reserve(entries.size());
        for (const Entry &entry : entries)
            rows.push_back(SyncLog::fromEntry(entry, now));
        auto inserting = SyncLogDatabase::instance().insertNew(std::move(rows));
        co_await std::move(inserting);
    } catch (const std::exception &e) {
        SyncLogger::error(QStringLiteral("sync log"), QString::fromUtf8(e.what()));
    }
}

QCoro::Task<std::vector<SyncLog>> SyncLogStore::readAll(std::int64_t limit) {
    auto reading = SyncLogDatabase::instance().readAll(limit);
    co_return co_await std::move(reading);
}

QCoro::Task<std::vector<SyncLog>> SyncLogStore::readUploadOutcomes(std::int64_t limit) {
    // The type passed here is the one left out of the rows, unlike a filter that selects it.
    auto reading = SyncLogDatabase::instance().readAll(limit, catalogueSyncType);
    co_return co_await std::move(reading);
}

QCoro::Task<int> SyncLogStore::clearAll() {
    auto deleting = SyncLogDatabase::instance().deleteAll(tableOrderSyncType);
    co_return co_await std::move(deleting);
}

QString SyncLogStore::refusalText(const Json &answer) {
    QStringList words;
    // Only an object under "errors" is walked. A lone value is wrapped in a list so both shapes
    // share one loop: {"name": ["A", "B"], "qty": "C"} gives "A B C".
    if (const Json *errors = answer.is_object() ? present(answer, "errors") : nullptr; errors && errors->is_object())
        for (const auto &[key, value] : errors->items())
            for (const Json &word : value.is_array() ? value : Json::array({value}))
                if (const std::optional<QString> text = extractMessage(word))
                    words << *text;
    if (!words.isEmpty())
        return words.join(QLatin1Char(' '));
    return extractMessage(answer).value_or(QString());
}

QString SyncLogStore::refusalText(const QString &stored) {
    // Parsing without exceptions yields a discarded value for plain text, which then comes back
    // trimmed.
    const Json answer = Json::parse(stored.toStdString(), nullptr, false);
    const QString text = answer.is_discarded() ? QString() : refusalText(answer);
    return text.isEmpty() ? stored.trimmed() : text;
}

std::optional<QString> SyncLogStore::extractMessage(const Json &value) {
    if (value.is_null())
        return std::nullopt;
    if (value.is_string()) {
        const QString trimmed = toQString(value.get_ref<const std::string &>()).trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    if (value.is_object()) {
        // The first key with a non-null value decides: {"msg": null, "message": "Busy"} gives
        // "Busy". An object with none of the three keys gives none and never reaches the text form
        // below.
        for (const char *key : {"msg", "message"}) {
            if (const Json *found = present(value, key))
                return extractMessage(*found);
        }
        const Json *error = present(value, "error");
        return error ? extractMessage(*error) : std::nullopt;
    }
    if (value.is_array() && !value.empty())
        return extractMessage(value.front());
    const QString text = toQString(textForm(value)).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace tallyra
