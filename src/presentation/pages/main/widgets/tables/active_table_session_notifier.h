#pragma once

#include "core/network/api_result.h"
#include "core/utils/json.h"
#include "core/utils/task_turns.h"
#include "models/data/bag_product_data.h"
#include "models/data/table_session.h"
#include "models/data/table_session_item.h"
#include "presentation/pages/main/widgets/tables/active_table_session_bridge.h"
#include "presentation/pages/main/widgets/tables/active_table_session_state.h"
#include "presentation/providers/provider_container.h"
#include "presentation/providers/state_notifier.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tallyra {

class KeyValueStore;
class TableSessionRepository;

// The restaurant table session bound to the cart: it sends each change of the cart's lines and of the order's
// customer, price list and invoice discount to the server, keeps the server's newest copy of the session and the
// copy bound at the start (for the kitchen changes), and closes the session after payment.
//
// Its requests go one at a time, in the order they were asked for, each with the version of the last answer, so
// that quick changes never refuse one another. A change the server refuses for a stale version (another register
// changed the table) is worked out again from the server's session and sent once more; refused again, it is
// dropped and `changeRefused` tells the screen; a change that fails otherwise is told by `changeNotSaved`. An answer
// for a session that was cleared or replaced meanwhile is dropped. Syncs never throw: false means the change did not
// reach the server. A quantity change that did not is taken back out of the cart, with the changes of the same
// product asked before that was known (they were worked out on top of it, and are never sent); other changes stay
// in the cart and are sent again on the way back to the tables. The kitchen hears only of the changes the server
// confirmed (`confirmedSession`).
//
// With preferences to keep it in, the binding outlives the process: the session, its baseline, what the server
// confirmed and each quantity change on its way are stored, a change before it is sent, so a register stopped at
// any moment comes back bound to the table, and the kitchen still hears of exactly what the server took.
class ActiveTableSessionNotifier final : public StateNotifier<ActiveTableSessionState>, public ActiveTableSession {
    Q_OBJECT
public:
    // Why a change did not reach the server.
    enum class NotSaved {
        noConnection, // the server could not be reached, or did not answer in time
        refused,      // the server answered with an error
    };
    Q_ENUM(NotSaved)

    // Kitchen changes of a hand-back, kept until they are printed; `changes` is the printer's own record.
    struct KitchenChanges {
        QString id;
        Json changes;
    };
    // Where the binding is kept; none keeps it in memory only.
    using Preferences = std::function<std::shared_ptr<KeyValueStore>()>;
    // The preferences keys of the stored binding and of the kitchen changes of hand-backs not printed yet.
    static constexpr const char *storedKey = "boundTableOrder";
    static constexpr const char *kitchenKey = "tableKitchenChanges";

    // Attaches itself to ActiveTableSessionBridge; detaches when it goes. A binding stored by an earlier process is
    // taken up again, and the session is read from the server at once: the changes that were on their way when
    // that process stopped count as confirmed when the server holds them.
    explicit ActiveTableSessionNotifier(TableSessionRepository &repository, Preferences preferences = {});
    ~ActiveTableSessionNotifier() override;

    // Binds the session and makes it the baseline; without a name the current name stays. `movesSince` is the server
    // time of a poll answered before the binding (the floor's): the items this register adds and another register
    // moves away are looked for from then on, among the orders closed since too.
    void setSession(TableSession session, std::optional<QString> tableName = std::nullopt,
                    std::optional<QString> movesSince = std::nullopt);
    // A newer copy of the bound session; the baseline and the name stay.
    void updateSession(TableSession session);
    // Unbinds: nothing more is sent for that session, and its answers still on the way are dropped.
    void clear();

    bool hasActiveSession() const override;
    std::optional<std::int64_t> sessionId() const override;
    // Set by the way back to the tables while it hands the bound order back; its end takes the hand-back's messages
    // off the screens.
    void setHandingBack(bool handingBack);
    bool handingBack() const override { return m_handingBack; }
    bool handedBack(std::int64_t sessionId) const override { return m_handedBack == sessionId; }
    void rememberHandBackMessage(const QString &message) const override;
    QCoro::Task<bool> syncAddedProduct(BagProductData line, std::optional<std::int64_t> priceGroupId, double quantity,
                                       CartUndo undo) override;
    // A reduction that got an error or no answer is read again: the server may have made it all the same.
    QCoro::Task<bool> syncRemovedQuantity(std::optional<std::int64_t> productId,
                                          std::optional<std::int64_t> variationId, double quantity,
                                          CartUndo undo) override;
    // Sends the lines' prices to their items; when the server refuses a real change, each such line's items are
    // taken off and added again at the line's price.
    QCoro::Task<bool> syncBagProductPrices(std::vector<BagProductData> lines,
                                           std::optional<std::int64_t> priceGroupId) override;
    QCoro::Task<bool> syncProductNote(BagProductData line, QString note) override;
    QCoro::Task<bool> syncProductDiscount(BagProductData line, int discountType, double value) override;
    QCoro::Task<bool> syncSessionMeta(TableSessionMeta meta) override;
    // The discount of each line onto its items (an amount split over them by quantity).
    QCoro::Task<bool> syncBagProductDiscounts(std::vector<BagProductData> lines);
    // The note of each line onto its items.
    QCoro::Task<bool> syncBagProductNotes(std::vector<BagProductData> lines);
    // The way back to the tables sends the cart's notes, discounts and prices and the order's header again, one
    // after the other. They repeat what the cart sent as it changed (and told of when it did not go through), so
    // a failure here is not told again.
    QCoro::Task<void> resendOnHandBack(std::vector<BagProductData> lines, std::optional<std::int64_t> priceGroupId,
                                       TableSessionMeta meta);
    // Reads the bound session again: the server's copy, or the one held when that fails. None without a session.
    QCoro::Task<std::optional<TableSession>> refreshSession();
    // Closes order `sessionId` to take its payment, under the caller's close id (the same at every try, so that a
    // close the server made for an earlier try answers as this one) and with the invoice as its reference. The bound
    // order is closed on the version held, in turn with the binding's other requests; an order not bound is read
    // first for its version. Answered closed (not a conflict), the binding ends; any other session in the answer (a
    // newer copy of the open order, or the order closed by another register) is kept as the bound order's. The
    // answer as it came, none when the holder went or the binding changed meanwhile. With the `billed` lines, an
    // open order that holds other quantities (a line another register added, brought in by a poll) is not closed: its
    // open copy answers, as a conflict would.
    QCoro::Task<std::optional<ApiResult<TableSession>>>
    closeForPayment(std::int64_t sessionId, QString clientCloseUuid, QString invoiceRef,
                    std::optional<std::vector<BagProductData>> billed = std::nullopt);

    // The kitchen hears of this register's changes of the table from the server's quantities around them: per line
    // key this register changed, `kitchenBaseline` holds what the server held right before its first change of the
    // key and `confirmedSession` what it held right after its last one (a change worked out again after a conflict
    // counts from the version it was made on). Other keys stay as bound in both. So each slip starts where the
    // server was, even when another register changed the line first, and the slips read in order end at what the
    // server holds. A change the server did not take is in neither. A reduction the server took from a line of
    // another register (the newest items of the product) is that line's change, and its cancel is printed too.
    TableSession confirmedSession() const;
    TableSession kitchenBaseline() const;

    // Keeps what the kitchen is to hear of the cart that goes back to the tables until `kitchenTold`: a register
    // that stops before the kitchen heard of it prints it at its next start, and does not take up the binding it
    // was handing back. Answers the id to tell once the changes are on disk, so the print and the end of the binding
    // may follow.
    QCoro::Task<QString> keepKitchenChanges(Json kitchenChanges);
    void kitchenTold(const QString &id);
    // The kitchen changes an earlier process kept and did not print; each is answered once.
    std::vector<KitchenChanges> takeKitchenChangesLeft();

    // Items the price fallback took off and could not add back yet; they are sent before the next request for
    // the bound session.
    std::size_t pendingReAdds() const { return m_pendingReAdds.size(); }

    // No change of the cart is on its way to the server, nor any request of the binding: the session held is the
    // last the server said, and the cart holds nothing it has not answered.
    bool settled() const;
    // A copy of the bound order held changes made elsewhere that the cart has not been shown yet. Told by
    // orderChangedElsewhere whenever the binding settles, until `followed` says that the cart shows the order as
    // the copy held now has it.
    bool followPending() const { return m_changedElsewhere; }
    void followed();
    // The items this register added to the bound order that its latest copy no longer holds as active: another
    // register may have moved them to another order (or they were taken off). Each as the server last held it.
    std::vector<TableSessionItem> addedItemsNotHeld() const;
    // Those of `items` (this register's adds) that confirmedSession counts, each on the line that counts it: the
    // server held it right after this register's last change of that line. One moved away before that change is not
    // counted (the server's quantity after it already left it out).
    std::vector<TableSessionItem> countedInConfirmed(const std::vector<TableSessionItem> &items) const;
    // The server time from which items moved away from the bound order are looked for; none when not known.
    const std::optional<QString> &movesSince() const { return m_movesSince; }
    // The active items of the bound order's last open copy, with this register's adds: once the order is found
    // closed, what it held before.
    std::vector<TableSessionItem> itemsLastHeldOpen() const;

Q_SIGNALS:
    // A change met a version conflict again after it was worked out anew: the server's session is kept and the
    // change was not made.
    void changeRefused();
    // A change did not reach the server for another reason; a quantity change goes back out of the cart, other
    // changes stay there until the way back to the tables sends them again.
    void changeNotSaved(tallyra::ActiveTableSessionNotifier::NotSaved reason);
    // A change of the cart reached the server: what was told of an earlier one no longer needs the cashier.
    void changeSaved();
    // The server's copy of the bound order holds changes of its lines this register did not make (another
    // register's, met in a conflict, a read again or a poll), and nothing of the cart is on its way: the cart is to
    // show the order as the server holds it.
    void orderChangedElsewhere();

private:
    void endHandBackMessages();
    // How a request ended: `failed` answered with an error, `unreachable` without an answer, `refused` by a
    // conflict met twice, `dropped` for a binding that ended meanwhile or a change never sent.
    enum class Sent { applied, nothingToSend, failed, unreachable, refused, dropped };
    // A reduction of a product's items, as the server makes it: from the newest items of the product.
    struct Reduction {
        std::int64_t productId = 0;
        std::optional<std::int64_t> variationId;
        double quantity = 0;
    };
    // A change of the cart's quantities asked for the current binding and not ended yet. A voided one was asked
    // before an earlier change of the same product failed: it was worked out on top of that one, and is never sent.
    struct QuantityChange {
        std::uint64_t id = 0;
        std::int64_t productId = 0;
        std::optional<std::int64_t> variationId;
        CartUndo undo;
        bool voided = false;
    };
    // A line key this register changed: the server's quantity before its first change of the key and after its
    // last, with an item that stands for the line.
    struct ConfirmedLine {
        QString key;
        TableSessionItem item;
        double before = 0;
        double after = 0;
        // The client item ids the line held active at `after`; none for a line kept by an older process.
        std::optional<std::vector<QString>> itemsAfter = std::vector<QString>{};
    };
    // The request of one attempt, worked out from the session held at that moment; none when nothing is to send.
    using Attempt = std::function<std::optional<QCoro::Task<ApiResult<TableSession>>>(const TableSession &held)>;
    // The item updates of a change, worked out from the session held; empty when nothing is to send.
    using Updates = std::function<std::vector<Json>(const TableSession &held)>;
    using ItemUpdateCall = QCoro::Task<ApiResult<TableSession>> (TableSessionRepository::*)(std::int64_t, std::int64_t,
                                                                                            std::vector<Json>);

    static bool isCurrent(const QPointer<ActiveTableSessionNotifier> &self, std::uint64_t binding);
    static Sent failureOf(const ApiResult<TableSession> &result);
    // Whether the change is on the server (with nothing to send counted as such when asked); a change the server
    // did not take is told through changeNotSaved or changeRefused, while the notifier is still there.
    static bool reached(const QPointer<ActiveTableSessionNotifier> &self, Sent sent, bool nothingToSendCounts = true);
    std::uint64_t enlist(std::int64_t productId, std::optional<std::int64_t> variationId, CartUndo undo);
    // True, and the change forgotten, when it was voided meanwhile.
    bool voided(std::uint64_t change);
    // Ends a quantity change: one the server did not take goes back out of the cart, and the later ones of its
    // product are voided and go back too.
    void settle(std::uint64_t change, Sent sent);
    // What a request made of `held` on the server, `answer` being the session right after it alone.
    void confirmChange(const TableSession &held, const TableSession &answer);
    // An item added on `held`'s version; `answer` holds the server's copy of it.
    void confirmAdded(const TableSession &held, const TableSession &answer, const TableSessionItem &item);
    void confirmLine(const QString &key, const TableSessionItem &item, double before, double after,
                     std::vector<QString> itemsAfter);
    // The bound session with each changed line key at its quantity after (or before) this register's changes.
    TableSession withConfirmedLines(bool after) const;
    // Waits for the turn of a request of this binding, then sends the pending re-adds. Empty when the notifier
    // went or the binding changed meanwhile.
    QCoro::Task<TaskTurns::Turn> takeTurn(std::uint64_t binding);
    // Sends one versioned change; a conflict stores the server's session and sends the change worked out anew. A
    // reduction that got an error or no answer is counted when the session read again shows it made.
    QCoro::Task<Sent> sendChange(std::uint64_t binding, Attempt attempt,
                                 std::optional<Reduction> reduction = std::nullopt);
    // sendChange in the next turn of the current binding.
    QCoro::Task<Sent> sendInTurn(Attempt attempt);
    QCoro::Task<Sent> addItemNow(std::uint64_t binding, TableSessionItem item);
    Attempt removal(const Reduction &reduction);
    // One call on the session held when the binding's turn comes, sent once; none when nothing was sent.
    using Call = std::function<QCoro::Task<ApiResult<TableSession>>(const TableSession &held)>;
    QCoro::Task<std::optional<ApiResult<TableSession>>> callInTurn(std::uint64_t binding, Call call);
    Attempt itemUpdates(ItemUpdateCall call, Updates build);
    // The price fallback: each line whose items have another price loses them and gets them back at its price.
    QCoro::Task<Sent> replacePrices(std::uint64_t binding, std::vector<BagProductData> lines,
                                    std::optional<std::int64_t> priceGroupId);
    // The changes of the syncs, as sent; their callers tell what did not go through.
    QCoro::Task<Sent> sendPrices(std::vector<BagProductData> lines, std::optional<std::int64_t> priceGroupId);
    QCoro::Task<Sent> sendDiscounts(std::vector<BagProductData> lines);
    QCoro::Task<Sent> sendNotes(std::vector<BagProductData> lines);
    QCoro::Task<Sent> sendMeta(TableSessionMeta meta);
    void store(TableSession answer);
    void dropPendingReAdds();
    // Notes that `now`, the server's copy, holds other quantities than `held` (with this register's own reduction
    // made on it, when `own` says so), so that the cart follows it once nothing is on its way.
    void noteChangesElsewhere(const TableSession &held, const TableSession &now,
                              const std::optional<Reduction> &own = std::nullopt);
    // Tells orderChangedElsewhere once the binding is settled; a change still on its way tells when it ends.
    void tellChangesElsewhereWhenSettled();

    // A reduction sent, or about to be, whose answer was not yet acted on. One whose outcome is not known is settled
    // by the next read of the session as a reduction answered by an error is; an add by its client item id.
    struct PendingReduction {
        Reduction reduction;
        TableSession held; // the product's items as the reduction was sent on them
    };
    // Stores the binding as it is now (takes it off the preferences without a session); the caller decides whether
    // to wait for the disk.
    void keepBinding();
    // keepBinding, then waits until it is on disk: a change is sent only once the register would find it again.
    QCoro::Task<void> keepBindingOnDisk();
    void restoreBinding();
    // Settles the changes whose outcome was not known against the session read now.
    void settleUnsettled(const TableSession &now);
    void forgetPendingAdd(const std::optional<QString> &clientItemId);
    void forgetChangesOnTheirWay();
    void forgetPendingReduction(const PendingReduction *pending);
    // Whether the reduction shows as made in `now`, read after `held`.
    static bool reductionMade(const Reduction &reduction, const TableSession &held, const TableSession &now);
    // This register's own adds of the product that `held` holds and `now` no longer does went with its own
    // reduction (the server takes the newest items first): they went nowhere, so they are not looked for as moved.
    void forgetOwnAddsCut(const Reduction &reduction, const TableSession &held, const TableSession &now);

    TableSessionRepository &m_repository;
    Preferences m_preferences;
    std::vector<TableSessionItem> m_pendingAdds;
    std::vector<std::shared_ptr<PendingReduction>> m_pendingReductions;
    // Changes whose outcome is not known: taken up from the stored binding, or sent without an answer that said
    // what became of them; settled by the next read of the session.
    std::vector<TableSessionItem> m_unsettledAdds;
    std::vector<PendingReduction> m_unsettledReductions;
    // Names the binding in the stored records, so that a hand-back's kitchen changes tell which binding they end.
    QString m_stamp;
    std::vector<KitchenChanges> m_kitchenChangesLeft;
    // Changes with every setSession and clear, so that requests and answers of a former binding are dropped.
    std::uint64_t m_binding = 0;
    std::vector<TableSessionItem> m_pendingReAdds;
    std::vector<ConfirmedLine> m_confirmed;
    // The items this register added to the bound order, as the server took them (client item ids kept).
    std::vector<TableSessionItem> m_ownAdds;
    std::optional<QString> m_movesSince;
    // The bound order's last open copy, once a copy showed it closed.
    std::optional<TableSession> m_lastOpen;
    bool m_changedElsewhere = false;
    bool m_handingBack = false;
    // The order last handed back, until another is bound.
    std::optional<std::int64_t> m_handedBack;
    // What the screens show because of the hand-back, taken off them when it ends (endHandBackMessages).
    mutable std::vector<QString> m_handBackMessages;
    bool m_tellScheduled = false;
    std::vector<QuantityChange> m_quantityChanges;
    std::uint64_t m_lastChange = 0;
    TaskTurns m_turns;
};

extern const Provider<ActiveTableSessionNotifier> activeTableSessionProvider;

} // namespace tallyra
