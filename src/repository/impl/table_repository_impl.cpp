/*
 * Refreshes the stored halls and tables from the server. A sync needs a connection and a known
 * branch, then fetches and stores the halls before it asks for the tables, with the same query for
 * both. Each answer is reduced to its object entries, then to records with an id, and passes
 * through NamelessRecords before it replaces what is stored. A missing connection, an unknown
 * branch or an exception comes back as a Failure.
 */
#include "repository/impl/table_repository_impl.h"

#include "DB/halls_database.h"
#include "DB/tables_database.h"
#include "core/network/app_connectivity.h"
#include "core/network/http_service.h"
#include "repository/impl/nameless_records.h"
#include "repository/impl/server_answers.h"

#include <utility>

namespace tallyra {

TableRepositoryImpl::Stores TableRepositoryImpl::Stores::app() {
    return {HallsDatabase::instance(), TablesDatabase::instance()};
}

namespace {

// The object entries of an answer, after taking off every "data" wrapper; anything else is an empty list.
std::vector<Json> mapList(const Json &answer) {
    // A pointer walks down the wrappers without copying: {"data": {"data": [...]}} reaches its
    // list in two steps.
    const Json *value = &answer;
    while (value->is_object()) {
        const auto data = value->find("data");
        // An object without usable "data" ends the walk. It is no list, so the result is empty.
        if (data == value->end() || data->is_null() || &*data == value)
            break;
        value = &*data;
    }
    std::vector<Json> entries;
    // The entries are copied, so the result does not depend on the answer staying alive.
    if (value->is_array())
        for (const Json &entry : *value)
            if (entry.is_object())
                entries.push_back(entry);
    return entries;
}

// Records with a server id; one without cannot be stored.
template <class Record, class Read>
std::vector<Record> recordsWithIds(const std::vector<Json> &entries, Read read) {
    std::vector<Record> records;
    records.reserve(entries.size());
    for (const Json &entry : entries) {
        Record record = read(entry);
        if (record.id)
            records.push_back(std::move(record));
    }
    return records;
}

} // namespace

TableRepositoryImpl::TableRepositoryImpl(const HttpService &http, const AppConnectivity &connectivity, Stores stores,
                                         std::function<QString()> deviceId, BranchSource branch)
    : m_http(http)
    , m_connectivity(connectivity)
    , m_stores(stores)
    , m_deviceId(std::move(deviceId))
    , m_branch(std::move(branch)) {}

bool TableRepositoryImpl::branchKnown() const {
    // A branch without an id still counts as known; the sync then leaves "location_id" out.
    return m_branch && m_branch().has_value();
}

QCoro::Task<ApiResult<std::monostate>> TableRepositoryImpl::syncHallsAndTables() {
    try {
        auto checking = m_connectivity.connectivity();
        if (!co_await std::move(checking))
            co_return Failure{NetworkExceptions::noInternetConnection()};

        // Asked again on every sync, so a branch that becomes known later is picked up without
        // building a new repository.
        const std::optional<SettingsBranch> branch = m_branch ? m_branch() : std::nullopt;
        if (!branch)
            co_return Failure{
                NetworkExceptions::defaultError(QStringLiteral("the register's branch is not known yet"))};
        QueryParameters query;
        // Only a positive id is sent: 12 gives location_id=12, while 0, a negative id or none adds
        // nothing.
        if (branch->id && *branch->id > 0)
            query.append({QStringLiteral("location_id"), QString::number(*branch->id)});
        const QString deviceId = m_deviceId ? m_deviceId() : QString();
        if (!deviceId.isEmpty())
            query.append({QStringLiteral("device_id"), deviceId});

        // A hall or table without a name is stored with an empty one (the tables keep names NOT NULL), so the
        // floor keeps the others.
        const QString hallsPath = QStringLiteral("/api/table-halls");
        auto hallsRequest = m_http.client(true).get(hallsPath, query);
        const HttpResponse halls = co_await std::move(hallsRequest);
        NamelessRecords namelessHalls(QStringLiteral("hall"), hallsPath);
        auto hallsWrite = m_stores.halls.replaceAll(
            namelessHalls.named(recordsWithIds<Hall>(mapList(halls.body), Hall::fromJsonApi)));
        co_await std::move(hallsWrite);
        auto loggingHalls = namelessHalls.log();
        co_await std::move(loggingHalls);

        // Reached only once the halls are stored. If a later step fails, nothing here takes that
        // write back, and the new halls stand beside the old tables until another sync succeeds.
        const QString tablesPath = QStringLiteral("/api/tables");
        auto tablesRequest = m_http.client(true).get(tablesPath, query);
        const HttpResponse tables = co_await std::move(tablesRequest);
        NamelessRecords namelessTables(QStringLiteral("table"), tablesPath);
        auto tablesWrite = m_stores.tables.replaceAll(
            namelessTables.named(recordsWithIds<Table>(mapList(tables.body), Table::fromJsonApi)));
        co_await std::move(tablesWrite);
        auto loggingTables = namelessTables.log();
        co_await std::move(loggingTables);
        co_return Success{std::monostate{}};
    } catch (...) {
        // An exception from either request, from reading the records or from a write ends here, so
        // the caller gets a Failure.
        co_return loggedFailure("Tables", "syncHallsAndTables", std::current_exception());
    }
}

} // namespace tallyra
