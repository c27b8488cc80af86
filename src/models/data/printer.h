#pragma once

#include "core/utils/json.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tallyra {

// A receipt or kitchen printer of this register; device-local, never sent to the server.
struct Printer {
    std::optional<std::int64_t> id; // null before the printer is stored
    std::optional<QString> deviceName;
    std::optional<QString> address;
    std::optional<QString> vendorId;
    std::optional<QString> productId;
    std::optional<QString> printerType; // "usb", "bluetooth" or "network"; anything else prints as network
    std::optional<std::int64_t> status; // 1 active
    std::optional<std::int64_t> isDefault;

    static Printer fromJson(const Json &row);
    Json toJson() const;
    // Without "_id", so that an update can never move a row.
    Json toJsonUpdate() const;
    Printer copyWith(std::int64_t newId) const;

    bool operator==(const Printer &) const = default;
};

struct PrinterFields {
    static constexpr std::array<std::string_view, 8> values{"_id",       "deviceName",  "address", "vendorId",
                                                            "productId", "printerType", "status",  "isDefault"};
};

} // namespace tallyra
