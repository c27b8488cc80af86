#pragma once

#include "core/utils/json.h"
#include "models/data/customer.h"
#include "models/data/payment_method.h"
#include "models/data/user_data.h"
#include "models/data/visa_type.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tallyra {

// A payment receipt (voucher): money taken from a customer, with no lines and no invoice. Unlike the other
// documents it carries the text of its last upload error.
struct Receipt {
    std::optional<std::int64_t> id;
    std::optional<QString> receiptId; // the document number, beginning "RCP-"
    std::optional<std::int64_t> userId;
    std::optional<std::int64_t> customerId;
    std::optional<double> amount;
    std::optional<std::int64_t> paymentMethodId; // 1 cash, 2 card, 3 credit
    std::optional<QString> date;                 // "yyyy-MM-dd"
    std::optional<QString> note;
    std::optional<std::int64_t> visa_id;
    std::optional<std::int64_t> isSynced;
    std::optional<QString> syncError;
    std::optional<Customer> customer;
    std::optional<UserData> user;
    std::optional<PaymentMethod> paymentMethod;
    std::optional<VisaType> visaType;

    // An edit of the voucher. A note or card type that is not given stays as it was, unless its clear flag is
    // set: a card payment changed to cash must be able to drop its card type, and a note must be removable.
    struct Edit {
        std::optional<std::int64_t> customerId;
        std::optional<double> amount;
        std::optional<std::int64_t> paymentMethodId;
        std::optional<QString> date;
        std::optional<QString> note{};
        std::optional<std::int64_t> visa_id{};
        bool clearNote = false;
        bool clearVisa = false;
    };

    static Receipt fromJson(const Json &map);
    // The 9 columns of a new `receipts` row.
    Json toJsonInsert() const;
    // One element of "payments_list" in the "/api/sell-payment" request; every key is always there.
    Json toJsonAPI() const;
    // The joined records, the number, the cashier and the sync state are kept, even when the ids change.
    Receipt copyWith(Edit edit) const;

    bool operator==(const Receipt &) const = default;
};

struct ReceiptFields {
    static constexpr std::array<std::string_view, 11> values{"_id",     "receiptId",       "userId",   "customerId",
                                                             "amount",  "paymentMethodId", "date",     "note",
                                                             "visa_id", "isSynced",        "syncError"};
};

} // namespace tallyra
