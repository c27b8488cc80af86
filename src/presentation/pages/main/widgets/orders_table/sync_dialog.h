#pragma once

#include "models/data/pull_sync_type.h"

#include <QCoroTask>
#include <QWidget>

#include <map>
#include <optional>
#include <set>

class QAbstractButton;
class QDialog;
class QLabel;

namespace tallyra {

class CircleChoosingButton;
class LoginButton;

// The pull dialog's content: the "all" row, one row per kind of master data (all five chosen at first), the
// warning when none is chosen, "cancel_button" and "sync_pull" (enabled while one is chosen).
class SyncDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 380;

    explicit SyncDialog(QWidget *parent = nullptr);

    const std::set<PullSyncType> &selected() const { return m_selected; }
    // The row of a kind, `all` included.
    QAbstractButton *row(PullSyncType kind) const { return m_rows.at(kind); }
    bool isRowChecked(PullSyncType kind) const;
    bool isWarningShown() const;
    LoginButton *pullButton() const { return m_pull; }
    LoginButton *cancelButton() const { return m_cancel; }

    // Opens the dialog over `context`; resolves with the chosen kinds (only individual ones, at least one), or none
    // when cancelled. `opened` hears the dialog (tests).
    static QCoro::Task<std::optional<std::set<PullSyncType>>> choose(QWidget *context,
                                                                     std::function<void(QDialog *)> opened = {});

Q_SIGNALS:
    void pullChosen(std::set<PullSyncType> kinds);
    void cancelled();

private:
    void toggle(PullSyncType kind);
    void render();

    std::set<PullSyncType> m_selected;
    std::map<PullSyncType, QAbstractButton *> m_rows;
    std::map<PullSyncType, CircleChoosingButton *> m_marks;
    QLabel *m_warning;
    LoginButton *m_cancel;
    LoginButton *m_pull;
};

} // namespace tallyra
