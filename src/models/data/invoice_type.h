#pragma once

#include "core/utils/json.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace tallyra {

// The type of service of a sale.
struct InvoiceType {
    std::optional<std::int64_t> id;
    std::optional<QString> name;
    std::optional<QString> en_name;
    std::optional<std::int64_t> active;

    static InvoiceType fromJson(const Json &map);
    Json toJson() const;
    // An element of "typesOfService"; a type without "is_active" is active.
    static InvoiceType fromJsonApi(const Json &map);

    // The trimmed name for "ar" (else the English one), falling back to the other language.
    QString localizedName(const QString &languageCode) const;

    bool operator==(const InvoiceType &) const = default;
};

} // namespace tallyra
