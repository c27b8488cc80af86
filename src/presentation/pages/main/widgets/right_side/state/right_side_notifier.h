#pragma once

#include "DB/product_storing_database.h"
#include "core/services/refund_limits.h"
#include "core/storage/card_approval_store.h"
#include "core/storage/local_storage.h"
#include "core/storage/table_order_claim_store.h"
#include "core/utils/timer_source.h"
#include "models/data/bag_data.h"
#include "models/data/invoice.h"
#include "models/data/invoice_type.h"
#include "models/data/order_body_data.h"
#include "models/data/payment_method.h"
#include "models/data/pos_template.h"
#include "models/data/price_group.h"
#include "models/data/refund.h"
#include "models/data/table_session.h"
#include "models/data/visa_type.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_state.h"
#include "presentation/providers/provider_container.h"
#include "presentation/providers/state_notifier.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tallyra {

class ActiveTableSession;
struct CheckoutLink;
struct MainScreenLink;
class CouponsRepository;
class OrdersRepository;
class PaymentsRepository;
class UsersRepository;

// The one app-wide holder of the sale in progress. The stored bags (LocalStorage) are the truth; the state's
// `bags` is their copy for the screens. Every change of a bag is made to the stored bags as they are at that
// moment and stored in the same step, without a wait in between, so no change made meanwhile is lost; a stored
// write that fails is logged and kept in memory, and the next write stores it. Line positions and bag indexes
// come from screens that may be stale: one that names no line or bag changes nothing.
class RightSideNotifier : public StateNotifier<RightSideState> {
    Q_OBJECT
public:
    // How the close of a table order asked before its payment ended: closed for this register (its lines are this
    // register's to bill), closed or cancelled by another register (paid there), refused for a version the server
    // had moved past (the bill is behind the order), or not confirmed (an error or no answer).
    enum class TableOrderClose { closedHere, closedElsewhere, changedElsewhere, notConfirmed };
    // What the checkout of a table order needs of the tables: the table's name for the claim, and the close of the
    // order on the server under the claim's close id (with the order's version held, the invoice as its reference).
    struct TableOrderClosing {
        QString tableLabel;
        std::function<QCoro::Task<TableOrderClose>(TableOrderClaim claim)> close;
    };
    struct Repositories {
        UsersRepository *users = nullptr;
        PaymentsRepository *payments = nullptr;
        OrdersRepository *orders = nullptr;
        // Checks a sale's coupon again at its save and counts its use; without it a sale carrying one is not saved.
        CouponsRepository *coupons = nullptr;
    };

    // The delays of the totals after a quantity change: a raise or a typed quantity, a lowering.
    static constexpr std::chrono::milliseconds raiseRecomputeDelay{200};
    static constexpr std::chrono::milliseconds lowerRecomputeDelay{500};

    explicit RightSideNotifier(LocalStorage &storage);
    RightSideNotifier(LocalStorage &storage, Repositories repositories);
    ~RightSideNotifier() override;

    LocalStorage &storage() const { return m_storage; }
    const Repositories &repositories() const { return m_repositories; }

    // The payment method of a bag without one: cash (id 1), named by the translation of "payment_cash".
    static PaymentMethod cashPayment();
    // Stores the bags; a failed write is logged, and the bags stay in memory for the next write to store.
    static void storeBags(LocalStorage &storage, std::vector<BagData> bags);

    // The invoice saved by checkout and waiting for its ticket.
    void setPrintInvoice(std::optional<Invoice> invoice);
    std::optional<Invoice> getPrintInvoice() const;
    // The stored invoice the one to print was saved over, as it was stored; none for a new sale.
    std::optional<Invoice> getPrintInvoiceReplaced() const;
    void removePrintInvoice();

    // Bags and selection.
    // Reads the stored bags into the state with the selected bag's customer and payment method. A selection
    // that names no stored bag moves to the last one. The first read also starts
    // `settleCardApprovalsOfStoredSales`.
    void fetchBags();
    // While a refund or an edit is open its own bag stays the selected one, until the document is saved or cancelled
    // or its bag closed, so no other bag's lines are taken for it: the message refusing a new bag (`index` none) or
    // the selection of bag `index`; none when it may be.
    std::optional<QString> bagChangeRefusal(std::optional<int> index) const;
    // Why the stored bag `bagIndex` may not lose its lines (emptied, closed, a document, table order or call invoice
    // put in its place): it names a card charge the terminal approved, or whose outcome is not known, that is still
    // on record, so no saved sale has settled it. The message names the amount; none when the bag may go. Only the
    // save of its own sale with that charge takes such a bag away.
    std::optional<QString> bagDropRefusal(int bagIndex) const;
    // The first refusal of any bag, for the roads that replace every bag: it names the cart, which may not be the
    // one shown; also the bill of a table order the server closed for this register and not paid yet
    // ("tables_closed_order_pay_first"), which is paid or dropped from the cart first.
    std::optional<QString> bagsDropRefusal() const;
    // The kept card charge the stored bag `bagIndex` names, approved or with its outcome not known; none when its
    // number names none on record.
    std::optional<CardApproval> heldCardCharge(int bagIndex) const;
    // A cart other than bag `bagIndex` that holds a kept card charge (one with no known outcome first): its position,
    // its number as its tab shows it, and the charge. None when no other cart holds one.
    struct ChargedCart {
        int position = -1;
        int cartNumber = 0;
        CardApproval charge;
    };
    std::optional<ChargedCart> otherChargedCart(int bagIndex) const;

    // --- What may go to the card terminal ---
    // A result frame names no request, and the bridge takes the first one it reads: an answer to an earlier request
    // arriving during an exchange is taken for that exchange's. So nothing goes to the terminal while an earlier
    // charge may still be answered.
    // How long after the register stopped waiting for a charge's answer the terminal may still give it.
    static constexpr std::chrono::seconds lateAnswerWindow{120};
    // Until when the terminal may answer the charge kept as asked: `lateAnswerWindow` after the bridge gave up
    // waiting, or, for one whose exchange a stop cut short, after the bridge's limit from its request. Never later
    // than that from now, so that a clock set back cannot hold the terminal for good; invalid when the record names
    // no time at all.
    static QDateTime answerableUntil(const CardApproval &charge);
    // The longest the terminal may take to answer a request, in milliseconds: the bridge's limit, then the window.
    static qint64 longestAnswerWait();
    // The kept charge of another cart than the stored bag `bagIndex` (none: any cart) whose outcome is not known,
    // and the cart's number as its tab shows it: while there is one, no other charge goes to the terminal. A charge
    // no cart names any more (nobody could settle it) is only logged.
    struct PendingCharge {
        CardApproval charge;
        int cartNumber = 0;
        int position = -1;
    };
    std::optional<PendingCharge> pendingChargeElsewhere(int bagIndex) const {
        return pendingChargeOf(m_storage, bagIndex);
    }
    static std::optional<PendingCharge> pendingChargeOf(LocalStorage &storage, std::optional<int> bagIndex);
    // The charge taken off the record whose late answer may still come: no charge goes to the terminal before its
    // time is over.
    std::optional<TakenOffCharge> quietTerminalCharge() const { return quietTerminalChargeOf(m_storage); }
    static std::optional<TakenOffCharge> quietTerminalChargeOf(LocalStorage &storage);
    // Why the terminal's test may not be sent now (the message naming the charge that holds the terminal); none when
    // it may.
    static std::optional<QString> terminalTestRefusal(LocalStorage &storage);
    // The cart the cashier chose to open from a refusal of its checkout (the cart whose charge holds up the card):
    // the checkout gives way to it. Taken once.
    std::optional<int> takeCartAskedFor() { return std::exchange(m_cartAskedFor, std::nullopt); }
    // Why the line at `position` of the stored bag `bagIndex` may not be left with `quantity` units (0: deleted) or,
    // with none, repriced or given another discount: the bag holds a card charge (bagDropRefusal's message) and the
    // change would take the cart below the lines it was charged for. What was added to the cart after the charge
    // may go again; a bag stored without its charged lines keeps every line as it is.
    std::optional<QString> lineChangeRefusal(int bagIndex, int position, std::optional<double> quantity) const;
    // The lines a card charge of `lines` is taken for, as a bag keeps them.
    static std::vector<ChargedLine> chargedLinesOf(const std::vector<BagProductData> &lines);
    // A message the screens show about the selected cart (a charge it holds, a refusal of its save, the document
    // open in it): it is taken off the screens once what it tells of has ended: another cart selected, the cart gone
    // or emptied, its charge settled or dropped, its document ended or replaced, it or another saved, so it never
    // stands over the next sale.
    void rememberCartMessage(const QString &message) const;
    // Appends an empty bag; the selection stays. Nothing while bagChangeRefusal refuses it.
    void addANewBag();
    // Nothing while bagChangeRefusal refuses it.
    void setSelectedBagIndex(int index);
    // Removes the bag; the others keep everything they hold and are numbered again. The selection goes to the
    // first bag when it was the removed one, else keeps its number unless that is past the last bag. Removing
    // the only bag leaves one empty bag. Nothing while bagDropRefusal refuses it.
    void removeBag(int index);
    // Empties the selected bag's lines; customer, payment method, card type and caller name stay, and so does the
    // mark of the open document's own bag. A bag marked for a document that is not open loses the mark. Nothing
    // while bagDropRefusal refuses it.
    void clearBag();
    // The clear control of the sale pages: clearBag, and with a table session bound each line is taken off the
    // session as deleting it would, so the table's order on the server is emptied too. The lines leave the cart at
    // once; the task ends once the order answered, true when every line went (at once without a table). False at
    // once, nothing cleared, while bagDropRefusal refuses the selected bag.
    QCoro::Task<bool> clearBagLines();
    // The customer, payment method and order kind of a bag shown for the first time; then the totals.
    void setInitialBagData(const BagData &bag, std::optional<std::int64_t> priceGroupId = std::nullopt);
    // After a checkout or an abandoned edit: the selected bag goes, the others move up keeping all they hold, the
    // first is selected with its own customer and payment method (cash when it has none) and no invoice note,
    // discount or coupon.
    void removeOrderedBag();
    // Replaces every bag by one holding the session's lines (hand-typed prices kept), with the session's
    // customer, invoice discount and price list, reprices it and computes the totals. Errors of reading the
    // session's lines reach the caller.
    QCoro::Task<void> loadTableSessionIntoPos(TableSession session,
                                              std::optional<PriceGroup> priceGroup = std::nullopt);
    // The bag of table order `sessionId` holds `lines` from now on (the order as its server holds it); the rest of
    // the bag stays, and the totals follow when it is the selected one. False when no bag holds that order.
    bool showTableOrderLines(std::int64_t sessionId, std::vector<BagProductData> lines);

    // Line quantities and notes of the selected bag, by line position.
    // One more of the line, when the stock allows (else the insufficient-stock alert over `context`).
    QCoro::Task<void> increaseProductCount(QWidget *context, int lineIndex);
    // One less; a line of 1 or less goes.
    void decreaseProductCount(int lineIndex);
    void deleteProductCount(int lineIndex);
    // What takes a quantity change of a table's line back out of bag `bagIndex` when the server did not take it:
    // `added` is what the change added to the line (negative for what it took off), `line` the line as the change
    // left it (as it was, for one it took away) at `position`. The line goes when nothing is left of it and comes
    // back when it had gone.
    std::function<void()> tableUndo(int bagIndex, BagProductData line, int position, double added);
    // The line holds `quantity` in all, when the stock allows; 0 or less removes it.
    QCoro::Task<void> setProductQuantity(QWidget *context, int lineIndex, double quantity);
    // The invoice note; not stored, it goes with the checkout.
    void setNote(QString text);
    // The note of the line at that position.
    void setProductNote(int lineIndex, QString note);

    // Totals of the selected bag (`paginateResponse`). With `isNotLoading` the button's busy flag shows and the
    // state's bags stay; otherwise they are read again and the calculation's busy flag shows. A given price list
    // becomes the state's and prices the modifiers; else the state's list does. When recomputations overlap,
    // only the newest publishes its result and clears the busy flags.
    struct FetchCarts {
        bool isNotLoading{false};
        std::optional<std::int64_t> priceGroupId{};
    };
    QCoro::Task<void> fetchCarts(FetchCarts options);
    QCoro::Task<void> fetchCarts() { return fetchCarts(FetchCarts{}); }
    // Whether a delayed recomputation after a quantity change is pending.
    bool hasPendingRecompute() const;

    // Price lists and typed prices.
    // Makes the list the cart's, reprices the lines that follow lists and recomputes the totals.
    QCoro::Task<void> applySelectedPriceGroup(std::optional<std::int64_t> priceGroupId,
                                              std::optional<PriceGroup> priceGroup = std::nullopt);
    // Only records the list (a stored document opened); no line is repriced.
    void updateSelectedPriceGroupId(std::optional<std::int64_t> priceGroupId);
    // The cashier typed the line's price: it stays through later list changes. A price of 0 or below, or one
    // within 0.0001 of the line's, changes nothing.
    void setProductPrice(int lineIndex, double price);

    // Discounts, coupons, sale presets; the customer; payment method, card type, invoice type and caller name.
    // A change of a bag goes to the selected bag; none of them recomputes the totals unless it says so.
    // An applied coupon: its code, how it is calculated, its value and note, each none when not given.
    struct InvoiceCoupon {
        std::optional<QString> code;
        std::optional<int> calcType;
        std::optional<double> value;
        std::optional<QString> note;
    };
    static constexpr std::chrono::milliseconds usersSearchDelay{500};

    // The line's discount: type 1 a percent of the line, any other type an amount for the whole line; a value
    // of 0 removes it. The bags are stored when it returns; then the totals are recomputed.
    void setProductDiscount(int lineIndex, int discountType, double value);
    // The position of the first line a discount tapped on `tapped` goes to: the same product, variation, unit
    // and price; -1 when there is none.
    static int discountLineIndex(const std::vector<BagProductData> &lines, const BagProductData &tapped);
    // The invoice discount (type 0 amount, 1 percent) with the coupon it comes from; without a coupon an
    // applied one is dropped. The totals are recomputed.
    void setInvoiceDiscount(int discountType, double value, InvoiceCoupon coupon);
    void setInvoiceDiscount(int discountType, double value) { setInvoiceDiscount(discountType, value, {}); }
    // Applies what the preset names, in order: the price list (through `mainScreen`, which must outlive the
    // call; the app-wide one does), the customer, the payment method and the invoice type; then tells the
    // cashier over `context` while it is shown.
    QCoro::Task<void> applyPosTemplate(QWidget *context, PosTemplate posTemplate, const MainScreenLink &mainScreen);

    // Reads the stored customers into `users` and `dropdownUsers`; a failed read leaves them empty.
    QCoro::Task<void> fetchUsers();
    // Keeps the trimmed search text; the list is read again `usersSearchDelay` after the last change.
    void setUsersQuery(QString text);
    bool hasPendingUsersSearch() const;
    // The customer at that position of `users` becomes the selected bag's; the search text is cleared.
    void setSelectedUser(int index);
    // The same for a customer that may not be listed yet (one just created): it is put first in the list.
    void setSelectedCustomer(Customer customer);
    void removeSelectedUser();
    // After a pull stored customers: the list is read again and the selected customer takes its new record
    // when it is still listed.
    QCoro::Task<void> refreshUsersAfterLocalPull();

    // Reads the active payment methods into `payments`; a failed read leaves the list empty.
    QCoro::Task<void> fetchPayments();
    // The active method of that id, else cash, on the selected bag; any method but card drops the card type, and
    // card without a card type gets the first stored one.
    void setSelectedPayment(std::int64_t paymentMethodId);
    // Sets or (none) clears the selected bag's card type.
    void setSelectedVisa(std::optional<VisaType> visa);
    void setPaymentAmounts(double cardPaidAmount, double cashPaidAmount, double remainAmount, double totalPaidAmount);
    // Kept in the state only, for the next sales too.
    void setSelectedInvoiceType(std::optional<InvoiceType> invoiceType);
    // The caller name of the selected bag (the first one when the selection names none).
    void setCallerName(QString name);

    // --- Checkout, call invoices and stored documents ---
    // The card terminal and the background upload (the provider gives the app's; tests give their own).
    void setCheckoutLink(const CheckoutLink *link) { m_checkoutLink = link; }
    // Turns the selected bag into a new sale, an edited invoice, a refund or an edited refund, by the state's
    // markers: checks (a sale's coupon checked again as the coupon dialog checks it: a pull since it was applied may
    // have withdrawn it, ended it or used it up), numbers, lines and totals, the card charge of a new sale, the save,
    // the stock, the coupon's use counted, then the hand-off (`printInvoice`, `onDone` not awaited, the background
    // upload, the paid bag removed). Refused while
    // `isOrderLoading` is set; every stop clears it, a saved sale or edit leaves it for `setOrderLoading`.
    // Takes off the record every kept card approval whose sale is stored (under the number and time it was tied
    // to, by card, for the amount charged) and that no bag names any more: the register stopped after the paid bag
    // was removed and before its approval was. An approval whose sale is not stored, or that a bag still names,
    // stays for that bag's retry.
    QCoro::Task<void> settleCardApprovalsOfStoredSales();
    // A sale of a table order (`tableSessionId`, or the claim its bag names) with `tableClosing` given claims the
    // order before any money is taken: after every check that can still refuse the sale, the claim is kept on disk
    // and named by the bag, then the order is closed through `tableClosing.close`; anything but a close for this
    // register stops the checkout, with nothing charged or stored (the claim stays for the next try, which sends
    // the same close id), and the one who closes tells the cashier. A bag whose order the server closed for this
    // register is saved as the table's sale without a second close; its claim goes once the paid bag is gone.
    QCoro::Task<void> createOrder(QWidget *context, OrderBodyData orderBody, std::function<void()> onDone,
                                  std::optional<std::int64_t> priceGroupId = std::nullopt,
                                  std::optional<std::int64_t> tableId = std::nullopt,
                                  std::optional<std::int64_t> tableSessionId = std::nullopt,
                                  TableOrderClosing tableClosing = {});
    // The claim on a table order that `bag` names (kept by an earlier try of its payment), none when it names none.
    std::optional<TableOrderClaim> tableOrderClaimOf(const BagData &bag) const;
    // Why the bag may not be cleared, closed or replaced without a question: it holds the bill of a table order the
    // server closed for this register, not paid yet. That order's claim; none for any other bag.
    std::optional<TableOrderClaim> closedTableOrderHeld(const BagData &bag) const;
    // The price list bag `bagIndex` is priced at when it holds such a bill whose claim kept the list its order was
    // closed at (none inside: no list); none for any other bag, which the list in use prices.
    std::optional<std::optional<std::int64_t>> heldBillPriceGroup(int bagIndex) const;
    std::optional<std::optional<std::int64_t>> heldBillPriceGroup(const BagData &bag) const;
    // The list the main screen showed before a held bill's list took its place (`heldAt`), given back once another
    // cart is shown: the list is shared by every cart, and the bill's must not price the next sale.
    struct ListBeforeHeldBill {
        std::optional<PriceGroup> shown;
        std::optional<std::int64_t> heldAt;
    };
    std::optional<ListBeforeHeldBill> listBeforeHeldBill;
    // The cashier's words for such a bill: `key` with the table's name and the amount.
    static QString closedTableOrderText(const char *key, const TableOrderClaim &claim);
    // Why nothing may be added to bag `bagIndex` now: it holds such a bill ("tables_closed_order_no_additions"), or a
    // table order is on its way back to the tables ("tables_order_going_back": its bag goes, and the cart's next bag
    // is no place for what was meant for the table). None when it may.
    std::optional<QString> lineAddRefusal(int bagIndex) const;
    // Where an add or a quantity change began: the bag, and the table order that bag held then. One that ends later
    // (a dialog, the stock check) goes into that order's bag or nowhere, never into the bag that took its place. Made
    // from an index alone it is read as the add itself begins.
    struct AddStart {
        AddStart(int bagIndex) // NOLINT(google-explicit-constructor): a bag index is an add that begins now
            : bagIndex(bagIndex) {}
        int bagIndex = -1;
        bool read = false;
        std::optional<std::int64_t> tableOrder;
    };
    AddStart addStart(int bagIndex) const;
    // The bag an add begun at `start` goes into now: the bag of the table order it began on, wherever it is; else the
    // bag it began on. None, with why, once that order's bag left the cart: gone back to the tables
    // ("tables_order_going_back") or left otherwise ("tables_order_left_nothing_added").
    struct AddPlace {
        int bagIndex = -1;
        std::optional<QString> refusal;
    };
    AddPlace addPlace(AddStart start) const;
    // Why what bag `bagIndex` comes to may not change now (its price list, a customer who brings another, the invoice
    // discount or a coupon): it holds such a bill, paid as the order was closed ("tables_closed_order_lines_fixed").
    // None when it may.
    std::optional<QString> amountChangeRefusal(int bagIndex) const;
    // What the cart says of such a bill in bag `bagIndex`: not paid yet, or, while a card payment of it is kept, that
    // the payment awaits its answer or was approved and Save stores it. None for any other bag.
    std::optional<QString> heldBillBanner(int bagIndex) const;
    // The user `droppedBy` (who may close orders) chose to leave that bill unpaid: bag `bagIndex` is no table order's
    // any more. Its claim is kept as dropped, so its invoice number is never drawn again, and the sync log says the
    // order was left unpaid and by whom.
    void releaseClosedTableOrder(int bagIndex, const QString &droppedBy);
    // After a restart: a claim whose sale is stored goes, with a bag left holding that sale's lines (the register
    // stopped before the paid bag was removed); a claim no bag names whose sale is not stored is kept as dropped and
    // written in the sync log, as the cashier's drop is.
    QCoro::Task<void> settleTableOrderClaims();
    // The checkout screen's print step has ended.
    void setOrderLoading();
    // A card payment (2) needs a card type when any is stored; true when it has none.
    static QCoro::Task<bool> cardVisaRequiredAndMissing(std::optional<std::int64_t> paymentMethodId,
                                                        std::optional<std::int64_t> visaId);
    // The customer's trimmed name, else the trimmed caller name unless it is a table label; none otherwise.
    static std::optional<QString> resolveInvoiceCustomerName(const BagData &bag);
    // The card type of a document paid by card: its own, else the one its `visa_id` names; none otherwise.
    static QCoro::Task<std::optional<VisaType>> visaForCardPayment(Invoice invoice);

    // Why `bag` may not be parked as a waiting call invoice: a table order's lines are paid at their table, never as
    // a second document of the order. None when it may.
    static std::optional<QString> callInvoiceRefusal(const BagData &bag);
    // Parks the bag as a waiting call invoice (status 0, isCall 1, nothing paid, no stock change), hands it to
    // the kitchen print step through `printInvoice` and empties the bag.
    QCoro::Task<void> createCallInvoice(QWidget *context, OrderBodyData body, std::function<void()> onDone,
                                        std::optional<std::int64_t> priceGroupId = std::nullopt);
    // Reads the waiting call invoices into `callInvoiceBags`.
    QCoro::Task<void> fetchCallInvoiceBags();
    // Marks the call invoice with that local id cancelled (status 2).
    QCoro::Task<void> cancelCallInvoice(QWidget *context, std::int64_t invoiceId);

    // Opens a stored invoice for editing (a waiting call invoice is paid this way, with `keepExistingBags`). With
    // `keptBag` the edit's lines are those of the stored bag named with it (a cart kept across a restart).
    QCoro::Task<void> loadInvoiceForEdit(Invoice invoice, bool keepExistingBags = false, bool keptBag = false);
    // Opens a stored invoice as a refund draft; nothing happens when it is refunded already. With `keptBag` the
    // refund's lines are those of the stored bag named with it (a cart kept across a restart), not the sale's.
    QCoro::Task<void> loadInvoiceForRefund(Invoice invoice, bool keptBag = false);
    // Opens an unsent refund for editing; nothing happens for a sent one. `keptBag` as above.
    QCoro::Task<void> loadRefundForEdit(Refund refund, bool keptBag = false);
    // What reopenStoredDocument needs of the screens; either may be left empty.
    struct Reopening {
        // Makes the document's price list the main screen's and the sale's, as the lists do before they open it;
        // empty: the sale's only.
        std::function<void(std::optional<std::int64_t>)> selectPriceGroup;
        // Whether the signed-in user may take up an edit of a stored sale or refund: the key of the lists' refusal,
        // null when they may; empty: no check.
        std::function<QCoro::Task<const char *>()> editRefusal;
    };
    // After a stop: a cart marked as being saved (BagData::saving) whose document is stored was saved before the stop
    // let it go: its lines leave the cart (a cart parked as a waiting call is emptied, as parking it does), so they are
    // never sold again; one whose document is not stored loses the mark and keeps every line. A card charge or a table
    // order's claim the cart names is settled on its own road. Nothing while a checkout runs. The cashier's message,
    // none when no cart was saved.
    QCoro::Task<std::optional<QString>> settleSavedCarts();
    // After a restart or a sign-in, first settleSavedCarts; then the stored bag holding a refund's or an edit's lines
    // is that document again, opened as the lists open it (its price list first, its bounds read anew), with the lines
    // the cashier left in it. One that can no longer be opened leaves the cart with its bag: a refund whose sale was
    // refunded or is gone meanwhile, an edited refund uploaded or gone, an edited invoice uploaded or gone, or a call
    // it paid cancelled. An edit of a sale or of a refund the signed-in user may not make stays in its bag unopened,
    // for a user who may. Nothing happens while that document is open. The message for the cashier, none when there is
    // nothing to say.
    QCoro::Task<std::optional<QString>> reopenStoredDocument(Reopening hooks = {});
    // Leave an invoice or refund edit, or a refund draft: the bag that holds it goes (the selected one when none
    // is marked as its own). While bagDropRefusal refuses that bag nothing changes and its message is answered.
    std::optional<QString> cancelEditing();
    std::optional<QString> cancelRefundDraft();
    // The document a cart works on that stands on a stored one, open or left in a bag for its reopening: a refund
    // draft or an edit of invoice `invoiceId` (local row; a waiting call being paid is an edit), an edit of refund
    // `refundId`. Deleting that stored document would leave the cart's save without it.
    enum class CartDocument { none, refund, edit };
    CartDocument cartDocumentOfInvoice(std::int64_t invoiceId) const;
    bool cartEditsRefund(std::int64_t refundId) const;
    // While a refund is open (a draft of a sale, or an edited refund), the message refusing another customer for the
    // cart ("refund_customer_fixed"): a refund goes back to its sale's customer, and what went on credit back on that
    // customer's credit. None otherwise.
    std::optional<QString> refundCustomerRefusal() const;
    // While a refund is open (a draft of a sale, or an edited refund), the message that refuses `lines` as the
    // selected bag's: a product its sale did not sell, or more of one than the sale left to refund. None when they
    // fit, or when no refund is open.
    std::optional<QString> refundRefusal(const std::vector<BagProductData> &lines) const;
    // What the open refund (a draft of a sale, or an edited refund) may take back and pay back, as read when it was
    // opened; none when no refund is open.
    std::optional<RefundLimits> openRefundLimits() const;
    // The tax the cart is worked out in: a refund's is its sale's, an edit's is its invoice's, whatever `settings`
    // say now.
    CartTax cartTax(const Setting *settings) const;
    // A product's name in the user's product language, kept in its own direction inside a message.
    QString productNameInMessage(const std::optional<Product> &product) const;

private:
    struct Checkout;
    // reopenStoredDocument once the saved carts are settled.
    QCoro::Task<std::optional<QString>> reopenKeptDocument(Reopening hooks);
    // Bag `bagIndex` is being saved as `saving` (none: no more). markSaving also waits until the mark is on disk, so
    // that a stop after the save finds it: false when it could not be kept there.
    void setSavingMark(int bagIndex, std::optional<BagSaving> saving);
    QCoro::Task<bool> markSaving(int bagIndex, BagSaving saving);
    QCoro::Task<void> runCheckout(QPointer<QWidget> context, OrderBodyData orderBody, std::function<void()> onDone,
                                  std::optional<std::int64_t> priceGroupId, std::optional<std::int64_t> tableId,
                                  std::optional<std::int64_t> tableSessionId, TableOrderClosing tableClosing);
    // The claim on the table order the checkout sells, right before its money is taken: false when the checkout
    // stopped (nothing charged or stored).
    QCoro::Task<bool> claimTableOrder(QPointer<QWidget> context, Checkout &checkout);
    // The bag of a stored sale of a table order whose hand-off a stop cut short: handed off as saved, never saved
    // or charged again.
    QCoro::Task<void> handOffSavedTableSale(QPointer<QWidget> context, Checkout checkout, Invoice stored,
                                            std::function<void()> onDone);
    void setStoredTableClaim(int bagIndex, std::optional<QString> closeUuid);
    // The stored invoice is the sale the claim took the payment of: saved under the claim's number at its time, at its
    // table. Another invoice that took the number has its own time.
    static bool soldUnderClaim(const Invoice &stored, const TableOrderClaim &claim);
    // The stored invoice is the sale that card charge paid (its number, time and card part).
    static bool soldWithCharge(const Invoice &stored, const CardApproval &charge);
    QCoro::Task<void> saveSale(QPointer<QWidget> context, Checkout checkout, std::function<void()> onDone);
    QCoro::Task<void> saveRefund(QPointer<QWidget> context, Checkout checkout, std::function<void()> onDone);
    QCoro::Task<void> saveRefundEdit(QPointer<QWidget> context, Checkout checkout, std::function<void()> onDone);
    // After the save: the stock the save wrote (none when it moved none) to the screens, `printInvoice`, the
    // completion, the upload and the paid bag removed.
    // A card sale found stored under its approval: the hand-off that did not run, with no second save.
    QCoro::Task<void> handOffSavedSale(QPointer<QWidget> context, Checkout checkout, Invoice stored,
                                       std::function<void()> onDone);
    QCoro::Task<void> handOffSale(Checkout checkout, std::function<void()> onDone, bool charged,
                                  std::optional<StockLevels> stock, bool paysWaitingCall);
    void handOffRefund(const Refund &refund, const std::function<void()> &onDone,
                       const std::optional<StockLevels> &stock);
    QCoro::Task<void> runCallInvoice(QPointer<QWidget> context, OrderBodyData body, std::function<void()> onDone,
                                     std::optional<std::int64_t> priceGroupId);
    // `asRefund`: a refund draft of the invoice; `refundedLines`: its lines are units refunded (a draft or an
    // edited refund), whose fixed discounts follow their quantity, and its bag is named with the refund opened;
    // `keptBag`: the stored bag named with it is selected instead of the document's lines being stored. False when
    // nothing was loaded.
    QCoro::Task<bool> loadInvoiceIntoPos(Invoice invoice, bool keepExistingBags, bool asRefund, bool refundedLines,
                                         bool keptBag = false);
    // The tax the document `state` holds is worked out and stored in: a refund's that of its sale (`limits`, when
    // read), an edit's that of its invoice; a new sale's the store's of now.
    static RefundLimits::DocumentTax documentTax(const RightSideState &state, const std::optional<RefundLimits> &limits,
                                                 const Setting *settings);
    // What a refund of `sale` (read with its lines) may still take back, the other refunds of it read from the
    // store, `edited` left out of them. Errors of the reads reach the caller.
    static QCoro::Task<RefundLimits> readRefundLimits(Invoice sale, std::optional<std::int64_t> edited);
    // The limits of the refund the checkout saves, read from the store: none when its sale is gone, for a draft.
    static QCoro::Task<std::optional<RefundLimits>> checkoutRefundLimits(std::optional<Invoice> source,
                                                                         std::optional<Refund> edited);
    // The message of a refusal, naming the product and the sale.
    QString refundRefusalText(const RefundLimits &limits, const RefundLimits::Refusal &refusal) const;
    // The message refusing an edit of a sale that would leave less than its refunds took back.
    QString editShortfallText(const RefundLimits::EditShortfall &shortfall) const;
    void stopCheckout(QWidget *context, const QString &message);
    // The checkout stops: bag's charge `held` sells it only with that card amount, not `cardAmount`.
    void refuseOtherCardAmount(QWidget *context, const CardApproval &held, double cardAmount);
    // The coupon a checkout's sale carries, checked again: its refusal in the coupon dialog's words, or the coupon
    // whose use the saved sale counts (none when the sale takes no coupon, or keeps the one it was sold with).
    struct CouponCheck {
        std::optional<QString> refusal;
        std::optional<std::int64_t> counted;
    };
    // `edited`: the invoice an edit saves, none for a new sale. `closedWith`: the coupon a held table bill's order was
    // closed with, which it keeps whatever the coupon's state now.
    QCoro::Task<CouponCheck> checkSaleCoupon(std::optional<QString> code, std::optional<Invoice> edited,
                                             bool paysWaitingCall,
                                             std::optional<QString> closedWith = std::nullopt) const;
    // The refund a checkout saves, by what its bag is marked with: the sale's local id and, for an edited refund,
    // the refund's own.
    struct RefundMarks {
        std::optional<std::int64_t> saleId;
        std::optional<std::int64_t> refundId;
    };
    // Why `bag` may not be saved as the document a checkout saves, none when it may: a refund's or an edit's lines
    // are saved only as that document, and a refund or an edit only from its own bag. `sells`: a sale or an invoice
    // is saved; `edited`: the invoice an edit saves; `refund`: the refund saved.
    std::optional<QString> documentLinesRefusal(const BagData &bag, bool sells, const std::optional<Invoice> &edited,
                                                const std::optional<RefundMarks> &refund = std::nullopt) const;
    // Whether the stock holds the lines of bag `bagIndex`. When it does not, the checkout stops and the
    // insufficient-stock alert is shown over `context` until it is closed. False too when the engine is gone.
    QCoro::Task<bool> checkoutStockFits(QPointer<QWidget> context, int bagIndex);
    // A save that did not happen: nothing goes to the print step, and the checkout stops with `message`.
    void failSave(QWidget *context, const QString &message);
    // The payment checks of every checkout: credit needs a customer other than walk-in, card a card type when any
    // is stored. The text to show, or none.
    static QCoro::Task<std::optional<QString>> paymentRefusal(std::optional<std::int64_t> paymentMethodId,
                                                              std::int64_t customerId,
                                                              std::optional<std::int64_t> visaId);
    // The number of a new invoice: never one a card was charged under for a sale not saved yet, which that
    // sale's retry still needs.
    QCoro::Task<QString> drawInvoiceNumber() const;
    // The card charge the stored bag `bagIndex` names (its invoice number), none when it names none.
    std::optional<QString> storedChargeReference(int bagIndex) const;
    // The charge a bag names: its number and the lines it was charged for.
    struct BagCharge {
        std::optional<QString> reference;
        std::optional<std::vector<ChargedLine>> lines;
    };
    BagCharge storedCharge(int bagIndex) const;
    void setStoredCharge(int bagIndex, BagCharge charge);
    // A charge kept as asked that did not take place: it leaves the record and the bag names `before` again.
    void dropAskedCharge(int bagIndex, const QString &reference, double amount, BagCharge before);
    // What the screens' cart messages were about when they were shown, and the check that takes away those whose
    // matter has ended since.
    struct CartMatter {
        int selected = -1;
        std::optional<std::int64_t> cart;
        bool empty = true;
        std::optional<QString> charge;
        bool documentOpen = false;
        // Which document is open, so one replacing it is another matter: the sale refunded, the refund edited, the
        // sale edited (or waiting call paid).
        std::optional<std::int64_t> refundOf;
        std::optional<std::int64_t> refundEdited;
        std::optional<std::int64_t> saleEdited;
        std::uint64_t saves = 0;
        bool operator==(const CartMatter &) const = default;
    };
    CartMatter cartMatter() const;
    void endPastCartMessages();
    // Runs the checkout screen's completion; an error there is logged, the saved document stands.
    static void runCompletion(const std::function<void()> &onDone);
    // Sends a change of the cart to its table session in the background.
    static void startTableSessionSync(QCoro::Task<bool> sync);
    const CheckoutLink &checkoutLink() const;

    template <class Change>
    void update(Change change) {
        RightSideState next = state();
        change(next);
        setState(std::move(next));
    }

    // Applies `change` to the lines of the stored bag `bagIndex` and stores the bags when it answers true;
    // false when there is no such bag or nothing was stored.
    template <class Change>
    bool changeStoredLines(int bagIndex, Change change);
    void storeBags(std::vector<BagData> bags) { storeBags(m_storage, std::move(bags)); }
    // Selects the bag that holds the open refund or edit, when one does.
    void selectOpenDocumentBag();
    // The invoice discount and coupon are the selected cart's own: a cart left keeps them in its bag
    // (`kept_discount`), and takes them back when it is selected again.
    void keepSaleDiscountIn(int bagIndex);
    void takeSaleDiscountOf(int bagIndex);
    // The sale's invoice discount and coupon stay in bag `bagIndex` as it goes on: the bill of an order closed with
    // them, which a stop must not make dearer.
    void keepDiscountWithBill(int bagIndex);
    // The position of the bag that holds the open refund or edit, -1 when none does.
    int openDocumentBag() const;
    void takeBackTableChange(int bagIndex, const BagProductData &line, int position, double added);
    std::vector<BagProductData> storedLines(int bagIndex) const;
    // The stored line at a position of a bag, none when there is none: one line copied, not the bag's lines.
    std::optional<BagProductData> storedLine(int bagIndex, int lineIndex) const;
    // The table session the stored bag `bagIndex` holds the order of, while it is bound and open; null for any
    // other bag, whose lines are a sale of this register's own.
    ActiveTableSession *tableSessionOf(int bagIndex) const;
    // Changes the line entries of the shown summary at once, its amounts until the next recomputation.
    template <class Change>
    void changeSummaryStocks(Change change);
    void scheduleRecompute(std::chrono::milliseconds delay);
    void cancelRecompute();
    QCoro::Task<void> refreshBagProductPrices(std::optional<std::int64_t> priceGroupId,
                                              std::optional<PriceGroup> priceGroup);
    // A refund's line held to what its sale left: true, with the refusal told over `context`, when the line at
    // that position may not hold `quantity`.
    bool refusesRefundQuantity(QWidget *context, int bagIndex, int lineIndex, double quantity);
    // True, with lineAddRefusal's words over `context`, when bag `bagIndex` may take no more.
    bool refusesAddition(QWidget *context, int bagIndex) const;
    // True, with addPlace's words over `context`, when the table's bag a change began on left the cart; else
    // `bagIndex` is where that bag is now.
    bool refusesMovedBag(QWidget *context, const AddStart &start, int &bagIndex) const;
    // Asks the stock about the line; a refusal shows the insufficient-stock alert over `context` while it is
    // shown, and ends when the alert is closed.
    QCoro::Task<bool> stockAllows(QWidget *context, int bagIndex, BagProductData line, double quantity,
                                  std::optional<int> lineIndex, std::optional<double> absoluteQuantity);

    LocalStorage &m_storage;
    Repositories m_repositories;
    std::unique_ptr<TimerSource::Timer> m_lineChangeTimer;
    std::uint64_t m_totalsGeneration = 0;

    // Customers, payment and caller name.
    // Applies `change` to the stored bag `bagIndex` and stores the bags; the stored bags after it, or null when
    // there is no such bag.
    std::shared_ptr<const std::vector<BagData>> changeStoredBag(int bagIndex,
                                                                const std::function<void(BagData &)> &change);
    // Binds the customer (none: no customer) to the selected bag and tells an open table session; `users`, when
    // given, becomes the list of customers.
    void bindCustomer(std::optional<Customer> customer, std::optional<std::vector<Customer>> users);
    // Gives the bag at the selected position, while it pays by card without a card type, the first card type.
    QCoro::Task<void> ensureDefaultVisaTypeSelected();
    std::unique_ptr<TimerSource::Timer> m_usersSearchTimer;
    const CheckoutLink *m_checkoutLink = nullptr;
    bool m_cardApprovalsSettling = false;
    // The money messages shown, each with what it was about; sales and refunds saved so far.
    mutable std::vector<std::pair<QString, CartMatter>> m_cartMessages;
    std::uint64_t m_documentsSaved = 0;
    bool m_tableClaimsSettling = false;
    std::optional<int> m_cartAskedFor;
    // What the refund opened last may take back: of the draft of sale `saleId`, or of the edited refund
    // `refundId`. It counts only while the state names that very refund.
    struct OpenRefund {
        std::optional<std::int64_t> saleId;
        std::optional<std::int64_t> refundId;
        RefundLimits limits;
    };
    std::optional<OpenRefund> m_openRefund;
};

// The app-wide holder of the sale; never released while the container lives.
extern const Provider<RightSideNotifier> rightSideProvider;

template <class Change>
bool RightSideNotifier::changeStoredLines(int bagIndex, Change change) {
    const auto stored = m_storage.bagList();
    if (bagIndex < 0 || size_t(bagIndex) >= stored->size())
        return false;
    // One copy of the bags, changed in place: a quantity tap on a long cart is not worth copying its lines twice.
    std::vector<BagData> bags = *stored;
    std::optional<std::vector<BagProductData>> &lines = bags[size_t(bagIndex)].bag_products;
    if (!lines)
        lines.emplace();
    if (!change(*lines))
        return false;
    storeBags(std::move(bags));
    return true;
}

template <class Change>
void RightSideNotifier::changeSummaryStocks(Change change) {
    if (!state().paginateResponse)
        return;
    PriceDate summary = *state().paginateResponse;
    change(summary.stocks);
    update([&](RightSideState &next) { next.paginateResponse = std::move(summary); });
}

} // namespace tallyra
