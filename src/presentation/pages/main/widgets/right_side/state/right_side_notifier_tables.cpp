// The payment of a restaurant table order: the claim on the order kept on disk and named by its bag, the order
// closed on the server before any money is taken, and what a stop or a refusal left of such a claim.
#include "DB/invoices_database.h"
#include "core/services/app_helpers.h"
#include "core/storage/card_approval_store.h"
#include "core/storage/sync_log_store.h"
#include "core/storage/table_order_claim_store.h"
#include "core/utils/async.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"
#include "presentation/pages/main/widgets/tables/active_table_session_bridge.h"

#include <QDebug>

#include <algorithm>

namespace tallyra {

namespace {

QString claimTableName(const TableOrderClaim &claim) {
    return claim.tableLabel.isEmpty() ? AppHelpers::getTranslation(QStringLiteral("table")) + QLatin1Char(' ') +
                                            QString::number(claim.tableId.value_or(claim.sessionId))
                                      : claim.tableLabel;
}

// The order of `claim` left unpaid: a row of the sync log, where the shop looks for what did not reach the server as
// it should, naming the table, the order, the invoice number the server may hold it under, the amount and, when a
// user took the bill out of the cart, who did.
void recordTableOrderLeftUnpaid(const TableOrderClaim &claim, const QString &droppedBy) {
    const char *key = !claim.closed         ? "tables_order_close_unconfirmed_log"
                      : droppedBy.isEmpty() ? "tables_order_left_unpaid_log"
                                            : "tables_order_left_unpaid_by_log";
    SyncLogStore::Entry entry;
    entry.endpoint = QStringLiteral("/api/table-sessions/%1/close").arg(claim.sessionId);
    // Isolated, so that a name, a number or an amount in either script keeps its place.
    QString message = AppHelpers::getTranslation(QString::fromLatin1(key))
                          .arg(QChar(0x2068) + claimTableName(claim) + QChar(0x2069),
                               AppHelpers::isolateLeftToRight(QString::number(claim.sessionId)),
                               AppHelpers::isolateLeftToRight(claim.invoiceRef),
                               AppHelpers::isolateLeftToRight(AppHelpers::formatCurrency(claim.amount)));
    if (claim.closed && !droppedBy.isEmpty())
        message = message.arg(QChar(0x2068) + droppedBy + QChar(0x2069));
    entry.message = message;
    entry.refNo = claim.invoiceRef;
    entry.request = Json{{"session_id", claim.sessionId},
                         {"table_id", claim.tableId ? Json(*claim.tableId) : Json()},
                         {"client_close_uuid", toStdString(claim.closeUuid)},
                         {"invoice_ref", toStdString(claim.invoiceRef)},
                         {"amount", claim.amount},
                         {"closed", claim.closed},
                         {"dropped_by", droppedBy.isEmpty() ? Json() : Json(toStdString(droppedBy))}};
    entry.status = SyncLogStore::warningStatus;
    entry.syncType = SyncLogStore::tableOrderSyncType;
    spawn(SyncLogStore::record(std::move(entry)), QStringLiteral("A table order left unpaid goes in the sync log"));
}

// Kept as dropped, on disk with the rest of the preferences, and written in the sync log. `droppedBy`: the user who
// took the bill out of the cart, empty when a start found no bag left for it.
void dropTableOrderClaim(const std::shared_ptr<KeyValueStore> &preferences, const TableOrderClaim &claim,
                         const QString &droppedBy = {}) {
    qWarning().noquote() << "The order of table session" << claim.sessionId
                         << (claim.closed ? "closed on the server" : "whose close was not confirmed") << "for invoice"
                         << claim.invoiceRef << "leaves the cart unpaid; its number stays reserved"
                         << (droppedBy.isEmpty() ? QString() : QStringLiteral("(dropped by %1)").arg(droppedBy));
    try {
        TableOrderClaimStore(preferences).markDropped(claim.closeUuid);
    } catch (const std::exception &e) {
        qWarning().noquote() << "The claim on table order" << claim.sessionId
                             << "could not be kept as dropped:" << e.what();
    }
    recordTableOrderLeftUnpaid(claim, droppedBy);
}

} // namespace

bool RightSideNotifier::soldUnderClaim(const Invoice &stored, const TableOrderClaim &claim) {
    return !claim.saleAt.isEmpty() && stored.invoiceDateTime == claim.saleAt &&
           (!claim.tableId || stored.tableId == claim.tableId);
}

std::optional<TableOrderClaim> RightSideNotifier::tableOrderClaimOf(const BagData &bag) const {
    if (!bag.table_close_uuid || !bag.table_session_id)
        return std::nullopt;
    try {
        std::optional<TableOrderClaim> claim =
            TableOrderClaimStore(m_storage.preferences()).find(*bag.table_close_uuid);
        // A dropped claim bills nothing: its bag (a stop before the bag let go of it) is no bill of the order.
        if (claim && !claim->dropped && claim->sessionId == *bag.table_session_id)
            return claim;
    } catch (const std::exception &e) {
        qWarning().noquote() << "The claim on table order" << *bag.table_session_id << "could not be read:" << e.what();
    }
    return std::nullopt;
}

std::optional<TableOrderClaim> RightSideNotifier::closedTableOrderHeld(const BagData &bag) const {
    std::optional<TableOrderClaim> claim = tableOrderClaimOf(bag);
    if (!claim || !claim->closed || !bag.bag_products || bag.bag_products->empty())
        return std::nullopt;
    return claim;
}

std::optional<std::optional<std::int64_t>> RightSideNotifier::heldBillPriceGroup(int bagIndex) const {
    // The bags shown: the screens ask at every render, which must not read the stored bags before their veil.
    const SharedList<BagData> &shown = state().bags;
    if (bagIndex < 0 || std::size_t(bagIndex) >= shown.size())
        return std::nullopt;
    return heldBillPriceGroup(shown[std::size_t(bagIndex)]);
}

std::optional<std::optional<std::int64_t>> RightSideNotifier::heldBillPriceGroup(const BagData &bag) const {
    const std::optional<TableOrderClaim> held = closedTableOrderHeld(bag);
    if (!held || !held->priceGroupKept)
        return std::nullopt;
    return held->priceGroupId;
}

QString RightSideNotifier::closedTableOrderText(const char *key, const TableOrderClaim &claim) {
    // Isolated, so that a name or an amount in either script keeps its place in the sentence.
    return AppHelpers::getTranslation(QString::fromLatin1(key))
        .arg(QChar(0x2068) + claimTableName(claim) + QChar(0x2069),
             AppHelpers::isolateLeftToRight(AppHelpers::formatCurrency(claim.amount)));
}

std::optional<QString> RightSideNotifier::lineAddRefusal(int bagIndex) const {
    const auto stored = m_storage.bagList();
    if (bagIndex >= 0 && std::size_t(bagIndex) < stored->size())
        if (const std::optional<TableOrderClaim> held = closedTableOrderHeld((*stored)[std::size_t(bagIndex)])) {
            // It tells of this bill only: it goes once the bill is paid or another cart is shown.
            QString refusal = closedTableOrderText("tables_closed_order_no_additions", *held);
            rememberCartMessage(refusal);
            return refusal;
        }
    if (const ActiveTableSession *table = ActiveTableSessionBridge::holder(); table && table->handingBack()) {
        QString refusal = AppHelpers::getTranslation(QStringLiteral("tables_order_going_back"));
        table->rememberHandBackMessage(refusal);
        return refusal;
    }
    return std::nullopt;
}

RightSideNotifier::AddStart RightSideNotifier::addStart(int bagIndex) const {
    AddStart start(bagIndex);
    start.read = true;
    const auto stored = m_storage.bagList();
    if (bagIndex >= 0 && std::size_t(bagIndex) < stored->size())
        start.tableOrder = (*stored)[std::size_t(bagIndex)].table_session_id;
    return start;
}

RightSideNotifier::AddPlace RightSideNotifier::addPlace(AddStart start) const {
    if (!start.read)
        start = addStart(start.bagIndex);
    if (!start.tableOrder)
        return {start.bagIndex, std::nullopt};
    const auto stored = m_storage.bagList();
    const auto holds = [&](int index) {
        return index >= 0 && std::size_t(index) < stored->size() &&
               (*stored)[std::size_t(index)].table_session_id == start.tableOrder;
    };
    if (holds(start.bagIndex))
        return {start.bagIndex, std::nullopt};
    for (int index = 0; std::size_t(index) < stored->size(); ++index)
        if (holds(index))
            return {index, std::nullopt};
    const ActiveTableSession *table = ActiveTableSessionBridge::holder();
    const bool wentBack = table && table->handedBack(*start.tableOrder);
    QString refusal = AppHelpers::getTranslation(
        QString::fromLatin1(wentBack ? "tables_order_going_back" : "tables_order_left_nothing_added"));
    if (wentBack)
        table->rememberHandBackMessage(refusal);
    return {-1, std::move(refusal)};
}

std::optional<QString> RightSideNotifier::amountChangeRefusal(int bagIndex) const {
    const auto stored = m_storage.bagList();
    if (bagIndex < 0 || std::size_t(bagIndex) >= stored->size())
        return std::nullopt;
    const std::optional<TableOrderClaim> held = closedTableOrderHeld((*stored)[std::size_t(bagIndex)]);
    if (!held)
        return std::nullopt;
    QString refusal = closedTableOrderText("tables_closed_order_lines_fixed", *held);
    rememberCartMessage(refusal);
    return refusal;
}

std::optional<QString> RightSideNotifier::heldBillBanner(int bagIndex) const {
    const auto stored = m_storage.bagList();
    if (bagIndex < 0 || std::size_t(bagIndex) >= stored->size())
        return std::nullopt;
    const std::optional<TableOrderClaim> held = closedTableOrderHeld((*stored)[std::size_t(bagIndex)]);
    if (!held)
        return std::nullopt;
    // A card payment of the bill on record: "not paid yet" would have the cashier clear a bill whose card may be
    // charged.
    if (const std::optional<CardApproval> charge = heldCardCharge(bagIndex))
        return closedTableOrderText(charge->pending ? "tables_held_bill_charge_pending_banner"
                                                    : "tables_held_bill_charged_banner",
                                    *held)
            .arg(AppHelpers::isolateLeftToRight(AppHelpers::formatCurrency(charge->amount)));
    return closedTableOrderText("tables_held_bill_banner", *held);
}

void RightSideNotifier::releaseClosedTableOrder(int bagIndex, const QString &droppedBy) {
    const auto stored = m_storage.bagList();
    if (bagIndex < 0 || std::size_t(bagIndex) >= stored->size())
        return;
    const std::optional<TableOrderClaim> claim = tableOrderClaimOf((*stored)[std::size_t(bagIndex)]);
    // The bag lets go first: a stop before the claim is dropped leaves a claim with no bag, which the next start
    // drops and puts on record itself.
    if (const auto bags = changeStoredBag(bagIndex, [](BagData &changed) {
            changed.table_session_id.reset();
            changed.table_close_uuid.reset();
            changed.kept_discount.reset();
        }))
        update([&](RightSideState &next) { next.bags = SharedList<BagData>(bags); });
    if (claim)
        dropTableOrderClaim(m_storage.preferences(), *claim, droppedBy);
}

void RightSideNotifier::setStoredTableClaim(int bagIndex, std::optional<QString> closeUuid) {
    if (const auto bags =
            changeStoredBag(bagIndex, [&closeUuid](BagData &bag) { bag.table_close_uuid = std::move(closeUuid); }))
        update([&](RightSideState &next) { next.bags = SharedList<BagData>(bags); });
}

std::optional<QString> RightSideNotifier::callInvoiceRefusal(const BagData &bag) {
    if (!bag.table_session_id)
        return std::nullopt;
    return AppHelpers::getTranslation(QStringLiteral("tables_call_invoice_refused"));
}

QCoro::Task<void> RightSideNotifier::settleTableOrderClaims() {
    QPointer<RightSideNotifier> self(this);
    const std::shared_ptr<KeyValueStore> preferences = m_storage.preferences();
    if (!preferences)
        co_return;
    const auto bagOf = [this](const QString &closeUuid) {
        const auto bags = m_storage.bagList();
        const auto found = std::find_if(bags->begin(), bags->end(),
                                        [&closeUuid](const BagData &bag) { return bag.table_close_uuid == closeUuid; });
        return found == bags->end() ? -1 : int(found - bags->begin());
    };
    try {
        for (const TableOrderClaim &claim : TableOrderClaimStore(preferences).all()) {
            if (claim.dropped)
                continue;
            std::optional<Invoice> stored;
            if (!claim.invoiceRef.isEmpty()) {
                auto looking = InvoicesDatabase::instance().readInvoiceByInvoiceId(claim.invoiceRef);
                stored = co_await std::move(looking);
                if (!self)
                    co_return;
            }
            const bool sold = stored && soldUnderClaim(*stored, claim);
            if (sold) {
                // Stopped between the save and the removal of the paid bag: its lines are sold, and a card charge
                // the bag names is recorded by that sale; it goes after the bag, as after a save.
                bool left = false;
                for (int position = bagOf(claim.closeUuid); position >= 0; position = bagOf(claim.closeUuid)) {
                    const std::optional<CardApproval> charge = heldCardCharge(position);
                    if (charge && !soldWithCharge(*stored, *charge)) {
                        qWarning().noquote() << "The bag of table order" << claim.sessionId << "holds invoice"
                                             << claim.invoiceRef << "which is stored, and a card charge of"
                                             << charge->amount << "it does not record; it stays for the cashier";
                        left = true;
                        break;
                    }
                    qWarning().noquote() << "The bag of table order" << claim.sessionId << "holds invoice"
                                         << claim.invoiceRef << "which is stored; it leaves the cart";
                    if (charge)
                        setStoredCharge(position, {});
                    removeBag(position);
                    if (bagOf(claim.closeUuid) == position) {
                        left = true;
                        break;
                    }
                    if (charge)
                        CardApprovalStore(preferences).remove(charge->reference, charge->amount);
                }
                if (left)
                    continue;
            } else if (bagOf(claim.closeUuid) >= 0) {
                continue;
            } else {
                // No bag left to bill it: the server may hold the order under the claim's number all the same.
                qWarning().noquote() << "The claim on table order" << claim.sessionId << "for invoice"
                                     << claim.invoiceRef << "has no bag left and no stored sale";
                dropTableOrderClaim(preferences, claim);
                continue;
            }
            TableOrderClaimStore(preferences).remove(claim.closeUuid);
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << "The kept table order claims could not be settled:" << e.what();
    }
}

} // namespace tallyra
