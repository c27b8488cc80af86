#pragma once

#include "core/network/api_result.h"
#include "core/services/kitchen_print_outcome.h"
#include "models/data/invoice.h"
#include "models/data/invoice_type.h"
#include "models/data/table_session.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tallyra {

class ProviderContainer;

// Hands the cart back to its table: sends the order's own bag's notes, discounts and prices (whichever bag is
// selected) and its customer, and, when that bag is the selected one, the sale's price list and invoice discount, to
// the session one after another (what did not go through there is not told: the cart told of its own changes as
// they failed); reads the order again, and one paid or cancelled elsewhere meanwhile leaves the cart instead
// (leaveClosedTableOrder, told over `screen`); else keeps on disk what changed since the session was bound and starts
// its kitchen print; takes the table's bag out of the cart (closing an emptied session that has no active item left);
// unbinds the session and opens the tables floor. With no bag holding the order nothing of the cart is sent, and the
// kitchen hears of what the server took of this register's changes all the same. After the sends it stops when
// `screen` is gone. The touch footer, the keyboard page's continue and the table banner's cancel all use it.
QCoro::Task<void> backToTables(ProviderContainer &container, QPointer<QWidget> screen);

// A register that starts with a table's order bound while the cart no longer works on it (a document's cart beside
// it: a refund, an edit, a refund's edit, a waiting call being paid; or no bag of its own left) hands that order back
// as backToTables does, without opening the floor. Nothing when no order is bound, or its bag is in a cart that holds
// no document.
QCoro::Task<void> handBackStrandedTableOrder(ProviderContainer &container, QPointer<QWidget> screen);

// A document does not take the carts' place while the cart works on a table's order: that order goes back to the
// tables first, so that the kitchen hears of it and no document's cart carries the table. The refusal naming the
// table (it leaves the screens once the order went back), or none while no order is bound.
std::optional<QString> tableOrderInCartRefusal(ProviderContainer &container);

// Prints the kitchen changes of hand-backs a stop of the register cut short (kept by the table session holder). The
// main screen's start calls it; a ticket that could not print is told over `window`.
void printKitchenChangesLeft(ProviderContainer &container, QPointer<QWidget> window);

// The cart's bin, one road for both sale pages. In the open document's own cart (a refund, an edit, a waiting call
// being paid) it asks whether the document is given up and, confirmed, ends it as its cancel does
// (leaveOpenDocumentAsked). Elsewhere, when mayClearCart allows it, the selected bag's lines go (then
// `cleared` runs) and true is answered. At a table they are taken off its order; once the order gave up every one
// and the cart is still empty, the emptied order is handed back as backToTables does: the kitchen gets the cancel of
// what was taken off, the order left without items is closed, and the floor opens. A line the order kept comes back
// to the cart, and the table stays bound.
QCoro::Task<bool> clearFromCart(ProviderContainer &container, QPointer<QWidget> screen, std::function<void()> cleared);

// The table order the cart is bound to was closed or cancelled elsewhere: its lines are nobody's sale any more,
// neither the table's nor a walk-in customer's. The order's own bag leaves the cart (selected or not), a checkout of
// it closes and the cart is unbound. An order paid (closed, not cancelled) bills what this register changed on it, so
// the kitchen still hears of those changes as on the way back to the tables, kept on disk before the print starts and
// before the bag and the binding go; of an order cancelled, the kitchen hears the cancel of what this register took
// off and never told it (the cancel slip printed where it was cancelled is of what the server held), and of what it
// added that another register moved to another open order, under that order's table. A ticket that could not print
// is told over `window`. Answers the message that says so ("tables_cart_order_cancelled_elsewhere",
// "tables_cart_order_being_paid_elsewhere" while the server names no sale for the invoice it was closed under,
// "tables_cart_order_closed_elsewhere", or "tables_cart_order_moved" with the table when another register moved every
// item of the order to another table's), or an empty text when the cart holds no such order, a checkout of it is
// being saved or another leave of it is under way. An order whose bag names this register's claim on it is first
// asked again (keepPaidTableOrder): closed for this register, or not known yet, its bag stays.
QCoro::Task<QString> leaveClosedTableOrder(ProviderContainer &container, QPointer<QWidget> window);
// leaveClosedTableOrder on its own; `told` gets its answer once it is over.
void leaveClosedTableOrderThen(ProviderContainer &container, QPointer<QWidget> window,
                               std::function<void(const QString &)> told);
// The checkout of table order `claim.sessionId` closes it before any money is taken: under the claim's close id and
// with its invoice as the reference, on the version held when the order is bound (read first when it is not). What
// this register changed on the bound order and the kitchen has not heard of is on the bill: kept on disk before the
// close and printed once the order is closed for this register, as a hand-back does; otherwise the order's own road
// tells the kitchen (the next try, the way back to the tables, the leave of an order paid elsewhere). Answers how the
// close ended; the holder keeps the order another register closed, or its newer copy, for the cart to follow.
QCoro::Task<RightSideNotifier::TableOrderClose> closePaidTableOrder(ProviderContainer &container,
                                                                    QPointer<QWidget> window, TableOrderClaim claim);
// The bound order shows closed and its bag names this register's claim on it (a close whose answer a stop or a
// failed link lost): the close is sent again under the claim's id. Closed for this register, the binding ends and the
// bag stays as the order's bill; closed by another register, the claim goes (the order leaves the cart as any paid
// elsewhere). None when the bound order is not closed or its bag names no claim on it.
QCoro::Task<std::optional<RightSideNotifier::TableOrderClose>> keepPaidTableOrder(ProviderContainer &container);
// The kitchen's copy of the bill of a table order this register just sold (with the kitchen split on). Where the
// signed-in user's changes of table orders print along the way, the kitchen heard of the order at each hand-back
// and of this register's last changes at the close (closePaidTableOrder): it gets nothing more, or it would make the
// food twice. Where they do not print, the payment is the only way the kitchen hears: the whole bill, each line on
// the kitchen printer the catalogue names for it (the order's lines carry no category of their own).
QCoro::Task<KitchenPrintOutcome> printTableBillForKitchen(ProviderContainer &container, Invoice bill);

// This register cancelled the table order `sessionId` itself (from the floor): where the cart is bound to that order,
// it leaves the cart as above, without a message of its own. False when the cart does not hold it, or a checkout of
// it is being saved.
bool leaveCancelledTableOrder(ProviderContainer &container, std::int64_t sessionId);

// The selected bag holds a table order's lines while no session of that order is bound (a stop came between the
// table's opening and its binding, or the binding was let go): the lines are the server's order, not a sale of
// this register, so the bag leaves the cart, unless it names this register's claim on that order (its payment under
// way, or the order closed for it). Answers the key of the message that says so, or null.
const char *leaveUnboundTableBag(ProviderContainer &container);

// The cart's continue, one road for both sale pages: with an open table session the hand-back above; with one closed
// elsewhere the leave above, told over `screen`; else the
// selected bag goes to checkout, a new sale without an invoice type taking the first of `invoiceTypes`. Totals
// still owed to a change of the lines are computed first, so the checkout never opens on the amounts from before
// it; it then stops when `screen` is gone.
QCoro::Task<void> continueFromCart(ProviderContainer &container, std::vector<InvoiceType> invoiceTypes,
                                   QPointer<QWidget> screen);
// continueFromCart, then `ended` once it is over, however it ended: the continue button shows meanwhile that it
// waits (a hand-back to a server that is slow to answer).
QCoro::Task<void> continueFromCartThen(ProviderContainer &container, std::vector<InvoiceType> invoiceTypes,
                                       QPointer<QWidget> screen, std::function<void()> ended);

} // namespace tallyra
