#pragma once

#include "models/data/pos_template.h"

#include <QCoroTask>

#include <vector>

namespace tallyra {

// Sale presets (POS templates).
class PosTemplatesRepository {
public:
    virtual ~PosTemplatesRepository() = default;

    // The active stored presets, synced from the server first with `sync` (an empty answer deactivates them all).
    // A failed sync is logged; only a failing read of the store is thrown.
    virtual QCoro::Task<std::vector<PosTemplate>> getPosTemplates(bool sync) = 0;
};

} // namespace tallyra
