#pragma once

#include "core/services/line_discount_limit.h"
#include "core/storage/table_order_claim_store.h"
#include "models/data/bag_product_data.h"
#include "models/data/permission.h"
#include "presentation/pages/main/widgets/right_side/cart_dialogs.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

namespace tallyra {

class ProviderContainer;

// The rules every cart line control asks before it changes a line, shared by the touch cart and the keyboard table.

// True, with the "waiter_add_only_mode" toast over `context`, when the signed-in waiter may only add to the cart of
// a table order bound and open (the banner shows it) and the selected bag is that order's; also, with its own toast,
// at such an order while the rights are not known. Reductions, deletes, clearing the cart, prices and discounts ask
// it; notes never do.
bool refusedByAddOnly(ProviderContainer &container, QWidget *context);

// What a line control does to the line at `position` of the selected cart: one less (a line of 1 or less goes), the
// line deleted, its quantity set to `quantity`, or a new price or discount.
struct LineChange {
    enum class Kind { oneLess, removal, quantity, reprice };
    Kind kind = Kind::reprice;
    int position = -1;
    double quantity = 0;
};

// True, with "tables_order_going_back_no_changes" over `context`, when the selected bag is the table order's that goes
// back to the tables now: whatever changed it from here would reach the order after it was handed back, or not at
// all, and the kitchen would not hear of it. Its lines, their notes, the bin, the price list and the customer ask it.
bool refusedWhileGoingBack(ProviderContainer &container, QWidget *context);

// True, with its message over `context`, when the selected cart's line may not change so: the order going back above;
// the add-only rule above;
// a card charge that no saved sale records yet, where the change would take the cart below the lines it was charged
// for (the sale is the one it was charged for; lines added after it may go); the bill of an order the server closed
// for this register and not paid yet (paid as it stands, or cleared after the cart's question). Reductions,
// deletes, prices and discounts ask it.
bool refusedLineChange(ProviderContainer &container, QWidget *context, LineChange change);

// True, with its message over `context`, when nothing may be added to the selected cart now
// (RightSideNotifier::lineAddRefusal): the bill of an order the server closed for this register, or a table order on
// its way back to the tables. Raises of a line ask it.
bool refusedLineAdd(ProviderContainer &container, QWidget *context);

// True, with its message over `context`, when what the selected cart comes to may not change now
// (RightSideNotifier::amountChangeRefusal): the bill of an order the server closed for this register, paid as it was
// closed. The price lists, a customer who brings another, the invoice discount, the coupon and a sale preset with a
// price list ask it.
bool refusedAmountChange(ProviderContainer &container, QWidget *context);

// A held table bill is shown at the price list its order was closed at (its modifiers are priced by it), whatever
// list the main screen was left at, as by a start; once another cart is shown, the list shown before comes back.
// False while either is still to be done.
bool heldBillPriceListShown(ProviderContainer &container);
// Makes that list the main screen's, telling no table order.
void showHeldBillPriceList(ProviderContainer &container);

// Whether the bill `held` of an order the server closed for this register may leave the cart unpaid: only for a user
// who may close orders (rights not known, or no such right, refuse with why: "tables_closed_order_drop_no_right"),
// and once they confirmed ChangeDialog's question naming the table and the amount. False once `context` is gone.
QCoro::Task<bool> mayDropHeldBill(ProviderContainer &container, QPointer<QWidget> context, TableOrderClaim held);

// The signed-in user as the record of a held bill's drop names them: their name, else their user name, else their id.
QString signedInUserName(ProviderContainer &container);

// Whether the cart may be cleared now. Not in the bag of a table order on its way back, nor for an add-only waiter at
// a table (the toast says so); in the bag of a
// bound table, where clearing takes every line off the shared order and the kitchen hears they were canceled, only
// once the cashier confirmed ChangeDialog's question ("tables_clear_order_confirm"); in the bill of an order the
// server closed for this register, only as mayDropHeldBill allows (the bag is then no table order's, and the drop on
// record with who made it); elsewhere (a walk-in sale kept beside the table's bag too) at once. False once `context`
// is gone.
QCoro::Task<bool> mayClearCart(ProviderContainer &container, QPointer<QWidget> context);

// True when the user's rights are loaded and allow typing a line's price.
bool mayEditLinePrices(ProviderContainer &container);

// The user's rights; while they load, one short wait, then the stored ones: rights still loading are not those of a
// user without a record. Inside, none when the user has no record; none at all when the rights are not known (the
// load failed, the stored ones could not be read, or they wait for the settings pull).
QCoro::Task<std::optional<std::optional<Permission>>> readLineRights(ProviderContainer &container);

// Whether the price or discount of the line at `position` may be edited now: not when refusedLineChange refuses it,
// nor once `context` is gone or hidden, nor when the rights deny it ("no_permission_edit_product_price",
// "no_permission_discount") or are not known (rightsUnavailableKey). No record allows it. `rights` holds what was
// read.
enum class LineEdit { price, discount };
struct LineEditAnswer {
    bool allowed = false;
    std::optional<Permission> rights;
};
QCoro::Task<LineEditAnswer> askLineEdit(ProviderContainer &container, QPointer<QWidget> context, LineEdit edit,
                                        int position);

// The refusal of a discount an edit of a stored sale gives beyond the sale past `limit`: of the line named `name`
// ("edit_line_discount_over_limit"), or of the invoice with none ("edit_invoice_discount_over_limit"), with the money
// beyond the sale and its share. The save and the discount dialogs say the same.
QString editDiscountOverLimitText(const std::optional<QString> &name, const LineDiscountLimit::Taken &over,
                                  double limit);

// While an edit of a stored sale is open and the user's discounts are limited (`limit`), the discount dialog's rule for
// the line at `position` of the selected cart, or for the invoice discount: held as the save holds them, to what the
// edit gives beyond the sale (LineDiscountLimit). Empty otherwise: the dialog holds a discount to the limit itself.
QCoro::Task<DiscountDialog::LimitRule> editLineDiscountRule(ProviderContainer &container, int position,
                                                            std::optional<double> limit);
DiscountDialog::LimitRule editInvoiceDiscountRule(ProviderContainer &container, std::optional<double> limit);

// Whether the selected cart still holds `line` (same product, variation, unit and modifiers) at `position`. A line
// dialog's answer goes to its position only then: the cart may change while the dialog is open.
bool cartStillHolds(ProviderContainer &container, int position, const BagProductData &line);

} // namespace tallyra
