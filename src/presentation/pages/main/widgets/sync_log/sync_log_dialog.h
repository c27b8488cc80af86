#pragma once

#include "models/data/sync_log.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

namespace tallyra {

class CircularProgress;
class LoginButton;

// The sync log: the newest logged upload outcomes (status chip, kind and number, message, time, and when opened
// the endpoint and both bodies to copy), a refresh, a clear without asking (the rows of table orders left unpaid
// stay, and it says so), and the repair of invoice numbers
// the server already holds, behind the repair password. A failed read or repair ends its busy state; a failed
// repair says "invoice_repair_failed"; a failed read or clear says so and keeps the rows shown.
class SyncLogDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int maxWidth = 720;
    static constexpr int maxHeight = 620;

    explicit SyncLogDialog(QWidget *parent = nullptr);

    bool isLoading() const { return m_loading; }
    bool isRepairing() const { return m_repairing; }
    bool isRepairStarted() const { return m_repairStarted; }
    const std::vector<SyncLog> &rows() const { return m_rows; }
    LoginButton *refreshButton() const { return m_refresh; }
    LoginButton *clearButton() const { return m_clear; }
    LoginButton *repairButton() const { return m_repair; }
    // The tiles shown, newest first.
    std::vector<QWidget *> tiles() const;

    // What the tiles write.
    static QString statusLabel(const QString &status);
    static QColor statusColor(const QString &status);
    static QString typeLabel(const QString &syncType);
    // Local time, "yyyy-MM-dd HH:mm:ss" in Western digits; "-" when empty; the stored text when unreadable.
    static QString timeText(const std::optional<QString> &createdAt);

    // Reads the rows again (also after clearing and after a repair).
    void load();

Q_SIGNALS:
    void closeRequested();
    // A dialog of the repair opened (tests).
    void dialogOpened(QWidget *dialog);

private:
    void render();
    void renderButtons();
    QWidget *buildTile(const SyncLog &row);
    static QCoro::Task<void> read(QPointer<SyncLogDialog> self, unsigned generation);
    static QCoro::Task<void> clear(QPointer<SyncLogDialog> self);
    static QCoro::Task<void> runRepair(QPointer<SyncLogDialog> self);
    static QCoro::Task<std::optional<QString>> askPassword(QPointer<SyncLogDialog> self);

    std::vector<SyncLog> m_rows;
    bool m_loading = true;
    // The last read failed with no rows read before it.
    bool m_readFailed = false;
    bool m_repairing = false;
    // A repair is under way, its password prompt and questions included.
    bool m_repairStarted = false;
    unsigned m_generation = 0;
    LoginButton *m_refresh;
    LoginButton *m_clear;
    LoginButton *m_repair;
    CircularProgress *m_repairSpinner;
    QStackedLayout *m_stack;
    QLabel *m_empty;
    QWidget *m_list;
    QVBoxLayout *m_listColumn;
};

// Opens the sync log over `context` as a modal dialog; gives the open dialog.
QWidget *showSyncLogDialog(QWidget *context);

} // namespace tallyra
