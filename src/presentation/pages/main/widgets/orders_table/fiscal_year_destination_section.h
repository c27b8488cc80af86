#pragma once

#include "models/data/fiscal_year_db.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QPushButton;

namespace tallyra {

class CurrentFiscalYearNotifier;
class ProviderContainer;

// The invoices page's line naming the fiscal year uploads go to, with its "edit_button": the cashier chooses
// another year, refused while the current one still has documents waiting and for closed years. Shows nothing
// before the current year is first read and when it cannot be read; while it is read again the last answer stays.
class FiscalYearDestinationSection : public QWidget {
    Q_OBJECT
public:
    explicit FiscalYearDestinationSection(ProviderContainer &container, QWidget *parent = nullptr);

    QString labelText() const;
    QPushButton *editButton() const { return m_edit; }

    // The selection dialog: one row per year, closed years disabled; resolves with the tapped year, or none when
    // cancelled. `opened` hears the dialog (tests).
    static QCoro::Task<std::optional<FiscalYearDb>> selectYear(QWidget *context, std::vector<FiscalYearDb> years,
                                                               std::optional<FiscalYearDb> current);

Q_SIGNALS:
    void dialogOpened(QWidget *dialog);

private:
    void watchCurrent();
    void render();
    static QCoro::Task<void> onEdit(QPointer<FiscalYearDestinationSection> self);

    ProviderContainer &m_container;
    QPointer<CurrentFiscalYearNotifier> m_current;
    QLabel *m_label;
    QPushButton *m_edit;
    // The last answer named a year (or none current): the box shows it, also while the year is read again.
    bool m_answered = false;
};

} // namespace tallyra
