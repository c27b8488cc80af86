/*
 * Decides what the signed-in user may do with table orders by testing integer flags of Permission.
 * The plain rights go through allowWhenWaiter, which restricts only waiter-only users, and the
 * session rules combine those rights with the session's opener and its printed check.
 */
#include "models/waiter_permissions.h"

#include <utility>

namespace tallyra {

WaiterPermissions::WaiterPermissions(std::optional<Permission> permission, std::optional<std::int64_t> currentUserId)
    : m_permission(std::move(permission))
    , m_currentUserId(currentUserId) {}

bool WaiterPermissions::isWaiterOnly() const {
    // False while no rights are loaded, which opens the other rules. Only exactly 1 counts.
    return m_permission && m_permission->waiterUserOnly == 1;
}

bool WaiterPermissions::allowWhenWaiter(std::int64_t Permission::*flag) const {
    // The order guards the dereference: the flag is read only once isWaiterOnly() is true, which
    // implies loaded rights. A waiter-only user is then allowed by 1 and refused by 0 or 2.
    return !isWaiterOnly() || (*m_permission).*flag == 1;
}

bool WaiterPermissions::canCancelOrder() const {
    return allowWhenWaiter(&Permission::waiterCancelOrder);
}

bool WaiterPermissions::canEditOrder() const {
    return allowWhenWaiter(&Permission::waiterEditOrder);
}

bool WaiterPermissions::canPrintInvoice() const {
    return allowWhenWaiter(&Permission::waiterPrintInvoice);
}

bool WaiterPermissions::canCloseOrder() const {
    return allowWhenWaiter(&Permission::waiterCloseOrder);
}

bool WaiterPermissions::canTransferOrdersBetweenTables() const {
    return allowWhenWaiter(&Permission::waiterTransferOrdersBetweenTables);
}

bool WaiterPermissions::canTransferItemsBetweenOrders() const {
    return allowWhenWaiter(&Permission::waiterTransferItemsBetweenOrders);
}

bool WaiterPermissions::canEditAfterCheckPrint() const {
    return allowWhenWaiter(&Permission::waiterEditAfterCheckPrint);
}

bool WaiterPermissions::canManageOthersOrders() const {
    return allowWhenWaiter(&Permission::waiterManageOthersOrders);
}

// This flag restricts, so it is not read through allowWhenWaiter, which would make everyone who is
// not waiter-only add-only.
bool WaiterPermissions::isAddOnly() const {
    return isWaiterOnly() && m_permission->waiterAddOnly == 1;
}

bool WaiterPermissions::autoPrintOnModify() const {
    return allowWhenWaiter(&Permission::waiterAutoPrintOnModify);
}

bool WaiterPermissions::canOperateSession(const TableSession &session) const {
    if (!isWaiterOnly() || canManageOthersOrders() || !session.opened_by_user_id || !m_currentUserId)
        return true;
    // Both ids are known to be set here. Opener 7 and user 7 pass; opener 7 and user 9 do not.
    return *session.opened_by_user_id == *m_currentUserId;
}

// The first failing check decides, so a waiter lacking both the manage and the edit right gets the
// others' orders key for a colleague's session.
std::optional<QString> WaiterPermissions::denyEditReason(const TableSession &session) const {
    if (!canOperateSession(session))
        return QStringLiteral("waiter_no_permission_others_orders");
    if (!canEditOrder())
        return QStringLiteral("waiter_no_permission_edit_order");
    if (session.check_printed && !canEditAfterCheckPrint())
        return QStringLiteral("waiter_no_permission_edit_after_check");
    return std::nullopt;
}

bool WaiterPermissions::blocksAddOnlyCartReduction(bool tableSessionBound) const {
    return isAddOnly() && tableSessionBound;
}

} // namespace tallyra
