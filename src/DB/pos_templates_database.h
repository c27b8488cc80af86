#pragma once

#include "models/data/pos_template.h"

#include <QCoroTask>

#include <vector>

namespace tallyra {

// The `pos_templates` table of sale presets, replaced by disable-then-upsert on `status`.
class PosTemplatesDatabase {
public:
    static PosTemplatesDatabase &instance();

    // In one transaction: deactivates every preset, then writes each delivered preset with an id as active
    // (presets without id are skipped). An empty list leaves no active preset.
    QCoro::Task<void> syncAll(std::vector<PosTemplate> templates);
    QCoro::Task<std::vector<PosTemplate>> readAllActive();

private:
    PosTemplatesDatabase() = default;
};

} // namespace tallyra
