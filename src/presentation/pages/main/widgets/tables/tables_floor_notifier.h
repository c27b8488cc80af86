#pragma once

#include "core/network/api_result.h"
#include "core/utils/timer_source.h"
#include "models/data/hall.h"
#include "models/data/table.h"
#include "models/data/table_session.h"
#include "models/response/table_sessions_poll_result.h"
#include "presentation/providers/provider_container.h"
#include "presentation/providers/state_notifier.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tallyra {

class AppConnectivity;
class TableSessionRepository;

// What the floor knows of the server. Only `online` lets the floor change sessions.
enum class TablesConnectionStatus {
    online,            // the last poll was answered
    offline,           // the device has no network connection
    serverUnreachable, // the server did not answer or refused
    reconnecting,      // a poll is under way after any other status
};

// The restaurant floor: the local halls and tables, and the open session of each occupied table as the server
// shares it between the registers.
struct TablesFloorState {
    bool isLoading = false;
    TablesConnectionStatus connectionStatus = TablesConnectionStatus::reconnecting;
    // The server time of the last answered poll, or the local time it arrived when it carried none.
    std::optional<QString> lastSyncedAt;
    // The error of the last failed table open; cleared by an answered poll and by a poll without a connection.
    std::optional<QString> errorMessage;
    std::vector<Hall> halls;
    std::vector<Table> tables;                                  // inactive ones included
    std::map<std::int64_t, TableSession> openSessionsByTableId; // open sessions only
    std::optional<std::int64_t> selectedHallId;                 // none: every hall
    std::optional<TableSession> selectedSession;

    // The tables of the selected hall, in list order; all of them without a selected hall.
    std::vector<Table> visibleTables() const;

    // Fields left out keep their values; a clear flag empties its field even when a value is also given.
    struct Changes {
        std::optional<bool> isLoading{};
        std::optional<TablesConnectionStatus> connectionStatus{};
        std::optional<QString> lastSyncedAt{};
        std::optional<QString> errorMessage{};
        std::optional<std::vector<Hall>> halls{};
        std::optional<std::vector<Table>> tables{};
        std::optional<std::map<std::int64_t, TableSession>> openSessionsByTableId{};
        std::optional<std::int64_t> selectedHallId{};
        std::optional<TableSession> selectedSession{};
        bool clearError = false;
        bool clearSelectedHall = false;
        bool clearSelectedSession = false;
    };
    TablesFloorState copyWith(Changes changes) const;

    bool operator==(const TablesFloorState &) const = default;
};

// The floor's state holder. `start` loads the local halls and tables, polls the server in full and then every
// 10 s, incrementally from the server time of the last answered poll; polls are not held back by each other and
// are applied as they arrive. A poll left without any answer for a whole poll period (a server that takes the
// connection and never replies) shows the server as unreachable until a poll is answered. The session operations
// never throw: they answer whether the server did the change (false also when nothing could be sent), and a failed
// server call shows the server as unreachable until the next answered poll.
class TablesFloorNotifier : public StateNotifier<TablesFloorState> {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds pollPeriod{10};

    TablesFloorNotifier(TableSessionRepository &repository, const AppConnectivity &connectivity);
    ~TablesFloorNotifier() override;

    // For the floor page after its first frame; again from a new page, it reloads and replaces the poll timer.
    QCoro::Task<void> start();
    // One poll; a full one rebuilds the occupied tables from the open sessions alone.
    QCoro::Task<void> refresh(bool forceFull = false);
    void selectHall(std::optional<std::int64_t> hallId);
    void clearSelectedSession();
    void stop();

    // The session the sale screen opens the table with: the table's session read again, or a new one for a free
    // table. Without the server (not online) the known session, or none.
    QCoro::Task<std::optional<TableSession>> ensureSessionForPos(Table table);
    // A fresh copy of an occupied table's session (the known one when it cannot be read); none for a free table.
    QCoro::Task<std::optional<TableSession>> viewOccupiedTable(Table table);
    // Closes a session that holds nothing, whatever the floor's status (the repository checks the network).
    QCoro::Task<bool> closeEmptySession(TableSession session);
    QCoro::Task<bool> cancelSession(TableSession session);
    // A source left with nothing is closed, as an emptied order is.
    QCoro::Task<bool> transferItemsToSession(TableSession source, std::int64_t targetSessionId,
                                             std::vector<std::int64_t> itemIds);
    // True only when the server moved the session to the target table.
    QCoro::Task<bool> transferSessionToTable(TableSession session, std::int64_t targetTableId);
    // True only when the server marked the check printed.
    QCoro::Task<bool> markCheckPrinted(TableSession session);

    // The `since` of the next incremental poll: the server time of the last answered poll that carried one.
    const std::optional<QString> &lastServerTime() const { return m_lastServerTime; }

private:
    bool isOnline() const { return state().connectionStatus == TablesConnectionStatus::online; }
    QCoro::Task<void> loadLocalMaster();
    void applyPoll(const TableSessionsPollResult &answer, bool full);
    // Puts an open session under its table, or frees every table of one with any other status.
    void upsertSession(TableSession session);
    // Upserts the session and makes it the selected one.
    void select(TableSession session);
    // The session a call answers; none when it failed (the server then counts as unreachable) or the floor went.
    QCoro::Task<std::optional<TableSession>> answerOf(QCoro::Task<ApiResult<TableSession>> call);
    // After a close of `passed`: true when the server closed it; a session it keeps open stays on the floor.
    bool applyClose(const TableSession &passed, const TableSession &answer);
    // The session of a table the floor knows as occupied.
    std::optional<TableSession> knownSession(const Table &table) const;
    void setStatus(TablesConnectionStatus status);
    // Watches the polls on their way: one still unanswered a poll period after it went shows the server as
    // unreachable.
    void pollSent();
    void pollAnswered();
    void watchPolls();
    void pollOverdue();

    TableSessionRepository &m_repository;
    const AppConnectivity &m_connectivity;
    std::unique_ptr<TimerSource::Timer> m_pollTimer;
    std::unique_ptr<TimerSource::Timer> m_pollWatch;
    int m_pollsOnTheirWay = 0;
    // A poll went unanswered for a poll period, and none was answered since.
    bool m_pollOverdue = false;
    std::optional<QString> m_lastServerTime;
};

// Released with the last floor page that watches it; a read by the sale screen (to close an empty session)
// makes one that neither loads nor polls.
extern const Provider<TablesFloorNotifier> tablesFloorProvider;

} // namespace tallyra
