#pragma once

#include "core/services/fiscal_year_sync_service.h"
#include "models/data/fiscal_year_db.h"
#include "presentation/providers/async_value.h"
#include "presentation/providers/provider_container.h"
#include "presentation/providers/state_notifier.h"

#include <QCoroTask>
#include <QPointer>

#include <optional>
#include <vector>

namespace tallyra {

// The destination fiscal year of this register (none when no year is current), read once when made.
class CurrentFiscalYearNotifier : public StateNotifier<AsyncValue<std::optional<FiscalYearDb>>> {
    Q_OBJECT
public:
    CurrentFiscalYearNotifier();

private:
    static QCoro::Task<void> read(QPointer<CurrentFiscalYearNotifier> self);
};

// The fiscal years the server still lists, in label order, read once when made.
class FiscalYearListNotifier : public StateNotifier<AsyncValue<std::vector<FiscalYearDb>>> {
    Q_OBJECT
public:
    FiscalYearListNotifier();

private:
    static QCoro::Task<void> read(QPointer<FiscalYearListNotifier> self);
};

// Both are released with their last watcher and read afresh by the next; a screen that watches one hears of an
// invalidation by the holder's destruction and watches again.
extern const Provider<CurrentFiscalYearNotifier> currentFiscalYearProvider;
extern const Provider<FiscalYearListNotifier> fiscalYearListProvider;

// Drops both, so the screens read the years again (after a switch, an upload or a pull).
void invalidateFiscalYears(ProviderContainer &container);

// A refusal of a change of year as the cashier reads it: its key translated, with its arguments.
QString fiscalYearGuardText(const FiscalYearGuard &guard);

} // namespace tallyra
