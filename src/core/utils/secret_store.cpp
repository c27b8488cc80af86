/*
 * Makes requests fail at once while an earlier, abandoned one is still unanswered: abandon records
 * the stall, throwIfStalled refuses new requests until failFastPeriod has passed, and ended lifts
 * the stall when the late answer comes.
 */
#include "core/utils/secret_store.h"

#include "core/utils/clock.h"

namespace tallyra {

void SecretStore::throwIfStalled(const State &state, const QString &what) {
    if (!state.stalled || Clock::current().monotonic() - state.stalledSince >= failFastPeriod)
        return;
    throw SecretStoreError(state.stalledError + "; " + what.toStdString() +
                           " was not tried while that request is still waiting");
}

void SecretStore::abandon(State &state, const std::string &error) {
    state.stalled = true;
    state.stalledSince = Clock::current().monotonic();
    state.stalledError = error;
}

void SecretStore::ended(const std::shared_ptr<State> &state, Watch &watch, bool succeeded,
                        const std::optional<Change> &change) {
    watch.ended = true;
    watch.succeeded = succeeded;
    if (!watch.abandoned)
        return;
    // The store answers again, whatever the answer was.
    state->stalled = false;
    // The caller was already told this request failed, so a change that succeeded after all is
    // reported separately.
    if (succeeded && change && state->lateChange)
        state->lateChange(*change);
}

} // namespace tallyra
