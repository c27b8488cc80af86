/*
 * Keeps the floor's halls, tables and open sessions in one state, refreshed by polling the server
 * and by the answers to the user's actions. start() reads the local tables, makes one full poll
 * and then polls periodically; refresh() hands each successful answer to applyPoll(), which also
 * stores the server time the next incremental poll starts from. Actions write the server's answer
 * into the same map of sessions by table id, and transfers and check marking finish with a full
 * refresh. The notifier may be destroyed while a request is waiting, so methods test a QPointer,
 * or the empty result of answerOf(), before touching members again.
 */
#include "presentation/pages/main/widgets/tables/tables_floor_notifier.h"

#include "DB/halls_database.h"
#include "DB/tables_database.h"
#include "core/network/app_connectivity.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "core/utils/date_time_text.h"
#include "presentation/providers/service_providers.h"
#include "repository/table_session_repository.h"

#include <QDebug>
#include <QPointer>
#include <QUuid>

#include <algorithm>
#include <utility>

namespace tallyra {

const Provider<TablesFloorNotifier> tablesFloorProvider{"tablesFloorProvider",
                                                        [](ProviderContainer &container) {
                                                            return std::make_shared<TablesFloorNotifier>(
                                                                container.read(tableSessionRepositoryProvider),
                                                                container.read(connectivityProvider));
                                                        },
                                                        true};

namespace {

// Different on each call, so two requests to open or close are never sent under the same id.
QString newClientId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// One session lives under one table: putting it under its table takes it off any other, so an order moved by
// another register (an incremental answer names its new table and no hint frees the old one) is shown once.
void putUnderItsTable(std::map<std::int64_t, TableSession> &sessions, TableSession session) {
    // With session 5 listed under table 1 and arriving for table 2, entry 1 goes and entry 2
    // becomes session 5, replacing whatever was listed there.
    std::erase_if(sessions, [&session](const auto &entry) {
        return entry.second.id == session.id && entry.first != session.table_id;
    });
    sessions[session.table_id] = std::move(session);
}

// A session that is no longer open leaves every table it is listed under: paid or cancelled after another
// register moved it, it is named under its new table while this floor still shows it under the old one.
void takeOffTheFloor(std::map<std::int64_t, TableSession> &sessions, std::int64_t sessionId) {
    std::erase_if(sessions, [sessionId](const auto &entry) { return entry.second.id == sessionId; });
}

// All three signs must agree: a session that lists no active item but reports a count or a total
// above zero is not empty, and must not be closed as such.
bool holdsNothing(const TableSession &session) {
    const bool anyActive = std::any_of(session.items.begin(), session.items.end(), [](const TableSessionItem &item) {
        return item.status == QLatin1String("active");
    });
    // A total that is not a number counts as nothing.
    return !anyActive && session.items_count <= 0 && !(session.total > 0);
}

} // namespace

std::vector<Table> TablesFloorState::visibleTables() const {
    if (!selectedHallId)
        return tables;
    std::vector<Table> visible;
    std::copy_if(tables.begin(), tables.end(), std::back_inserter(visible),
                 [this](const Table &table) { return table.hallId == *selectedHallId; });
    return visible;
}

// An unset field keeps the present value, so emptying an optional one needs its clear flag. The
// flag wins when a value is given along with it.
TablesFloorState TablesFloorState::copyWith(Changes c) const {
    TablesFloorState next;
    next.isLoading = c.isLoading.value_or(isLoading);
    next.connectionStatus = c.connectionStatus.value_or(connectionStatus);
    next.lastSyncedAt = c.lastSyncedAt ? std::move(c.lastSyncedAt) : lastSyncedAt;
    next.errorMessage = c.clearError ? std::nullopt : c.errorMessage ? std::move(c.errorMessage) : errorMessage;
    next.halls = c.halls ? std::move(*c.halls) : halls;
    next.tables = c.tables ? std::move(*c.tables) : tables;
    next.openSessionsByTableId = c.openSessionsByTableId ? std::move(*c.openSessionsByTableId) : openSessionsByTableId;
    next.selectedHallId = c.clearSelectedHall ? std::nullopt : c.selectedHallId ? c.selectedHallId : selectedHallId;
    next.selectedSession = c.clearSelectedSession ? std::nullopt
                           : c.selectedSession    ? std::move(c.selectedSession)
                                                  : selectedSession;
    return next;
}

TablesFloorNotifier::TablesFloorNotifier(TableSessionRepository &repository, const AppConnectivity &connectivity)
    : StateNotifier(TablesFloorState{})
    , m_repository(repository)
    , m_connectivity(connectivity) {}

TablesFloorNotifier::~TablesFloorNotifier() {
    stop();
}

// May be called with no timer running, as start() and the destructor do.
void TablesFloorNotifier::stop() {
    if (m_pollTimer)
        m_pollTimer->stop();
    m_pollTimer.reset();
}

void TablesFloorNotifier::setStatus(TablesConnectionStatus status) {
    setState(state().copyWith({.connectionStatus = status}));
}

// A running watch is left alone, so a newer poll does not extend the time allowed to an older one.
void TablesFloorNotifier::pollSent() {
    ++m_pollsOnTheirWay;
    if (!m_pollWatch || !m_pollWatch->isActive())
        watchPolls();
}

// Called for a failed answer as well as a good one: either shows that the request is no longer
// waiting, and a missed call would leave the count too high for good.
void TablesFloorNotifier::pollAnswered() {
    --m_pollsOnTheirWay;
    m_pollOverdue = false;
    // The server answers: the polls still on their way get a period of their own from now.
    m_pollWatch.reset();
    if (m_pollsOnTheirWay > 0)
        watchPolls();
}

void TablesFloorNotifier::watchPolls() {
    QPointer<TablesFloorNotifier> self(this);
    m_pollWatch = TimerSource::current().startSingleShot(pollPeriod, [self] {
        if (self)
            self->pollOverdue();
    });
}

// Changes only what the floor shows. The poll is not cancelled, and its answer is still applied if
// it comes later. An offline status stays, as it already tells why nothing answers.
void TablesFloorNotifier::pollOverdue() {
    if (m_pollsOnTheirWay <= 0)
        return;
    qDebug().noquote() << "tables floor poll error: no answer for" << pollPeriod.count() << "s";
    m_pollOverdue = true;
    if (state().connectionStatus != TablesConnectionStatus::offline)
        setStatus(TablesConnectionStatus::serverUnreachable);
}

// Both lists are read before either is stored, so a failure in the second read leaves the halls
// and tables in the state as they were.
QCoro::Task<void> TablesFloorNotifier::loadLocalMaster() {
    QPointer<TablesFloorNotifier> self(this);
    try {
        auto readingHalls = HallsDatabase::instance().readAll();
        std::vector<Hall> halls = co_await std::move(readingHalls);
        auto readingTables = TablesDatabase::instance().readAll();
        std::vector<Table> tables = co_await std::move(readingTables);
        if (!self)
            co_return;
        setState(state().copyWith({.halls = std::move(halls), .tables = std::move(tables)}));
    } catch (const std::exception &error) {
        // The floor still shows the server's sessions; the next start reads the tables again.
        qWarning().noquote() << "tables floor: the local halls and tables could not be read:" << error.what();
    }
}

// The periodic timer starts only once the first full poll has ended, whether or not it succeeded;
// the following polls are incremental as soon as a server time is known.
QCoro::Task<void> TablesFloorNotifier::start() {
    QPointer<TablesFloorNotifier> self(this);
    auto loading = loadLocalMaster();
    co_await std::move(loading);
    if (!self)
        co_return;
    auto polling = refresh(true);
    co_await std::move(polling);
    if (!self)
        co_return;
    // A second start replaces the timer instead of adding another one.
    stop();
    m_pollTimer = TimerSource::current().startPeriodic(pollPeriod, [self] {
        if (self)
            spawn(self->refresh(), QStringLiteral("tables floor poll"));
    });
}

// Without a connection no poll is sent, but the sessions and the server time are kept, so the
// floor goes on showing what it knew and the next poll continues from there.
QCoro::Task<void> TablesFloorNotifier::refresh(bool forceFull) {
    QPointer<TablesFloorNotifier> self(this);
    auto checking = m_connectivity.connectivity();
    const bool connected = co_await std::move(checking);
    if (!self)
        co_return;
    if (!connected) {
        setState(state().copyWith({.connectionStatus = TablesConnectionStatus::offline, .clearError = true}));
        co_return;
    }
    // A server that left a poll unanswered for a whole period is not told as merely reconnecting by the next one.
    if (!isOnline() && !m_pollOverdue)
        setStatus(TablesConnectionStatus::reconnecting);
    // No time asks the server for the whole floor.
    const std::optional<QString> since = forceFull ? std::nullopt : m_lastServerTime;
    auto polling = m_repository.poll(since);
    // Counted before the wait, so the watch runs while the answer is outstanding.
    pollSent();
    const ApiResult<TableSessionsPollResult> result = co_await std::move(polling);
    if (!self)
        co_return;
    // Comes before the error is looked at, since a failed poll has ended too.
    pollAnswered();
    if (const NetworkExceptions *error = result.error()) {
        qDebug().noquote() << "tables floor poll error:" << error->toString();
        setStatus(TablesConnectionStatus::serverUnreachable);
        co_return;
    }
    // Whether the answer is whole is decided when it arrives: a cursor set meanwhile by another poll makes it
    // an incremental one.
    applyPoll(*result.data(), forceFull || !m_lastServerTime);
}

// A full answer is built up from an empty map, so a table it does not name becomes free. An
// incremental one changes the map on show: from session 5 under table 1, an answer listing it
// under table 2 gives table 2 alone, and a closing hint for session 5 then leaves nothing.
void TablesFloorNotifier::applyPoll(const TableSessionsPollResult &answer, bool full) {
    std::map<std::int64_t, TableSession> sessions;
    if (!full)
        sessions = state().openSessionsByTableId;
    for (const TableSession &session : answer.sessions) {
        if (session.isOpen())
            putUnderItsTable(sessions, session);
        else
            takeOffTheFloor(sessions, session.id);
    }
    // After every session: a table whose session closed is free, even when the same answer lists it open.
    if (!full)
        for (const ClosedSessionHint &hint : answer.closed_since) {
            // A hint may carry either id. The table's frees that table, and the session's finds an
            // order still listed under a table it has left.
            if (hint.table_id)
                sessions.erase(*hint.table_id);
            if (hint.session_id)
                takeOffTheFloor(sessions, *hint.session_id);
        }
    // An answer without a server time keeps the previous one, so the next poll repeats some
    // changes rather than missing them. The local clock is used for the displayed sync time only,
    // never as the start of a poll.
    if (answer.server_time)
        m_lastServerTime = answer.server_time;
    setState(state().copyWith({
        .isLoading = false,
        .connectionStatus = TablesConnectionStatus::online,
        .lastSyncedAt = answer.server_time ? answer.server_time : formatLocalIsoDateTime(Clock::current().now()),
        .openSessionsByTableId = std::move(sessions),
        .clearError = true,
    }));
}

// Stores the session as the server last gave it, or removes it when it is no longer open. The
// selected session is left as it is; select() changes both.
void TablesFloorNotifier::upsertSession(TableSession session) {
    session.versionConflict = false;
    std::map<std::int64_t, TableSession> sessions = state().openSessionsByTableId;
    if (session.isOpen())
        putUnderItsTable(sessions, std::move(session));
    else
        takeOffTheFloor(sessions, session.id);
    setState(state().copyWith({.openSessionsByTableId = std::move(sessions)}));
}

// The map is updated before the selection, so a listener told of the selection finds an open
// session already under its table.
void TablesFloorNotifier::select(TableSession session) {
    session.versionConflict = false;
    upsertSession(session);
    setState(state().copyWith({.selectedSession = std::move(session)}));
}

void TablesFloorNotifier::selectHall(std::optional<std::int64_t> hallId) {
    // An empty id means all halls. Passed alone it would read as no change, hence the clear flag.
    setState(state().copyWith({.selectedHallId = hallId, .clearSelectedHall = !hallId}));
}

void TablesFloorNotifier::clearSelectedSession() {
    setState(state().copyWith({.clearSelectedSession = true}));
}

// Shared waiting for calls that answer with one session. Empty means that the request failed,
// which also sets the status, or that the notifier is gone; callers must not use members in either
// case without a further check. The conflict mark is dropped, so callers judge by the session's
// content.
QCoro::Task<std::optional<TableSession>> TablesFloorNotifier::answerOf(QCoro::Task<ApiResult<TableSession>> call) {
    QPointer<TablesFloorNotifier> self(this);
    ApiResult<TableSession> result = co_await std::move(call);
    if (!self)
        co_return std::nullopt;
    std::optional<TableSession> session = result.takeData();
    if (!session) {
        setStatus(TablesConnectionStatus::serverUnreachable);
        co_return std::nullopt;
    }
    session->versionConflict = false;
    co_return session;
}

// Tells whether the session really closed, going by the answer and not by the request having
// succeeded. One still open is stored as it now stands and the selection is kept. A closed one is
// removed by its id, wherever it is listed, and the selection is cleared.
bool TablesFloorNotifier::applyClose(const TableSession &passed, const TableSession &answer) {
    if (answer.isOpen()) {
        upsertSession(answer);
        return false;
    }
    std::map<std::int64_t, TableSession> sessions = state().openSessionsByTableId;
    takeOffTheFloor(sessions, passed.id);
    setState(state().copyWith({.openSessionsByTableId = std::move(sessions), .clearSelectedSession = true}));
    return true;
}

// Returns a copy, so a poll that arrives while the caller waits does not change it.
std::optional<TableSession> TablesFloorNotifier::knownSession(const Table &table) const {
    if (!table.id)
        return std::nullopt;
    const auto found = state().openSessionsByTableId.find(*table.id);
    if (found == state().openSessionsByTableId.end())
        return std::nullopt;
    return found->second;
}

// Gives the caller a session to work on, opening the table if none is known. When not online it
// offers only the known copy, which may be out of date, and opens nothing.
QCoro::Task<std::optional<TableSession>> TablesFloorNotifier::ensureSessionForPos(Table table) {
    if (!table.id)
        co_return std::nullopt;
    const std::optional<TableSession> known = knownSession(table);
    if (!isOnline())
        co_return known;
    QPointer<TablesFloorNotifier> self(this);
    // A known session is read again by its id; only a table without one is opened, under a new
    // client id.
    auto asking = known ? m_repository.getSession(known->id) : m_repository.openTable(newClientId(), *table.id);
    ApiResult<TableSession> result = co_await std::move(asking);
    if (!self)
        co_return std::nullopt;
    if (const NetworkExceptions *error = result.error()) {
        // A failed reading falls back on the known copy and leaves status and error message alone.
        // Only a failed opening is reported, as there is then nothing to return.
        if (known)
            co_return known;
        qDebug().noquote() << "open table failed:" << error->toString();
        setState(state().copyWith(
            {.connectionStatus = TablesConnectionStatus::serverUnreachable, .errorMessage = error->errorMessage()}));
        co_return std::nullopt;
    }
    // A table another register opened meanwhile answers with its session, marked as a conflict: it is the
    // table's session all the same, and the caller works on it.
    TableSession session = *result.takeData();
    session.versionConflict = false;
    select(session);
    co_return session;
}

// Unlike ensureSessionForPos(), never opens a table: a free one gives an empty result. A failed
// reading returns the known copy, with the status already set by answerOf().
QCoro::Task<std::optional<TableSession>> TablesFloorNotifier::viewOccupiedTable(Table table) {
    const std::optional<TableSession> known = knownSession(table);
    if (!known || !isOnline())
        co_return known;
    auto reading = answerOf(m_repository.getSession(known->id));
    const std::optional<TableSession> session = co_await std::move(reading);
    if (!session)
        co_return known;
    select(*session);
    co_return session;
}

// A session that is already closed counts as done, and one that holds something is refused without
// asking the server.
QCoro::Task<bool> TablesFloorNotifier::closeEmptySession(TableSession session) {
    if (!session.isOpen())
        co_return true;
    if (!holdsNothing(session))
        co_return false;
    QPointer<TablesFloorNotifier> self(this);
    auto closing = m_repository.closeSession(newClientId(), session.version, session.id);
    ApiResult<TableSession> result = co_await std::move(closing);
    // No status change on failure: the floor's status did not allow the close either.
    const TableSession *answer = result.data();
    if (!self || !answer)
        co_return false;
    // A conflict answers with the session as it stands, still open: it was not closed.
    co_return applyClose(session, *answer);
}

// Closes a session even when it holds items, which closeEmptySession() refuses, and passes a
// reason for it.
QCoro::Task<bool> TablesFloorNotifier::cancelSession(TableSession session) {
    if (!session.isOpen())
        co_return true;
    if (!isOnline())
        co_return false;
    auto closing =
        answerOf(m_repository.closeSession(newClientId(), session.version, session.id, QStringLiteral("cancelled")));
    const std::optional<TableSession> answer = co_await std::move(closing);
    co_return answer &&applyClose(session, *answer);
}

QCoro::Task<bool> TablesFloorNotifier::transferItemsToSession(TableSession source, std::int64_t targetSessionId,
                                                              std::vector<std::int64_t> itemIds) {
    if (!isOnline() || !source.isOpen() || itemIds.empty())
        co_return false;
    QPointer<TablesFloorNotifier> self(this);
    auto moving = m_repository.transferItems(source.version, std::move(itemIds), source.id, targetSessionId);
    ApiResult<TableSessionTransferItemsResult> result = co_await std::move(moving);
    if (!self)
        co_return false;
    const TableSessionTransferItemsResult *answer = result.data();
    // The answer is of another type than answerOf() takes, so the failure is handled here in the
    // same way.
    if (!answer) {
        setStatus(TablesConnectionStatus::serverUnreachable);
        co_return false;
    }
    // The source is stored first, then the target if the answer has one, so both tables are up to
    // date before the refresh.
    upsertSession(answer->session);
    if (answer->target_session)
        upsertSession(*answer->target_session);
    // Every item moved out: the table is free, as after an order emptied at the register.
    if (answer->session.isOpen() && holdsNothing(answer->session)) {
        // The result of the closing is not used: the items have moved already, so the transfer
        // stands as done even if the emptied table could not be closed or the notifier has gone.
        auto closing = closeEmptySession(answer->session);
        co_await std::move(closing);
        if (!self)
            co_return true;
    }
    auto refreshing = refresh(true);
    co_await std::move(refreshing);
    co_return true;
}

// Success is judged by the table named in the answer. For a move from table 1 to table 2, an
// answer naming table 1 is stored and reported as not moved.
QCoro::Task<bool> TablesFloorNotifier::transferSessionToTable(TableSession session, std::int64_t targetTableId) {
    if (!isOnline() || !session.isOpen())
        co_return false;
    auto moving = answerOf(m_repository.transferTable(session.version, session.id, targetTableId));
    std::optional<TableSession> answer = co_await std::move(moving);
    if (!answer)
        co_return false;
    // A conflict (the target table was taken meanwhile) answers with the session where it still is.
    if (answer->table_id != targetTableId) {
        upsertSession(std::move(*answer));
        co_return false;
    }
    std::map<std::int64_t, TableSession> sessions = state().openSessionsByTableId;
    // The old table is freed explicitly, because an answer that is no longer open is not put under
    // any table and so would not remove the old entry.
    sessions.erase(session.table_id);
    if (answer->isOpen())
        putUnderItsTable(sessions, std::move(*answer));
    setState(state().copyWith({.openSessionsByTableId = std::move(sessions), .clearSelectedSession = true}));
    auto refreshing = refresh(true);
    co_await std::move(refreshing);
    co_return true;
}

QCoro::Task<bool> TablesFloorNotifier::markCheckPrinted(TableSession session) {
    if (!isOnline() || !session.isOpen())
        co_return false;
    auto marking = answerOf(m_repository.markCheckPrinted(session.version, session.id));
    std::optional<TableSession> answer = co_await std::move(marking);
    if (!answer)
        co_return false;
    // Read before the answer is moved into the map. The answer is stored even when the mark is
    // missing, so the floor shows the server's version, and the caller is told that it failed.
    const bool marked = answer->check_printed;
    upsertSession(std::move(*answer));
    if (!marked)
        co_return false;
    auto refreshing = refresh(true);
    co_await std::move(refreshing);
    co_return true;
}

} // namespace tallyra
