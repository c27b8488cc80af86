/*
 * Decides whether an action on the cart may go ahead and tells the user when it may not. The plain
 * checks answer at once, true meaning refused with the message already shown; the coroutines may
 * wait for the user's rights or for a confirmation, so those given a widget test it again after
 * waiting. What they judge by is read from the notifiers in the container. Beside the checks, the
 * code moves the main screen onto a held bill's price list and back, and builds the limit rules a
 * DiscountDialog can be given for an edit of a stored sale.
 */
#include "presentation/pages/main/widgets/right_side/cart_line_rules.h"

#include "core/services/app_helpers.h"
#include "core/services/cart_totals.h"
#include "core/storage/local_storage.h"
#include "core/storage/localization.h"
#include "core/utils/async.h"
#include "core/utils/timer_source.h"
#include "presentation/components/app_alerts.h"
#include "presentation/pages/main/main_notifier.h"
#include "presentation/pages/main/widgets/printers/change_dialog.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"
#include "presentation/pages/main/widgets/tables/active_table_session_notifier.h"
#include "presentation/providers/permissions_provider.h"
#include "presentation/providers/service_providers.h"

#include <QDebug>
#include <QDialog>

#include <chrono>
#include <exception>
#include <memory>
#include <utility>

namespace tallyra {

namespace {

// How long readLineRights lets a load already under way finish before it turns to the stored
// rights.
constexpr std::chrono::milliseconds rightsLoadWait{100};

// Waits for nothing itself; being a coroutine gives the callback a task to return. The pointer is
// taken by value, so it lives in the coroutine's own frame, and it reads null if the dialog is
// gone by then.
QCoro::Task<void> closeConfirmed(QPointer<QDialog> dialog) {
    if (dialog)
        dialog->close();
    co_return;
}

// Asks ChangeDialog's question about `subject` over `context`: true once confirmed.
QCoro::Task<bool> askedAndConfirmed(QPointer<QWidget> context, QString subject) {
    // Shared between this coroutine and the dialog's callback, so the flag lives until the last of
    // the two lets go of it. Closing the dialog in any way but confirming leaves it false.
    auto confirmed = std::make_shared<bool>(false);
    QDialog *dialog = ChangeDialog::open(context, subject, [confirmed](QPointer<QDialog> shown) {
        *confirmed = true;
        // The flag is set before the close, because the close is what ends the wait below and lets
        // the flag be read.
        return closeConfirmed(std::move(shown));
    });
    auto closing = AppAlerts::untilClosed(dialog);
    co_await std::move(closing);
    co_return *confirmed;
}

// The selected bag holds the table order bound and open: a walk-in sale kept beside it is no change of the order.
bool selectedBagAtTable(ProviderContainer &container) {
    // The bag's table id is tested before the two are compared, so a bag without one never counts
    // as being at the table.
    const ActiveTableSessionNotifier &table = container.read(activeTableSessionProvider);
    const BagData *bag = container.read(rightSideProvider).state().selectedBag();
    return table.state().hasSession() && bag && bag->table_session_id && bag->table_session_id == table.sessionId();
}

} // namespace

// True means the change is refused and the reason is on screen, so the caller only has to stop.
bool refusedByAddOnly(ProviderContainer &container, QWidget *context) {
    // As the banner asks: an order closed elsewhere binds nothing any more.
    const bool bound = selectedBagAtTable(container);
    // Unreadable rights refuse only an order bound to a table. For any other sale the check goes
    // on to the permission rule with `bound` false.
    if (bound && rightsUnavailable(container)) {
        AppAlerts::showSnackBar(context, localized(rightsUnavailableKey));
        return true;
    }
    if (!currentWaiterPermissions(container).blocksAddOnlyCartReduction(bound))
        return false;
    AppAlerts::showSnackBar(context, localized("waiter_add_only_mode"));
    return true;
}

// Refuses only when a hand-back is running and the selected bag belongs to that same table
// session; a walk-in bag selected meanwhile can still be changed.
bool refusedWhileGoingBack(ProviderContainer &container, QWidget *context) {
    // The attached holder, if any: a register without tables makes none for this.
    const ActiveTableSession *table = ActiveTableSessionBridge::holder();
    const BagData *bag = container.read(rightSideProvider).state().selectedBag();
    if (!table || !table->handingBack() || !bag || !bag->table_session_id ||
        bag->table_session_id != table->sessionId())
        return false;
    const QString refusal = localized("tables_order_going_back_no_changes");
    table->rememberHandBackMessage(refusal);
    AppAlerts::showSnackBar(context, refusal, true);
    return true;
}

// The rules are asked in turn and the first that refuses ends the check, so the user sees one
// message rather than several.
bool refusedLineChange(ProviderContainer &container, QWidget *context, LineChange change) {
    if (refusedWhileGoingBack(container, context) || refusedByAddOnly(container, context))
        return true;
    const RightSideNotifier &sale = container.read(rightSideProvider);
    // The quantity the line would be left with. It stays empty for a reprice, which leaves the
    // quantity as it is.
    std::optional<double> left;
    if (change.kind != LineChange::Kind::reprice) {
        const BagData *shown = sale.state().selectedBag();
        // A missing bag, a position outside the cart or a line without a quantity all count as 0,
        // so the index is never used unchecked.
        const double now = shown && shown->bag_products && change.position >= 0 &&
                                   std::size_t(change.position) < shown->bag_products->size()
                               ? (*shown->bag_products)[std::size_t(change.position)].quantity.value_or(0)
                               : 0;
        // One less never goes below zero: 3 leaves 2, 1 leaves 0, and a weighed 0.5 leaves 0
        // rather than -0.5. A removal leaves 0 whatever the line held, and the remaining kind
        // brings its own quantity.
        left = change.kind == LineChange::Kind::removal   ? 0.0
               : change.kind == LineChange::Kind::oneLess ? (now <= 1 ? 0.0 : now - 1)
                                                          : change.quantity;
    }
    if (const std::optional<QString> refusal =
            sale.lineChangeRefusal(sale.state().selectedBagIndex, change.position, left)) {
        AppAlerts::showSnackBar(context, *refusal);
        return true;
    }
    const BagData *bag = sale.state().selectedBag();
    // Asked only once the line's own rule has let the change pass. The claim found here is also
    // what fills in the message.
    if (const std::optional<TableOrderClaim> held = bag ? sale.closedTableOrderHeld(*bag) : std::nullopt) {
        const QString refusal = RightSideNotifier::closedTableOrderText("tables_closed_order_lines_fixed", *held);
        sale.rememberCartMessage(refusal);
        AppAlerts::showSnackBar(context, refusal);
        return true;
    }
    return false;
}

// Neither the hand-back check nor the add-only check is called here, unlike for a change of an
// existing line: an add-only waiter may still add.
bool refusedLineAdd(ProviderContainer &container, QWidget *context) {
    const RightSideNotifier &sale = container.read(rightSideProvider);
    const std::optional<QString> refusal = sale.lineAddRefusal(sale.state().selectedBagIndex);
    if (refusal)
        AppAlerts::showSnackBar(context, *refusal, true);
    return refusal.has_value();
}

bool refusedAmountChange(ProviderContainer &container, QWidget *context) {
    const RightSideNotifier &sale = container.read(rightSideProvider);
    const std::optional<QString> refusal = sale.amountChangeRefusal(sale.state().selectedBagIndex);
    if (refusal)
        AppAlerts::showSnackBar(context, *refusal);
    return refusal.has_value();
}

// Only asks; releasing the order is left to the caller. The claim is taken by value because it is
// used again after the waits, while the container is a reference and must outlive the task.
QCoro::Task<bool> mayDropHeldBill(ProviderContainer &container, QPointer<QWidget> context, TableOrderClaim held) {
    // Left unpaid, the order stays closed on the server with nobody's sale: as much a close as its payment, so it
    // takes the same right.
    if (rightsUnavailable(container)) {
        auto reading = rightsReadThrough(container);
        co_await std::move(reading);
        if (!context)
            co_return false;
    }
    // Tested again because the read above may have failed too. Rights still unknown refuse the
    // drop instead of letting it through.
    if (rightsUnavailable(container)) {
        AppAlerts::showSnackBar(context, localized(rightsUnavailableKey));
        co_return false;
    }
    if (!currentWaiterPermissions(container).canCloseOrder()) {
        const QString refusal = RightSideNotifier::closedTableOrderText("tables_closed_order_drop_no_right", held);
        container.read(rightSideProvider).rememberCartMessage(refusal);
        AppAlerts::showSnackBar(context, refusal);
        co_return false;
    }
    auto asking =
        askedAndConfirmed(context, RightSideNotifier::closedTableOrderText("tables_closed_order_drop_confirm", held));
    const bool confirmed = co_await std::move(asking);
    // A confirmation counts only while the widget that asked still exists.
    const bool ok = confirmed && context;
    co_return ok;
}

namespace {

// The list a held bill shown is priced at, when the main screen shows another.
std::optional<std::optional<std::int64_t>> heldBillListNotShown(ProviderContainer &container) {
    // Two levels of "none" are told apart in the answer: an empty outer value means there is
    // nothing to switch, an empty inner one means the bill was priced at no list and the screen
    // should show none.
    const RightSideNotifier &sale = container.read(rightSideProvider);
    const std::optional<std::optional<std::int64_t>> closedAt = sale.heldBillPriceGroup(sale.state().selectedBagIndex);
    if (!closedAt)
        return std::nullopt;
    const std::optional<PriceGroup> &shown = container.read(mainProvider).state().selectedPriceGroup;
    // With list 3 shown, a bill priced at 3 needs no switch and one priced at 5 answers 5. No list
    // shown matches a bill priced at no list.
    if ((shown ? shown->id : std::nullopt) == *closedAt)
        return std::nullopt;
    return closedAt;
}

// A held bill's list to give back: no held bill is shown now.
bool heldBillListToGiveBack(ProviderContainer &container) {
    const RightSideNotifier &sale = container.read(rightSideProvider);
    return sale.listBeforeHeldBill && !sale.heldBillPriceGroup(sale.state().selectedBagIndex);
}

} // namespace

// True exactly when showHeldBillPriceList would find nothing to do: no bill's list to put up and
// none to give back.
bool heldBillPriceListShown(ProviderContainer &container) {
    return !heldBillListNotShown(container) && !heldBillListToGiveBack(container);
}

// Works in both directions. With list 2 shown, a bill at 5 records 2 as the list to return to and
// 5 as the one put up. Going straight to a bill at 7 changes only the second to 7, so leaving the
// bills still brings back 2.
void showHeldBillPriceList(ProviderContainer &container) {
    MainNotifier &main = container.read(mainProvider);
    RightSideNotifier &sale = container.read(rightSideProvider);
    const std::optional<PriceGroup> &shown = main.state().selectedPriceGroup;
    if (heldBillListToGiveBack(container)) {
        // The record is taken out before the test below, so it is gone even when the current list
        // stays. Left in place, it would keep asking for a give-back that had already been
        // decided.
        const RightSideNotifier::ListBeforeHeldBill before = *std::exchange(sale.listBeforeHeldBill, std::nullopt);
        // A list chosen since, or a table's own, stays.
        if ((shown ? shown->id : std::nullopt) != before.heldAt ||
            container.read(activeTableSessionProvider).state().hasSession())
            return;
        // The list is put back in both notifiers before the fetch starts, since the totals asked
        // for are those at that list. The fetch is not waited for.
        sale.updateSelectedPriceGroupId(before.shown ? before.shown->id : std::nullopt);
        main.setSelectedPriceGroup(before.shown, false);
        spawn(sale.fetchCarts({.isNotLoading = true}), QStringLiteral("totals at the list a held bill had replaced"));
        return;
    }
    const std::optional<std::optional<std::int64_t>> closedAt = heldBillListNotShown(container);
    if (!closedAt)
        return;
    // An existing record keeps its original list; overwriting it would make the previous bill's
    // list the one to return to. `shown` refers into the main notifier's state, so it has to be
    // recorded before the selection is changed below.
    if (sale.listBeforeHeldBill)
        sale.listBeforeHeldBill->heldAt = *closedAt;
    else
        sale.listBeforeHeldBill = RightSideNotifier::ListBeforeHeldBill{shown, *closedAt};
    // Stays empty when the bill was priced at no list, which then clears the selection.
    std::optional<PriceGroup> group;
    if (*closedAt) {
        for (const PriceGroup &loaded : main.state().priceGroups)
            if (loaded.id == *closedAt)
                group = loaded;
        // Not loaded yet: the lists, once read, keep the one chosen by its id.
        if (!group) {
            group.emplace();
            group->id = *closedAt;
        }
    }
    main.setSelectedPriceGroup(std::move(group), false);
    spawn(sale.fetchCarts({.isNotLoading = true}), QStringLiteral("totals of a held bill at its price list"));
}

// Falls back from full name to user name to id: a first name alone comes out without the trailing
// space, two missing names trim to nothing and move on, and an id of 17 gives "#17". The result is
// empty when nobody is signed in or none of these is set.
QString signedInUserName(ProviderContainer &container) {
    const std::optional<UserData> user = container.read(localStorageProvider).getUser();
    if (!user)
        return {};
    const QString name =
        (user->firstname.value_or(QString()) + QLatin1Char(' ') + user->lastname.value_or(QString())).trimmed();
    if (!name.isEmpty())
        return name;
    if (!user->username.value_or(QString()).trimmed().isEmpty())
        return user->username->trimmed();
    return user->id ? QStringLiteral("#%1").arg(*user->id) : QString();
}

// True lets the caller clear the cart; the clearing itself is not done here. For a held bill,
// though, the order has already been released by the time true comes back.
QCoro::Task<bool> mayClearCart(ProviderContainer &container, QPointer<QWidget> context) {
    if (!context || refusedWhileGoingBack(container, context) || refusedByAddOnly(container, context))
        co_return false;
    const RightSideNotifier &sale = container.read(rightSideProvider);
    if (const std::optional<QString> refusal = sale.bagDropRefusal(sale.state().selectedBagIndex)) {
        AppAlerts::showSnackBar(context, *refusal);
        co_return false;
    }
    // Away from the table, a plain sale needs no question and only a held bill does. The table's
    // own order takes the confirmation at the end instead.
    if (!selectedBagAtTable(container)) {
        const RightSideState &shown = container.read(rightSideProvider).state();
        const std::optional<TableOrderClaim> held =
            shown.selectedBag() ? container.read(rightSideProvider).closedTableOrderHeld(*shown.selectedBag())
                                : std::nullopt;
        if (!held)
            co_return true;
        // The bill of an order the server closed for this register: once cleared, the order stays unpaid.
        auto asking = mayDropHeldBill(container, context, *held);
        if (!co_await std::move(asking) || !context)
            co_return false;
        // Everything is read afresh, as the selection may have changed while the question was
        // open.
        RightSideNotifier &sale = container.read(rightSideProvider);
        const BagData *bag = sale.state().selectedBag();
        // The close id ties the answer to the bill that was asked about. Without this test, a
        // confirmation could release whichever bag had been selected since.
        if (!bag || bag->table_close_uuid != held->closeUuid)
            co_return false;
        sale.releaseClosedTableOrder(sale.state().selectedBagIndex, signedInUserName(container));
        co_return true;
    }
    auto confirmed = std::make_shared<bool>(false);
    QDialog *dialog =
        ChangeDialog::open(context, localized("tables_clear_order_confirm"), [confirmed](QPointer<QDialog> shown) {
            *confirmed = true;
            return closeConfirmed(std::move(shown));
        });
    auto closing = AppAlerts::untilClosed(dialog);
    co_await std::move(closing);
    co_return *confirmed &&context;
}

// Answers at once and leans towards no: rights that throw when read, a missing record and an unset
// right all give false. askLineEdit differs in that it takes a missing record as allowed.
bool mayEditLinePrices(ProviderContainer &container) {
    std::optional<Permission> rights;
    try {
        rights = permissionsSync(container);
    } catch (const std::exception &) {
    }
    return rights && rights->canEditProductPrice == 1;
}

// An empty outer value means the rights could not be read; a filled one holding nothing means they
// were read and there is no record. Callers must keep the two apart, as askLineEdit refuses the
// first and allows the second.
QCoro::Task<std::optional<std::optional<Permission>>> readLineRights(ProviderContainer &container) {
    const auto loading = [&container] { return container.read(permissionsNotifierProvider).state().isLoading(); };
    if (loading()) {
        auto waiting = TimerSource::current().sleep(rightsLoadWait);
        co_await std::move(waiting);
    }
    // Still loading after the short wait: the stored rights answer instead, so the user is not
    // kept waiting for the load. A failure there is logged and reported as unreadable.
    if (loading()) {
        try {
            auto reading = storedPermissions(container);
            co_return co_await std::move(reading);
        } catch (const std::exception &e) {
            qWarning().noquote() << "cart line: the user's stored rights could not be read:" << e.what();
            co_return std::nullopt;
        }
    }
    if (rightsUnavailable(container))
        co_return std::nullopt;
    co_return permissionsSync(container);
}

// Gives the go-ahead together with the rights it was based on, so the caller need not read them
// again. A default answer means refused or abandoned.
QCoro::Task<LineEditAnswer> askLineEdit(ProviderContainer &container, QPointer<QWidget> context, LineEdit edit,
                                        int position) {
    if (!context || refusedLineChange(container, context, {LineChange::Kind::reprice, position}))
        co_return LineEditAnswer{};
    auto reading = readLineRights(container);
    std::optional<std::optional<Permission>> rights = co_await std::move(reading);
    // Besides being destroyed, the widget may have been hidden during the wait; the edit is then
    // dropped without a message.
    if (!context || !context->isVisible())
        co_return LineEditAnswer{};
    // Unreadable rights give no value, a missing record counts as 1, and otherwise the right
    // matching the kind of edit decides. Only exactly 1 passes, so an unset right is refused like
    // a 0.
    const std::optional<std::int64_t> right = !rights                   ? std::nullopt
                                              : !*rights                ? std::optional<std::int64_t>(1)
                                              : edit == LineEdit::price ? (*rights)->canEditProductPrice
                                                                        : (*rights)->canDiscountProduct;
    if (right != 1) {
        AppAlerts::showSnackBar(context, localized(!rights                   ? rightsUnavailableKey
                                                   : edit == LineEdit::price ? "no_permission_edit_product_price"
                                                                             : "no_permission_discount"));
        co_return LineEditAnswer{};
    }
    co_return LineEditAnswer{true, std::move(*rights)};
}

// The values go in through a single arg() call, which replaces the places in one pass, so a
// product name containing something like "%2" is left as it is. Amounts and percentages are
// isolated so that they keep their order inside right-to-left text.
QString editDiscountOverLimitText(const std::optional<QString> &name, const LineDiscountLimit::Taken &over,
                                  double limit) {
    const auto percentText = [](double percent) {
        return AppHelpers::isolateLeftToRight(AppHelpers::formatNumber(percent) + QStringLiteral(" %"));
    };
    const QString beyond = AppHelpers::isolateLeftToRight(AppHelpers::formatCurrency(over.beyond));
    if (name)
        return localized("edit_line_discount_over_limit")
            .arg(*name, beyond, percentText(over.percent), percentText(limit));
    return localized("edit_invoice_discount_over_limit").arg(beyond, percentText(over.percent), percentText(limit));
}

namespace {

// The stored sale an open edit changes; none for any other cart, and for a waiting call, which was never sold.
std::optional<Invoice> editedSale(const RightSideState &state) {
    // A missing status counts as 1, a sale; only an explicit 0 marks the waiting call that is left
    // out.
    const std::optional<Invoice> edited = state.isEditing ? state.editingInvoice.value() : std::nullopt;
    if (!edited || edited->status.value_or(1) == 0)
        return std::nullopt;
    return edited;
}

} // namespace

// Answers an empty rule when there is no limit, no stored sale being edited or no such line, and
// DiscountDialog then goes by its own allowed percentage.
QCoro::Task<DiscountDialog::LimitRule> editLineDiscountRule(ProviderContainer &container, int position,
                                                            std::optional<double> limit) {
    const RightSideNotifier &sale = container.read(rightSideProvider);
    const std::optional<Invoice> sold = editedSale(sale.state());
    const BagData *bag = sale.state().selectedBag();
    if (!limit || !sold || !bag || !bag->bag_products || position < 0 ||
        std::size_t(position) >= bag->bag_products->size())
        co_return DiscountDialog::LimitRule{};
    // Lines and name are copied before the wait below, since the bag pointer may no longer be good
    // after it. The finished rule therefore judges the cart as it was when the rule was built.
    const std::vector<BagProductData> lines = *bag->bag_products;
    const QString name = sale.productNameInMessage(lines[std::size_t(position)].product);
    auto pricing = CartTotals::modifierEntries(sale.state().selectedPriceGroupId, lines);
    const CartTotals::ModifierEntries entries = co_await std::move(pricing);
    co_return [lines, entries, soldLines = sold->invoiceDetails.value_or(std::vector<InvoiceDetails>{}), position,
               limit = *limit, name](int type, double value) -> std::optional<QString> {
        // A fresh copy for every value tried, so one attempt leaves no trace in the next. The
        // whole cart is passed on, with only the line at `position` changed.
        std::vector<BagProductData> asked = lines;
        asked[std::size_t(position)].discount = value;
        asked[std::size_t(position)].discountType = type;
        const std::optional<LineDiscountLimit::Taken> over =
            LineDiscountLimit::lineOver(asked, entries, &soldLines, limit, std::size_t(position));
        if (!over)
            return std::nullopt;
        return editDiscountOverLimitText(name, *over, limit);
    };
}

// The counterpart for the invoice's discount, with nothing to wait for. Sale, base amount and
// limit are copied into the rule, so it stays usable after the state changes, but it does not
// follow a base that changes later.
DiscountDialog::LimitRule editInvoiceDiscountRule(ProviderContainer &container, std::optional<double> limit) {
    const RightSideState &state = container.read(rightSideProvider).state();
    const std::optional<Invoice> sold = editedSale(state);
    if (!limit || !sold)
        return {};
    return [sold = *sold, base = state.invoiceDiscountBase, limit = *limit](int type,
                                                                            double value) -> std::optional<QString> {
        const std::optional<LineDiscountLimit::Taken> over =
            LineDiscountLimit::invoiceOver({value, type, base}, &sold, limit);
        if (!over)
            return std::nullopt;
        // No name is passed, which picks the invoice wording.
        return editDiscountOverLimitText(std::nullopt, *over, limit);
    };
}

bool cartStillHolds(ProviderContainer &container, int position, const BagProductData &line) {
    const BagData *bag = container.read(rightSideProvider).state().selectedBag();
    if (!bag || !bag->bag_products || position < 0 || std::size_t(position) >= bag->bag_products->size())
        return false;
    const BagProductData &now = (*bag->bag_products)[std::size_t(position)];
    return now.productId == line.productId && now.variantId == line.variantId && now.unitId == line.unitId &&
           now.subGroupDetails == line.subGroupDetails;
}

} // namespace tallyra
