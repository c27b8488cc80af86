// The payment of a restaurant table order: the claim on the order kept on disk and named by its bag, the order
// closed on the server before any money is taken, and what a stop or a refusal left of such a claim.
#include "DB/invoices_database.h"
#include "core/services/app_helpers.h"
#include "core/storage/table_order_claim_store.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"

#include <QDebug>

#include <algorithm>

namespace tallyra {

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
        if (claim && claim->sessionId == *bag.table_session_id)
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

QString RightSideNotifier::closedTableOrderText(const char *key, const TableOrderClaim &claim) {
    const QString table = claim.tableLabel.isEmpty()
                              ? AppHelpers::getTranslation(QStringLiteral("table")) + QLatin1Char(' ') +
                                    QString::number(claim.tableId.value_or(claim.sessionId))
                              : claim.tableLabel;
    // Isolated, so that a name or an amount in either script keeps its place in the sentence.
    return AppHelpers::getTranslation(QString::fromLatin1(key))
        .arg(QChar(0x2068) + table + QChar(0x2069),
             AppHelpers::isolateLeftToRight(AppHelpers::formatCurrency(claim.amount)));
}

void RightSideNotifier::releaseClosedTableOrder(int bagIndex) {
    const auto stored = m_storage.bagList();
    if (bagIndex < 0 || std::size_t(bagIndex) >= stored->size())
        return;
    const BagData &bag = (*stored)[std::size_t(bagIndex)];
    if (const std::optional<TableOrderClaim> claim = tableOrderClaimOf(bag)) {
        qWarning().noquote() << "The order of table session" << claim->sessionId << "closed on the server for invoice"
                             << claim->invoiceRef << "leaves the cart unpaid, as the cashier chose";
        try {
            TableOrderClaimStore(m_storage.preferences()).remove(claim->closeUuid);
        } catch (const std::exception &e) {
            qWarning().noquote() << "The claim on table order" << claim->sessionId
                                 << "could not be dropped:" << e.what();
        }
    }
    if (const auto bags = changeStoredBag(bagIndex, [](BagData &changed) {
            changed.table_session_id.reset();
            changed.table_close_uuid.reset();
        }))
        update([&](RightSideState &next) { next.bags = SharedList<BagData>(bags); });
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
            std::optional<Invoice> stored;
            if (!claim.invoiceRef.isEmpty()) {
                auto looking = InvoicesDatabase::instance().readInvoiceByInvoiceId(claim.invoiceRef);
                stored = co_await std::move(looking);
                if (!self)
                    co_return;
            }
            const bool sold = stored && soldUnderClaim(*stored, claim);
            if (sold) {
                // Stopped between the save and the removal of the paid bag: its lines are sold.
                for (int position = bagOf(claim.closeUuid); position >= 0; position = bagOf(claim.closeUuid)) {
                    qWarning().noquote() << "The bag of table order" << claim.sessionId << "holds invoice"
                                         << claim.invoiceRef << "which is stored; it leaves the cart";
                    removeBag(position);
                }
            } else if (bagOf(claim.closeUuid) >= 0) {
                continue;
            } else {
                qWarning().noquote() << "The claim on table order" << claim.sessionId << "for invoice"
                                     << claim.invoiceRef << (claim.closed ? "(closed on the server)" : "")
                                     << "has no bag left and no stored sale; the order is not billed here";
            }
            TableOrderClaimStore(preferences).remove(claim.closeUuid);
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << "The kept table order claims could not be settled:" << e.what();
    }
}

} // namespace tallyra
