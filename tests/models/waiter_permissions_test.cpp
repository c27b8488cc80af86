/*
 * Checks how a user's permission flags and a table session turn into yes-or-no rules and into the
 * reason for refusing an edit. Small builders make a restricted waiter and a session, and each
 * table row names one situation with its expected answers. The flags bind only when waiterUserOnly
 * is exactly 1; with no permission loaded, or any other value there, everything is allowed.
 */
#include "models/waiter_permissions.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tallyra;

namespace {

// Starts from the default flags, marks the user as a waiter, then lets `set` change single flags,
// so a test row shows only what differs from the defaults.
Permission waiter(const std::function<void(Permission &)> &set = {}) {
    Permission permission; // every flag at the default a missing one reads as
    permission.waiterUserOnly = 1;
    if (set)
        set(permission);
    return permission;
}

// The opener is optional because a session may not say who opened it.
TableSession openedBy(std::optional<std::int64_t> userId, bool checkPrinted = false) {
    TableSession session;
    session.opened_by_user_id = userId;
    session.check_printed = checkPrinted;
    return session;
}

// Every rule's answer, in one text, so a table row states them all: cancel, edit, print, close, move order, move
// items, edit after check, manage others', add-only, auto print.
std::string rulesOf(const WaiterPermissions &rules) {
    std::string text;
    // The order of this list fixes the position of each digit in the expected texts, so a rule
    // added or moved here changes every row.
    for (bool allowed :
         {rules.canCancelOrder(), rules.canEditOrder(), rules.canPrintInvoice(), rules.canCloseOrder(),
          rules.canTransferOrdersBetweenTables(), rules.canTransferItemsBetweenOrders(), rules.canEditAfterCheckPrint(),
          rules.canManageOthersOrders(), rules.isAddOnly(), rules.autoPrintOnModify()})
        text += allowed ? '1' : '0';
    return text;
}

} // namespace

TEST(WaiterPermissions, flagsBindOnlyAWaiterOnlyUserAndOnlyExactlyOneAllows) {
    struct Row {
        const char *name;
        std::optional<Permission> permission;
        const char *rules;
    };
    // waiterUserOnly is left at its default, so the zeros set below must have no effect.
    Permission nothingButNotAWaiter;
    for (std::int64_t Permission::*flag :
         {&Permission::waiterCancelOrder, &Permission::waiterEditOrder, &Permission::waiterPrintInvoice,
          &Permission::waiterCloseOrder, &Permission::waiterEditAfterCheckPrint, &Permission::waiterAutoPrintOnModify,
          &Permission::waiterManageOthersOrders})
        nothingButNotAWaiter.*flag = 0;
    // "1111001101" reads as cancel, edit, print and close allowed, both transfers refused, edit
    // after check and others' orders allowed, not add-only, auto print on. The unrestricted answer
    // has a 0 in ninth place because add-only is a limit, not a right. A flag of 2 counts as off.
    const Row rows[] = {
        {"rights not loaded", std::nullopt, "1111111101"},
        {"not a waiter, every flag off", nothingButNotAWaiter, "1111111101"},
        {"a waiter with the defaults", waiter(), "1111001101"},
        {"a waiter with both transfers", waiter([](Permission &p) {
             p.waiterTransferOrdersBetweenTables = 1;
             p.waiterTransferItemsBetweenOrders = 1;
         }),
         "1111111101"},
        {"a flag of 2 denies", waiter([](Permission &p) {
             p.waiterCancelOrder = 2;
             p.waiterEditOrder = 2;
             p.waiterAddOnly = 2;
             p.waiterAutoPrintOnModify = 2;
         }),
         "0011001100"},
        {"an add-only waiter without auto print", waiter([](Permission &p) {
             p.waiterAddOnly = 1;
             p.waiterAutoPrintOnModify = 0;
         }),
         "1111001110"},
        {"waiter flag of 2 is no waiter", waiter([](Permission &p) {
             p.waiterUserOnly = 2;
             p.waiterAddOnly = 1;
             p.waiterCloseOrder = 0;
         }),
         "1111111101"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(rulesOf(WaiterPermissions(row.permission, 7)), row.rules);
    }
}

TEST(WaiterPermissions, anotherUsersOrderNeedsTheManageRightAndEditingIsRefusedForTheFirstReason) {
    // Three rights are taken away at once, so several reasons to refuse can apply to the same
    // order and the rows show which one is reported.
    const Permission restricted = waiter([](Permission &p) {
        p.waiterManageOthersOrders = 0;
        p.waiterEditOrder = 0;
        p.waiterEditAfterCheckPrint = 0;
    });
    // `mayOperate` and `denied` are separate answers: a waiter may operate a session and still be
    // refused the edit.
    struct Row {
        const char *name;
        std::optional<Permission> permission;
        std::optional<std::int64_t> user;
        TableSession session;
        bool mayOperate;
        std::optional<QString> denied;
    };
    // For another user's printed order all three refusals apply, and the one about others' orders
    // is given. When the opener or the current user is unknown, the order does not count as
    // someone else's, so only the missing edit right is reported.
    const Row rows[] = {
        {"rights not loaded", std::nullopt, 7, openedBy(8, true), true, std::nullopt},
        {"another user's printed order", restricted, 7, openedBy(8, true), false,
         QStringLiteral("waiter_no_permission_others_orders")},
        {"own order", restricted, 7, openedBy(7), true, QStringLiteral("waiter_no_permission_edit_order")},
        {"opener unknown", restricted, 7, openedBy(std::nullopt), true,
         QStringLiteral("waiter_no_permission_edit_order")},
        {"user unknown", restricted, std::nullopt, openedBy(8), true,
         QStringLiteral("waiter_no_permission_edit_order")},
        {"own printed order, may edit but not after the check",
         waiter([](Permission &p) { p.waiterEditAfterCheckPrint = 0; }), 7, openedBy(7, true), true,
         QStringLiteral("waiter_no_permission_edit_after_check")},
        {"own order before the check", waiter([](Permission &p) { p.waiterEditAfterCheckPrint = 0; }), 7,
         openedBy(7, false), true, std::nullopt},
        {"another user's order with the manage right", waiter(), 7, openedBy(8, true), true, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const WaiterPermissions rules(row.permission, row.user);
        EXPECT_EQ(rules.canOperateSession(row.session), row.mayOperate);
        EXPECT_EQ(rules.denyEditReason(row.session), row.denied);
    }
}

TEST(WaiterPermissions, anAddOnlyWaiterMayReduceCartLinesOnlyWithoutATableSession) {
    const WaiterPermissions addOnly(waiter([](Permission &p) { p.waiterAddOnly = 1; }), 7);
    // The argument says whether the cart belongs to a table session; without one even an add-only
    // waiter may reduce lines.
    EXPECT_FALSE(addOnly.blocksAddOnlyCartReduction(false));
    EXPECT_TRUE(addOnly.blocksAddOnlyCartReduction(true));
    EXPECT_FALSE(WaiterPermissions(std::nullopt, 7).blocksAddOnlyCartReduction(true));
}
