/*
 * Holds the current fiscal year and the list of visible years as states that widgets can watch.
 * Each notifier starts as loading and reads the database once, from its constructor, ending in
 * data or an error. Neither reads again by itself: invalidateFiscalYears drops both, and the next
 * use creates a new notifier with a new read.
 */
#include "presentation/pages/main/widgets/orders_table/fiscal_year_providers.h"

#include "DB/fiscal_year_db_database.h"
#include "core/network/network_exceptions.h"
#include "core/storage/localization.h"
#include "core/utils/async.h"

#include <exception>

namespace tallyra {

const Provider<CurrentFiscalYearNotifier> currentFiscalYearProvider{
    "currentFiscalYearProvider", [](ProviderContainer &) { return std::make_shared<CurrentFiscalYearNotifier>(); },
    true};
const Provider<FiscalYearListNotifier> fiscalYearListProvider{
    "fiscalYearListProvider", [](ProviderContainer &) { return std::make_shared<FiscalYearListNotifier>(); }, true};

CurrentFiscalYearNotifier::CurrentFiscalYearNotifier()
    : StateNotifier(AsyncValue<std::optional<FiscalYearDb>>::loading()) {
    spawn(read(QPointer<CurrentFiscalYearNotifier>(this)), QStringLiteral("current fiscal year"));
}

// Static with a guarded pointer, since an invalidation can destroy the notifier while the read
// runs; the late result is then dropped.
QCoro::Task<void> CurrentFiscalYearNotifier::read(QPointer<CurrentFiscalYearNotifier> self) {
    using Value = AsyncValue<std::optional<FiscalYearDb>>;
    Value next = Value::loading();
    try {
        auto reading = FiscalYearDbDatabase::instance().getCurrent();
        next = Value::data(co_await std::move(reading));
    } catch (...) {
        // Any exception becomes an error state, so watchers are not left loading for ever.
        next = Value::error(std::current_exception(), thrownText(std::current_exception(), QStringLiteral("error")));
    }
    if (self)
        self->setState(std::move(next));
}

FiscalYearListNotifier::FiscalYearListNotifier()
    : StateNotifier(AsyncValue<std::vector<FiscalYearDb>>::loading()) {
    spawn(read(QPointer<FiscalYearListNotifier>(this)), QStringLiteral("fiscal year list"));
}

// Follows the same path as the current year's read; an empty list is data, not an error.
QCoro::Task<void> FiscalYearListNotifier::read(QPointer<FiscalYearListNotifier> self) {
    using Value = AsyncValue<std::vector<FiscalYearDb>>;
    Value next = Value::loading();
    try {
        auto reading = FiscalYearDbDatabase::instance().readVisible();
        next = Value::data(co_await std::move(reading));
    } catch (...) {
        next = Value::error(std::current_exception(), thrownText(std::current_exception(), QStringLiteral("error")));
    }
    if (self)
        self->setState(std::move(next));
}

void invalidateFiscalYears(ProviderContainer &container) {
    container.invalidate(currentFiscalYearProvider);
    container.invalidate(fiscalYearListProvider);
}

// Each arg() call fills the lowest-numbered marker left, so the arguments must come in marker
// order: "%1 of %2" with 3 and 7 gives "3 of 7".
QString fiscalYearGuardText(const FiscalYearGuard &guard) {
    QString text = Localization::instance().translate(guard.key);
    for (const QString &argument : guard.args)
        text = text.arg(argument);
    return text;
}

} // namespace tallyra
