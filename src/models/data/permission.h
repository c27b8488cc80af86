/*
 * Holds one user's rights as integers together with a discount cap, in the shape of a local row. A
 * record comes either from such a row or from the server's object; the second path reads no user
 * id, which copyWith can then fill in before toJson produces the columns. PermissionFields lists
 * the same columns by name, so struct, converters and list have to change together.
 */
#pragma once

#include "core/utils/json.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tallyra {

// The rights of one user; the waiter rights bind only a user with `waiterUserOnly`.
struct Permission {
    // Read from the row but never written by toJson, and empty on a record built from the server's
    // object.
    std::optional<std::int64_t> id;
    std::optional<std::int64_t> userID;
    // The five optional rights can be empty as well as 0 or 1, so code that reads them has to
    // decide what empty means.
    std::optional<std::int64_t> canEditInvoice;
    std::optional<std::int64_t> canDeleteInvoice;
    std::optional<std::int64_t> canEditProductPrice;
    std::optional<std::int64_t> canDiscountProduct;
    std::optional<std::int64_t> canDiscountInvoice;
    // A percentage rather than a flag, hence the real type.
    std::optional<double> allowedDiscountPercent;
    // From here on a right always has a value; a default-constructed record allows credit sales
    // but not adding customers.
    std::int64_t canSellWithCredit = 1;
    std::int64_t canAddCustomer = 0;
    std::int64_t waiterUserOnly = 0;
    std::int64_t waiterCancelOrder = 1;
    std::int64_t waiterEditOrder = 1;
    std::int64_t waiterPrintInvoice = 1;
    std::int64_t waiterCloseOrder = 1;
    std::int64_t waiterTransferOrdersBetweenTables = 0;
    std::int64_t waiterTransferItemsBetweenOrders = 0;
    std::int64_t waiterAddOnly = 0;
    std::int64_t waiterEditAfterCheckPrint = 1;
    std::int64_t waiterAutoPrintOnModify = 1;
    std::int64_t waiterManageOthersOrders = 1;

    // A `permissions` row; missing right columns take the defaults above.
    static Permission fromJson(const Json &row);
    // The row without "_id".
    Json toJson() const;
    // The "user_permissions" object; accepts any value types. `userID` is set by the caller.
    static Permission fromJsonAPI(const Json &map);
    // Returns a changed copy and leaves this record as it was; the user id is the only field it
    // can replace.
    Permission copyWith(std::optional<std::int64_t> newUserID) const;

    // Compares the ids as well, and an empty right differs from 0, so equal rights from a row and
    // from the server can still compare unequal.
    bool operator==(const Permission &) const = default;
};

// The column names of a row, in the order of the struct's fields: the keys fromJson reads, which
// are "_id" plus the 20 that toJson writes.
struct PermissionFields {
    // The size is written out: a name added without raising it fails to compile, while raising it
    // without a name leaves an empty entry at the end.
    static constexpr std::array<std::string_view, 21> values{"_id",
                                                             "userID",
                                                             "canEditInvoice",
                                                             "canDeleteInvoice",
                                                             "canEditProductPrice",
                                                             "canDiscountProduct",
                                                             "canDiscountInvoice",
                                                             "allowedDiscountPercent",
                                                             "canSellWithCredit",
                                                             "canAddCustomer",
                                                             "waiterUserOnly",
                                                             "waiterCancelOrder",
                                                             "waiterEditOrder",
                                                             "waiterPrintInvoice",
                                                             "waiterCloseOrder",
                                                             "waiterTransferOrdersBetweenTables",
                                                             "waiterTransferItemsBetweenOrders",
                                                             "waiterAddOnly",
                                                             "waiterEditAfterCheckPrint",
                                                             "waiterAutoPrintOnModify",
                                                             "waiterManageOthersOrders"};
};

} // namespace tallyra
