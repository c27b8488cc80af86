#pragma once

#include "core/storage/key_value_store.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tallyra {

// A restaurant table order this register takes the payment of: before any money is taken the order is closed on the
// server under a client close id that every try sends again, so a close the server made for an earlier try (its
// answer lost, or the register stopped) answers as this register's and never as another register's payment. The
// bag holding the order's lines names the claim by that id.
struct TableOrderClaim {
    QString closeUuid;
    std::int64_t sessionId = 0;
    std::optional<std::int64_t> tableId;
    // The invoice the close names, with its own time, so that its stored sale is told from another under the number.
    QString invoiceRef;
    QString saleAt;
    double amount = 0;
    // The price list the order was closed at: its modifiers are priced by it, so the bill is paid at it whatever list
    // the main screen shows by then. Not kept by a claim written before it was (`priceGroupKept` false).
    std::optional<std::int64_t> priceGroupId;
    bool priceGroupKept = false;
    QString tableLabel;
    // The server closed the order for this register: the bag's lines are this register's to bill.
    bool closed = false;
    // Its bill left the cart unpaid (the cashier's choice, or no bag left at a start): kept only so that its invoice
    // number, which the server may hold the order under, is never drawn for another document.
    bool dropped = false;

    bool operator==(const TableOrderClaim &) const = default;
};

// Keeps the claims until the sale they take the payment of is stored and its bag gone; a dropped claim for good.
// Kept in the preferences file under its own key. Errors of the preferences file reach the caller.
class TableOrderClaimStore {
public:
    static constexpr std::string_view key = "tableOrderClaims";

    explicit TableOrderClaimStore(std::shared_ptr<KeyValueStore> preferences);

    // Every claim kept, oldest first; an unreadable stored value counts as none.
    std::vector<TableOrderClaim> all() const;
    std::optional<TableOrderClaim> find(const QString &closeUuid) const;
    // Keeps the claim, in place of the one under the same close id; a claim the server closed stays closed, and a
    // dropped one dropped.
    void keep(const TableOrderClaim &claim);
    void markClosed(const QString &closeUuid);
    void markDropped(const QString &closeUuid);
    void remove(const QString &closeUuid);

private:
    void write(const std::vector<TableOrderClaim> &claims);

    std::shared_ptr<KeyValueStore> m_preferences;
};

} // namespace tallyra
