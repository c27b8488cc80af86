#pragma once

#include "models/data/permission.h"
#include "models/data/table_session.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace tallyra {

// The waiter rights of the signed-in user as yes-or-no rules for the restaurant screens. They bind only a
// waiter-only user: everyone else, and a user whose rights are not loaded, may do everything. A missing flag
// already reads as its default when the rights are read (`Permission`).
class WaiterPermissions {
public:
    // `permission`: the signed-in user's rights, none while they are not loaded; `currentUserId`: none while no
    // user is known.
    WaiterPermissions(std::optional<Permission> permission, std::optional<std::int64_t> currentUserId);

    bool isWaiterOnly() const;
    bool canCancelOrder() const;
    bool canEditOrder() const;
    bool canPrintInvoice() const;
    bool canCloseOrder() const;
    bool canTransferOrdersBetweenTables() const;
    bool canTransferItemsBetweenOrders() const;
    bool canEditAfterCheckPrint() const;
    bool canManageOthersOrders() const;
    // Only adds to a table order, never reduces.
    bool isAddOnly() const;
    // The kitchen change ticket is printed when leaving a changed table order.
    bool autoPrintOnModify() const;
    std::optional<std::int64_t> currentUserId() const { return m_currentUserId; }

    // Whether the user may work on the session: always for their own, for one whose opener or user is unknown,
    // and for others' with the manage right.
    bool canOperateSession(const TableSession &session) const;
    // The translation key of why the session may not be edited, checked in this order: another user's order,
    // the edit right, a printed check; none when editing is allowed.
    std::optional<QString> denyEditReason(const TableSession &session) const;
    // Lowering, removing, re-pricing and discounting cart lines is refused to an add-only waiter, but only while
    // the cart is bound to a table session.
    bool blocksAddOnlyCartReduction(bool tableSessionBound) const;

private:
    // Allowed unless the user is waiter-only and the flag is not exactly 1.
    bool allowWhenWaiter(std::int64_t Permission::*flag) const;

    std::optional<Permission> m_permission;
    std::optional<std::int64_t> m_currentUserId;
};

} // namespace tallyra
