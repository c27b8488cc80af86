#pragma once

#include "core/utils/json.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace tallyra {

// A sale preset: price list, customer, payment method and invoice type in one step.
struct PosTemplate {
    std::optional<std::int64_t> id;
    std::optional<QString> name;
    std::optional<QString> nameEn;
    std::optional<std::int64_t> priceGroupId;
    std::optional<std::int64_t> customerId;
    std::optional<std::int64_t> paymentMethodId;
    std::optional<std::int64_t> invoiceTypeId;
    std::optional<std::int64_t> status; // 1 when the last pull delivered it

    static PosTemplate fromJson(const Json &map);
    Json toJson() const;
    // The ids are read from numbers or whole-number texts; only the two names are strict.
    static PosTemplate fromJsonAPI(const Json &map);

    // The name for "ar" (else the English one) as it is, untrimmed; the other language when it is empty.
    QString localizedName(const QString &languageCode) const;

    bool operator==(const PosTemplate &) const = default;
};

} // namespace tallyra
