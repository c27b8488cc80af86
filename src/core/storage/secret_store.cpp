/*
 * Records how a watched job ended and hands a successful change to the late-change handler only if
 * its caller had already timed out.
 */
#include "core/storage/secret_store.h"

namespace tallyra {

void SecretStore::ended(const std::shared_ptr<State> &state, Watch &watch, bool succeeded,
                        const std::optional<Change> &change) {
    watch.ended = true;
    watch.succeeded = succeeded;
    if (!watch.abandoned)
        return;
    if (succeeded && change && state->lateChange)
        state->lateChange(*change);
}

} // namespace tallyra
