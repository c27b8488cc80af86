/*
 * Drives the tables floor notifier through its loading, polling and session operations, and checks
 * both the state it publishes and the requests the local server received. Halls and tables come
 * from the local database, while open sessions come from the server. A second repository plays
 * another register, so the server can change without the floor knowing until it polls or asks.
 * Time moves only when a test advances the manual timers; network answers still need the event
 * loop, which the tests run through runTask() or processEventsUntil(). Failure rules replace or
 * edit single answers.
 */
#include "presentation/pages/main/widgets/tables/tables_floor_notifier.h"

#include "DB/halls_database.h"
#include "DB/tables_database.h"
#include "presentation/providers/service_providers.h"
#include "repository/impl/server_repository_test.h"
#include "repository/impl/table_session_repository_impl.h"

#include "support/manual_clock.h"
#include "support/manual_timer_source.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <QUuid>

#include <algorithm>
#include <memory>
#include <vector>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;
using localserver::FailureRule;
using Status = TablesConnectionStatus;
using ServerJson = localserver::Json;

namespace {

QString newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

Hall hall(std::int64_t id) {
    Hall row;
    row.id = id;
    row.name = QStringLiteral("صالة %1").arg(id);
    return row;
}

Table table(std::int64_t id, std::int64_t hallId) {
    Table row;
    row.id = id;
    row.name = QStringLiteral("T%1").arg(id);
    row.hallId = hallId;
    return row;
}

// Keeps the order of the tables, so comparisons check the sorting too. A row without an id shows
// up as 0.
std::vector<std::int64_t> idsOf(const std::vector<Table> &tables) {
    std::vector<std::int64_t> ids;
    for (const Table &row : tables)
        ids.push_back(row.id.value_or(0));
    return ids;
}

// The floor against the local server, its poll timer on the test clock, with two halls: tables 1 to 3 in hall 1,
// 4 in hall 2, and hall 3 empty.
class TablesFloorNotifierTest : public LocalServerTest {
protected:
    // The local rows are written and the overrides registered before a test first calls floor(),
    // so the notifier finds both when it is made and started.
    void SetUp() override {
        LocalServerTest::SetUp();
        const auto halls = runTask(HallsDatabase::instance().replaceAll({hall(1), hall(2), hall(3)}));
        ASSERT_TRUE(halls.ok()) << halls.error.value_or("timed out");
        const auto tables =
            runTask(TablesDatabase::instance().replaceAll({table(1, 1), table(2, 1), table(3, 1), table(4, 2)}));
        ASSERT_TRUE(tables.ok()) << tables.error.value_or("timed out");
        container.overrideWithValue(tableSessionRepositoryProvider, repository);
        container.overrideWithValue(connectivityProvider, connectivity);
    }

    TablesFloorNotifier &floor() { return container.read(tablesFloorProvider); }
    // Refers to the floor's own state, which later operations change. Tests copy a session or
    // cursor out before a step they want to compare it across.
    const TablesFloorState &state() { return floor().state(); }
    // ok() here means that the task ran to its end, not that the poll was answered: a start whose
    // poll gets a 500 still passes, and the failure shows in connectionStatus.
    void start() { ASSERT_TRUE(runTask(floor().start()).ok()); }
    void refresh(bool full = false) { ASSERT_TRUE(runTask(floor().refresh(full)).ok()); }
    // Returns the operation's own answer. A task that did not finish also gives false, but the
    // EXPECT has reported it by then, so EXPECT_FALSE(run(...)) cannot hide it.
    bool run(QCoro::Task<bool> task) {
        auto outcome = runTask(std::move(task));
        EXPECT_TRUE(outcome.ok()) << outcome.error.value_or("timed out");
        return outcome.value.value_or(false);
    }
    // Opened on the server by another register.
    TableSession openOnServer(std::int64_t tableId, std::vector<TableSessionItem> items = {}) {
        // The items are sent with the version the open returned, and the session handed back is
        // the one after the addition, with its newer version. The floor hears of neither until it
        // next asks the server.
        TableSession session = *resultOf(otherRegister.openTable(newId(), tableId)).data();
        if (!items.empty())
            session = *resultOf(otherRegister.addItems(session.version, items, session.id)).data();
        return session;
    }
    static TableSessionItem item() {
        TableSessionItem line;
        // A new uuid per call, so {item(), item()} makes two separate lines of product 7 rather
        // than one line sent twice.
        line.client_item_uuid = newId();
        line.product_id = 7;
        line.quantity = 1;
        line.unit_price = 5;
        return line;
    }
    // Tests compare this with ascending lists, so they rely on the map being walked in the order
    // of its table ids.
    std::vector<std::int64_t> occupied() {
        std::vector<std::int64_t> tables;
        for (const auto &[tableId, session] : state().openSessionsByTableId)
            tables.push_back(tableId);
        return tables;
    }
    // Opening a table posts to the same path as the poll, so the method tells them apart.
    std::vector<localserver::ReceivedRequest> polls() const {
        std::vector<localserver::ReceivedRequest> found;
        for (const auto &request : requestsTo("/api/table-sessions"))
            if (request.method == "GET")
                found.push_back(request);
        return found;
    }
    // Every status the floor published while `work` ran.
    std::vector<Status> statusesDuring(const std::function<void()> &work) {
        // An entry is added per change signal, whichever field changed, so a status can appear
        // twice in a row. The receiver is declared after the list and so is destroyed first, which
        // ends the connection before the list can go.
        std::vector<Status> seen;
        QObject receiver;
        QObject::connect(&floor(), &NotifierBase::changed, &receiver,
                         [this, &seen] { seen.push_back(state().connectionStatus); });
        work();
        return seen;
    }

    // The order matters: the timer source is built on the clock, and the container comes last so
    // that it is destroyed first, taking the floor and its poll timer with it while the
    // repository, timers and clock still exist.
    ManualClock clock;
    ManualTimerSource timers{clock};
    ScopedTimerSource timersInUse{timers};
    ScopedClock clockInUse{clock};
    TableSessionRepositoryImpl repository{http, connectivity, deviceIdSource()};
    // Shares the HTTP service and connectivity with the floor's repository; the device id is what
    // sets it apart.
    TableSessionRepositoryImpl otherRegister{http, connectivity, [] { return QStringLiteral("dev-2"); }};
    ProviderContainer container;
};

} // namespace

TEST_F(TablesFloorNotifierTest, startLoadsTheFloorPollsInFullAndThenEveryTenSecondsFromTheCursor) {
    // Opened before the start, so the first, full poll has to bring it. Until then the floor has
    // the status it was made with.
    const TableSession open = openOnServer(2);
    EXPECT_EQ(state().connectionStatus, Status::reconnecting);
    start();
    EXPECT_EQ(state().halls.size(), 3u);
    EXPECT_EQ(idsOf(state().tables), (std::vector<std::int64_t>{1, 2, 3, 4}));
    EXPECT_EQ(state().connectionStatus, Status::online);
    EXPECT_EQ(occupied(), std::vector<std::int64_t>{2});
    ASSERT_EQ(polls().size(), 1u);
    EXPECT_FALSE(polls()[0].queryValue("since")) << "the first poll is a full one";
    EXPECT_EQ(state().lastSyncedAt, floor().lastServerTime());
    EXPECT_EQ(timers.activeTimers(), 1);

    // Copied before the tick, because the next answer replaces the floor's cursor.
    const std::optional<QString> cursor = floor().lastServerTime();
    ASSERT_TRUE(cursor);
    openOnServer(4);
    // Advancing the clock fires the timer, but the request it starts is answered later on the
    // event loop, hence the wait for table 4 to appear.
    timers.advance(TablesFloorNotifier::pollPeriod);
    ASSERT_TRUE(processEventsUntil([this] { return occupied().size() == 2; }));
    ASSERT_EQ(polls().size(), 2u);
    EXPECT_EQ(polls()[1].queryValue("since"), cursor->toStdString());
    EXPECT_NE(floor().lastServerTime(), cursor) << "the cursor moves with each answer";
    // The second poll asked only for what changed after the cursor, so table 2 has to be merged
    // from the earlier state. Replacing the map with this answer would have lost it.
    EXPECT_EQ(state().openSessionsByTableId.at(2), open) << "kept from the full poll";

    start(); // a new floor page
    EXPECT_EQ(timers.activeTimers(), 1) << "never two poll timers";
    // Starting again drops the cursor for this poll, so a new page begins from the server's whole
    // list instead of adding to an old one.
    EXPECT_FALSE(polls().back().queryValue("since"));

    floor().selectHall(1);
    EXPECT_EQ(idsOf(state().visibleTables()), (std::vector<std::int64_t>{1, 2, 3}));
    // Hall 3 exists but has no tables: the result is an empty list and not a fall back to all
    // tables, which is what no selection gives.
    floor().selectHall(3);
    EXPECT_TRUE(state().visibleTables().empty());
    floor().selectHall(std::nullopt);
    EXPECT_EQ(state().visibleTables().size(), 4u);
}

TEST_F(TablesFloorNotifierTest, theStatusFollowsTheConnectionAndThePollsAndTheCursorSurvivesFailures) {
    // A failed first poll leaves no cursor: the next poll is a full one.
    server.failWith(FailureRule::answering("/api/table-sessions", 500, std::nullopt, 1));
    // The final 1 of the rule spends it on this one request, so the refresh further down reaches
    // the server's normal answer.
    start();
    EXPECT_EQ(state().connectionStatus, Status::serverUnreachable);
    EXPECT_FALSE(floor().lastServerTime());
    // Coming from serverUnreachable, the floor publishes reconnecting before it asks and online
    // once it is answered.
    EXPECT_EQ(statusesDuring([this] { refresh(); }), (std::vector<Status>{Status::reconnecting, Status::online}));
    EXPECT_FALSE(polls().back().queryValue("since"));

    const std::vector<Status> whileOnline = statusesDuring([this] { refresh(); });
    EXPECT_EQ(std::count(whileOnline.begin(), whileOnline.end(), Status::reconnecting), 0)
        << "no reconnecting while online";
    const std::optional<QString> cursor = floor().lastServerTime();
    ASSERT_TRUE(cursor);

    server.failWith(FailureRule::answering("/api/table-sessions", 500, std::nullopt, 1));
    refresh();
    EXPECT_EQ(state().connectionStatus, Status::serverUnreachable);
    EXPECT_EQ(floor().lastServerTime(), cursor) << "a failure keeps the cursor";

    online = false;
    // Taken just before the refresh, to show that an offline floor reports its status without
    // sending anything.
    const std::size_t sent = server.requestCount();
    refresh();
    EXPECT_EQ(state().connectionStatus, Status::offline);
    EXPECT_EQ(server.requestCount(), sent);
    online = true;
    refresh();
    EXPECT_EQ(state().connectionStatus, Status::online);
    // The cursor is still the one from before the 500 and the offline refresh, so this poll covers
    // the whole gap and changes made during it are not missed.
    EXPECT_EQ(polls().back().queryValue("since"), cursor->toStdString());

    // An answer without a server time keeps the cursor; the local time of its arrival is shown.
    server.failWith(FailureRule::editing(
        "/api/table-sessions", [](ServerJson &answer) { answer["data"].erase("server_time"); }, 1));
    const std::optional<QString> before = floor().lastServerTime();
    refresh();
    EXPECT_EQ(floor().lastServerTime(), before);
    // The time comes from the manual clock, which this test does not advance, so the exact text
    // can be compared.
    EXPECT_EQ(state().lastSyncedAt, QStringLiteral("2025-01-01T12:00:00.000"));
}

TEST_F(TablesFloorNotifierTest, anIncrementalAnswerPutsFirstThenFreesTheHintedTablesAndAFullOneHoldsTheOpenOnly) {
    const TableSession one = openOnServer(1);
    const TableSession three = openOnServer(3);
    start();
    ASSERT_EQ(occupied(), (std::vector<std::int64_t>{1, 3}));

    // Table 1: open in the answer and hinted closed; table 3: its session listed closed, without a hint.
    server.failWith(FailureRule::editing(
        "/api/table-sessions",
        [&](ServerJson &answer) {
            // Only the answer is rewritten. In the server's store both sessions stay open, which
            // is why the full poll at the end finds them again.
            ServerJson stillOpen = one.toJson();
            ServerJson closed = three.toJson();
            closed["status"] = "closed";
            answer["data"]["sessions"] = ServerJson::array({stillOpen, closed});
            answer["data"]["closed_since"] = ServerJson::array({ServerJson{{"table_id", 1}}});
        },
        1));
    // From {1, 3}, the listed sessions are applied first: 1 is put again and 3 leaves because it
    // is closed. The hint then frees 1, leaving nothing. The other way round, table 1 would be put
    // back after its hint.
    refresh();
    EXPECT_TRUE(occupied().empty()) << "the hint wins, and a session no longer open leaves its table";

    // The rule is used up and the request has no cursor, so the answer replaces what the floor
    // held.
    refresh(true);
    EXPECT_EQ(occupied(), (std::vector<std::int64_t>{1, 3})) << "a full answer is the server's open sessions";
}

TEST_F(TablesFloorNotifierTest, sessionOperationsNeedTheServerAndReportOnlyWhatItDid) {
    const TableSession busy = openOnServer(1, {item(), item()});
    const TableSession other = openOnServer(2);
    start();

    // A table taken meanwhile: the server keeps the session where it is.
    EXPECT_FALSE(run(floor().transferSessionToTable(busy, 2)));
    // A refused move is an answer from the server, not a lost connection, so the session stays at
    // table 1 and the status stays online.
    EXPECT_EQ(state().openSessionsByTableId.at(1).table_id, 1);
    EXPECT_EQ(state().connectionStatus, Status::online);
    // The same copy can be used again because the refusal left the session's version as it was.
    // The floor moves the entry from table 1 to table 3 on this answer, without a poll.
    EXPECT_TRUE(run(floor().transferSessionToTable(busy, 3)));
    EXPECT_EQ(occupied(), (std::vector<std::int64_t>{2, 3}));

    // A stale version: the check was not marked.
    EXPECT_FALSE(run(floor().markCheckPrinted(busy)));
    // `busy` still has the version from before the move. The floor's copy has the current one, so
    // it is read again here and the second attempt succeeds.
    const TableSession moved = state().openSessionsByTableId.at(3);
    EXPECT_FALSE(moved.check_printed);
    EXPECT_FALSE(moved.versionConflict) << "the floor keeps sessions, not how an answer came";
    EXPECT_TRUE(run(floor().markCheckPrinted(moved)));
    EXPECT_TRUE(state().openSessionsByTableId.at(3).check_printed);

    const TableSession printed = state().openSessionsByTableId.at(3);
    const auto itemId = *printed.items.at(0).id;
    // An empty selection is refused. With one id, the two lines are divided: one goes to the
    // session at table 2, which had none, and one stays at table 3.
    EXPECT_FALSE(run(floor().transferItemsToSession(printed, other.id, {})));
    EXPECT_TRUE(run(floor().transferItemsToSession(printed, other.id, {itemId})));
    EXPECT_EQ(state().openSessionsByTableId.at(2).items_count, 1);

    // Cancelled with a new close id each time; a session the server keeps open is not cancelled.
    ASSERT_TRUE(state().openSessionsByTableId.contains(3)) << "the item left behind keeps the order open";
    // Read again after the transfer, which changed this session too.
    const TableSession emptied = state().openSessionsByTableId.at(3);
    server.failWith(FailureRule::answering("/api/table-sessions/" + std::to_string(emptied.id) + "/close", 409,
                                           ServerJson{{"data", emptied.toJson()}}, 1));
    // The 409 carries the session still open, so the floor reports false and keeps table 3. The
    // rule covers one request, and the same call then succeeds.
    EXPECT_FALSE(run(floor().cancelSession(emptied)));
    EXPECT_EQ(occupied(), (std::vector<std::int64_t>{2, 3}));
    EXPECT_TRUE(run(floor().cancelSession(emptied)));
    EXPECT_EQ(occupied(), std::vector<std::int64_t>{2});
    const auto closes = requestsTo("/api/table-sessions/" + std::to_string(emptied.id) + "/close");
    // The server's record includes the close that the rule answered, so both attempts can be
    // compared.
    ASSERT_EQ(closes.size(), 2u);
    const tallyra::Json first = parseJson(closes[0].body);
    EXPECT_EQ(first.at("invoice_ref"), "cancelled");
    EXPECT_NE(first.at("client_close_uuid"), parseJson(closes[1].body).at("client_close_uuid"));
    EXPECT_EQ(QUuid(QString::fromStdString(first.at("client_close_uuid").get<std::string>())).version(), QUuid::Random);
    TableSession gone = emptied;
    gone.status = QStringLiteral("closed");
    // Cleared so that the count of 0 below speaks for this call alone.
    server.clearRequests();
    EXPECT_TRUE(run(floor().cancelSession(gone))) << "no longer open: nothing to do";
    EXPECT_EQ(server.requestCount(), 0u);

    // Without the server only what is known is answered, and nothing is sent.
    online = false;
    refresh();
    const std::size_t sent = server.requestCount();
    EXPECT_FALSE(run(floor().cancelSession(state().openSessionsByTableId.at(2))));
    EXPECT_FALSE(run(floor().markCheckPrinted(state().openSessionsByTableId.at(2))));
    // There are two levels to check: the outcome says whether the task ended, and the optional
    // inside it whether there is a session. Offline, table 2 comes from the floor's own map, while
    // free table 1 gives an empty optional and no error.
    auto known = runTask(floor().ensureSessionForPos(table(2, 1)));
    ASSERT_TRUE(known.ok() && *known.value);
    EXPECT_EQ((*known.value)->table_id, 2);
    auto none = runTask(floor().ensureSessionForPos(table(1, 1)));
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(*none.value) << "a free table is not opened offline";
    EXPECT_EQ(server.requestCount(), sent);
}

TEST_F(TablesFloorNotifierTest, anEmptySessionIsClosedWhateverTheFloorsStatusButOnlyWhenItHoldsNothing) {
    const TableSession full = openOnServer(1, {item()});
    const TableSession empty = openOnServer(2);
    start();
    server.failWith(FailureRule::answering("/api/table-sessions", 500, std::nullopt, 1));
    // Puts the floor in serverUnreachable with one failed poll. The rule is then spent, so the
    // closes below do reach the server, whatever the floor's status says.
    refresh();
    ASSERT_EQ(state().connectionStatus, Status::serverUnreachable);

    server.clearRequests();
    // Refused for the item it holds before anything is sent, which the count of 0 closes for this
    // session confirms.
    EXPECT_FALSE(run(floor().closeEmptySession(full)));
    TableSession stale = empty;
    // An outdated version on an otherwise empty session: the request goes out and the server
    // refuses it. With the accepted close after it, that makes the two requests counted below.
    stale.version = 0;
    EXPECT_FALSE(run(floor().closeEmptySession(stale))) << "refused for its version: still open";
    EXPECT_TRUE(run(floor().closeEmptySession(empty)));
    EXPECT_EQ(occupied(), std::vector<std::int64_t>{1});
    EXPECT_EQ(requestsTo("/api/table-sessions/" + std::to_string(empty.id) + "/close").size(), 2u);
    EXPECT_EQ(requestsTo("/api/table-sessions/" + std::to_string(full.id) + "/close").size(), 0u);
    // Index 1 is the second session opened, the empty one.
    EXPECT_EQ(server.store().at("table_sessions").at(1).at("status"), "closed");
}

TEST_F(TablesFloorNotifierTest, openingATableForTheSaleScreenOpensAFreeOneAndReadsAnOccupiedOne) {
    openOnServer(1, {item()});
    start();
    auto opened = runTask(floor().ensureSessionForPos(table(4, 2)));
    ASSERT_TRUE(opened.ok() && *opened.value);
    EXPECT_EQ((*opened.value)->table_id, 4);
    EXPECT_EQ(state().selectedSession, **opened.value);
    // Table 4 is in the map from the answer to the open, as no poll has run since the start.
    EXPECT_EQ(occupied(), (std::vector<std::int64_t>{1, 4}));
    // Read before the other register opens table 2, because that request goes to the same path and
    // would then be the last one.
    const auto openBody = parseJson(requestsTo("/api/table-sessions").back().body);
    EXPECT_EQ(QUuid(QString::fromStdString(openBody.at("client_open_uuid").get<std::string>())).version(),
              QUuid::Random);

    // Opened by another register since the last poll: the server's conflict answer is that table's session.
    const TableSession taken = openOnServer(2);
    // The floor still takes table 2 for free, so it tries to open it. The matching id shows that
    // it joined the existing session instead of making another.
    auto joined = runTask(floor().ensureSessionForPos(table(2, 1)));
    ASSERT_TRUE(joined.ok() && *joined.value);
    EXPECT_EQ((*joined.value)->id, taken.id);
    EXPECT_FALSE((*joined.value)->versionConflict) << "the session, not how the answer came";
    EXPECT_EQ(occupied(), (std::vector<std::int64_t>{1, 2, 4}));

    auto read = runTask(floor().viewOccupiedTable(table(1, 1)));
    ASSERT_TRUE(read.ok() && *read.value);
    EXPECT_EQ((*read.value)->items.size(), 1u);
    auto vacant = runTask(floor().viewOccupiedTable(table(3, 1)));
    EXPECT_FALSE(*vacant.value);

    server.failWith(FailureRule::answering("/api/table-sessions", 500, std::nullopt, 1));
    // Opening shares its path with the poll, so the rule hits this open. The task still ends
    // normally, with an empty session, and the failure is told through the status and
    // errorMessage.
    auto failed = runTask(floor().ensureSessionForPos(table(3, 1)));
    ASSERT_TRUE(failed.ok());
    EXPECT_FALSE(*failed.value);
    EXPECT_EQ(state().connectionStatus, Status::serverUnreachable);
    EXPECT_TRUE(state().errorMessage);
    refresh();
    EXPECT_FALSE(state().errorMessage) << "an answered poll clears the error";
}

TEST_F(TablesFloorNotifierTest, theFloorGoesWithItsLastPageAndItsTimerWithIt) {
    auto page = std::make_unique<QObject>();
    // Watched on behalf of `page`, which decides how long the floor lives. The reference must not
    // be used once the page is gone.
    TablesFloorNotifier &watched = container.watch(tablesFloorProvider, page.get());
    ASSERT_TRUE(runTask(watched.start()).ok());
    EXPECT_EQ(timers.activeTimers(), 1);
    page.reset();
    // The floor is not necessarily gone as soon as the page is, so the events are run until its
    // timer has stopped.
    ASSERT_TRUE(processEventsUntil([this] { return timers.activeTimers() == 0; }));
    EXPECT_EQ(container.existing(tablesFloorProvider), nullptr);
    const std::size_t sent = server.requestCount();
    // Three periods, enough for several ticks had a timer been left.
    timers.advance(TablesFloorNotifier::pollPeriod * 3);
    // A poll started by the ticks would have gone out before this one came back.
    ASSERT_TRUE(runTask(repository.poll(std::nullopt)).ok());
    // The one extra request is the poll made by the test itself.
    EXPECT_EQ(server.requestCount(), sent + 1);
}

TEST(TablesFloorState, copyWithKeepsWhatIsLeftOutAndAClearFlagWinsOverAGivenValue) {
    TablesFloorState state;
    state.errorMessage = QStringLiteral("old");
    state.selectedHallId = 2;
    // A default session is still a value, so the optional counts as set and the copy can be
    // checked for keeping it.
    state.selectedSession = TableSession{};
    state.tables = {table(1, 2)};

    const TablesFloorState kept = state.copyWith({.connectionStatus = Status::online});
    EXPECT_EQ(kept.connectionStatus, Status::online);
    EXPECT_EQ(kept.errorMessage, QStringLiteral("old"));
    EXPECT_EQ(kept.selectedHallId, 2);
    EXPECT_TRUE(kept.selectedSession);
    EXPECT_EQ(idsOf(kept.tables), std::vector<std::int64_t>{1});

    // A field left out means keep, so an empty value cannot be used to clear one; the flags do
    // that. Hall 3 and the text "new" are given together with their flags, and both come out
    // empty.
    const TablesFloorState cleared = state.copyWith({.errorMessage = QStringLiteral("new"),
                                                     .selectedHallId = 3,
                                                     .clearError = true,
                                                     .clearSelectedHall = true,
                                                     .clearSelectedSession = true});
    EXPECT_FALSE(cleared.errorMessage);
    EXPECT_FALSE(cleared.selectedHallId);
    EXPECT_FALSE(cleared.selectedSession);
}
