#pragma once

#include "core/utils/json.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace tallyra {

// A kitchen ticket whose sending failed, waiting in the queue for a retry.
struct KitchenPrintJob {
    std::int64_t id = 0;
    QString printerType; // "" when the row has none
    std::optional<QString> address;
    std::optional<QString> deviceName;
    std::optional<QString> vendorId;
    std::optional<QString> productId;
    QByteArray payload; // the complete ticket as printer commands
    std::int64_t attempts = 0;

    // A payload that is not bytes reads as empty: such a job prints nothing rather than failing the queue.
    static KitchenPrintJob fromRow(const Json &row);

    bool operator==(const KitchenPrintJob &) const = default;
};

} // namespace tallyra
