/*
 * Collects records that came without a name and reports them. Adding one only appends it in
 * memory; the later log call writes a console line for each and hands a capped set of warning rows
 * to the sync-log store in one call. Logging does not clear the list.
 */
#include "repository/impl/nameless_records.h"

#include "core/storage/sync_log_store.h"
#include "core/utils/sync_logger.h"

#include <utility>

namespace tallyra {

NamelessRecords::NamelessRecords(QString kind, QString endpoint)
    : m_kind(std::move(kind))
    , m_endpoint(std::move(endpoint)) {}

void NamelessRecords::add(std::optional<std::int64_t> id, QStringList identity) {
    m_records.push_back({id, std::move(identity)});
}

QCoro::Task<void> NamelessRecords::log() const {
    if (m_records.empty())
        co_return;
    std::vector<SyncLogStore::Entry> entries;
    for (const Nameless &record : m_records) {
        const QString reference =
            m_kind + QLatin1Char(' ') + (record.id ? QString::number(*record.id) : QStringLiteral("?"));
        // For a product with id 7 and barcode 123 the text is: product 7 has no name; stored with
        // an empty name (barcode "123").
        QString message = reference + QStringLiteral(" has no name; stored with an empty name");
        if (!record.identity.isEmpty())
            message += QStringLiteral(" (%1)").arg(record.identity.join(QStringLiteral(", ")));
        SyncLogger::log(QStringLiteral("catalogue: ") + message);
        // The console line is already out, so the cap limits only the rows.
        if (entries.size() >= std::size_t(loggedPerPull))
            continue;
        SyncLogStore::Entry entry;
        entry.endpoint = m_endpoint;
        entry.message = message;
        entry.refNo = reference;
        entry.status = SyncLogStore::warningStatus;
        entry.syncType = SyncLogStore::catalogueSyncType;
        entries.push_back(std::move(entry));
    }
    // With 23 records, 20 have rows and this one reports 3 more; with 20 or fewer the sizes match
    // and it is left out.
    if (m_records.size() > entries.size()) {
        SyncLogStore::Entry more;
        more.endpoint = m_endpoint;
        more.message = QStringLiteral("%1 more %2 records have no name; stored with empty names (the console log names "
                                      "each)")
                           .arg(m_records.size() - entries.size())
                           .arg(m_kind);
        more.status = SyncLogStore::warningStatus;
        more.syncType = SyncLogStore::catalogueSyncType;
        entries.push_back(std::move(more));
    }
    auto recording = SyncLogStore::recordNew(std::move(entries));
    co_await std::move(recording);
}

} // namespace tallyra
