// The bags: reading them, adding, selecting, clearing and removing one, the reset after a checkout and a table
// session loaded into the cart.
#include "DB/invoices_database.h"
#include "DB/refunds_database.h"
#include "core/services/app_helpers.h"
#include "core/services/table_session_mapper.h"
#include "core/storage/manual_cart_price_store.h"
#include "core/utils/async.h"
#include "presentation/components/app_toast.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"
#include "presentation/pages/main/widgets/tables/active_table_session_bridge.h"

#include <QDebug>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

namespace tallyra {

namespace {

// A bag that keeps only its lines: customer, currency, payment method, card type and caller name are gone.
BagData bagWithLines(std::int64_t index, std::optional<std::vector<BagProductData>> lines) {
    BagData bag;
    bag.index = index;
    bag.bag_products = std::move(lines);
    return bag;
}

// Stored bags carry a nameless cash method when none was chosen; the cashier sees cash by its name.
PaymentMethod shownPayment(const BagData &bag) {
    if (!bag.selected_payment ||
        (bag.selected_payment->id == 1 && bag.selected_payment->name.value_or(QString()).isEmpty()))
        return RightSideNotifier::cashPayment();
    return *bag.selected_payment;
}

// Whether the state has the refund or the edit whose lines the bag holds open.
bool opensDocumentOf(const RightSideState &state, const BagData &bag) {
    if (bag.edit_invoice_id)
        return state.isEditing && !state.editingRefund && state.editingInvoice &&
               state.editingInvoice->id == bag.edit_invoice_id;
    if (bag.refund_id)
        return state.editingRefund && state.editingRefund->id == bag.refund_id;
    return !state.editingRefund && state.refundSourceInvoice && state.refundSourceInvoice->id == bag.refund_sale_id;
}

// The bags after one left: each keeps all it holds and takes its position as its index. A bag keeps its
// customer, payment method and above all the number of a card payment taken for it and not yet saved, so that
// its checkout finds that payment again instead of charging the card a second time.
std::vector<BagData> renumbered(std::vector<BagData> bags) {
    for (size_t position = 0; position < bags.size(); ++position)
        bags[position].index = std::int64_t(position);
    return bags;
}

} // namespace

void RightSideNotifier::fetchBags() {
    // The bags shown stay while they are read: an empty list shown for that moment made the panel throw its
    // pages away and build every line again. Bags already in memory are published at once, with no busy moment.
    if (m_storage.bagsNeedReading())
        update([](RightSideState &next) { next.isBagsLoading = true; });
    auto bags = m_storage.bagList();
    // There is always a bag to sell into, even after someone stored an empty list.
    if (bags->empty()) {
        storeBags({LocalStorage::emptyBag()});
        bags = m_storage.bagList();
    }
    if (!std::exchange(m_cardApprovalsSettling, true))
        spawn(settleCardApprovalsOfStoredSales(), QStringLiteral("Settling the card approvals of stored sales"));
    if (!std::exchange(m_tableClaimsSettling, true))
        spawn(settleTableOrderClaims(), QStringLiteral("Settling the claims on table orders"));
    update([&](RightSideState &next) {
        // A selection from before the bags changed elsewhere may name no bag any more.
        if (size_t(next.selectedBagIndex) >= bags->size() || next.selectedBagIndex < 0)
            next.selectedBagIndex = int(bags->size()) - 1;
        const BagData &bag = (*bags)[size_t(next.selectedBagIndex)];
        next.isBagsLoading = false;
        next.isActive = false;
        next.isPromoCodeLoading = false;
        next.coupon = std::nullopt;
        next.bags = SharedList<BagData>(bags);
        next.selectedUser = bag.selected_user;
        next.selectedPayment = shownPayment(bag);
    });
    // The selected cart's own discount and coupon, kept while another was selected (also before a restart).
    if (const RightSideState &now = state(); !now.isEditing && !now.refundSourceInvoice && !now.editingRefund)
        takeSaleDiscountOf(now.selectedBagIndex);
}

namespace {

// The stored document is the one a cart's mark names as saved: under its number, at its time with its total and
// edit count, or edited again since.
bool savedAsMarked(const BagSaving &mark, const std::optional<QString> &at, std::int64_t editCount, double total) {
    if (editCount != mark.editCount)
        return editCount > mark.editCount;
    return at.value_or(QString()) == mark.at && std::abs(total - mark.total) < 0.005;
}

} // namespace

QCoro::Task<std::optional<QString>> RightSideNotifier::settleSavedCarts() {
    QPointer<RightSideNotifier> self(this);
    std::optional<QString> told;
    // A save under way holds its own cart's mark.
    if (state().isOrderLoading)
        co_return told;
    std::vector<BagSaving> marks;
    for (const BagData &bag : *m_storage.bagList())
        if (bag.saving && !bag.card_charge_ref && !bag.table_close_uuid)
            marks.push_back(*bag.saving);
    for (const BagSaving &mark : marks) {
        const auto markedBag = [this, &mark]() -> std::optional<BagData> {
            for (const BagData &bag : *m_storage.bagList())
                if (bag.saving == mark)
                    return bag;
            return std::nullopt;
        };
        const std::optional<BagData> bag = markedBag();
        if (!bag)
            continue;
        bool stored = false;
        try {
            if (mark.document == QLatin1String("refund")) {
                if (bag->refund_sale_id) {
                    auto reading = RefundsDatabase::instance().getRefundsForSourceInvoiceDbId(*bag->refund_sale_id);
                    const std::vector<Refund> refunds = co_await std::move(reading);
                    stored = std::any_of(refunds.begin(), refunds.end(), [&mark](const Refund &refund) {
                        return refund.refundId == mark.number &&
                               savedAsMarked(mark, refund.refundDateTime, refund.editCount.value_or(0),
                                             refund.total.value_or(0));
                    });
                }
            } else {
                auto reading = InvoicesDatabase::instance().readInvoiceByInvoiceId(mark.number);
                const std::optional<Invoice> invoice = co_await std::move(reading);
                stored = invoice && savedAsMarked(mark, invoice->invoiceDateTime, invoice->editCount.value_or(0),
                                                  invoice->total.value_or(0));
            }
        } catch (const std::exception &e) {
            qWarning().noquote() << "Whether" << mark.number
                                 << "was saved could not be read; its cart stays as it is:" << e.what();
            continue;
        }
        if (!self || state().isOrderLoading)
            co_return told;
        // The cart as it is now, found by its mark.
        const auto now = m_storage.bagList();
        const auto found =
            std::find_if(now->begin(), now->end(), [&mark](const BagData &kept) { return kept.saving == mark; });
        if (found == now->end())
            continue;
        const int position = int(found - now->begin());
        if (!stored) {
            qWarning().noquote() << mark.number
                                 << "was not saved before the register stopped; its cart keeps its lines";
            setSavingMark(position, std::nullopt);
            continue;
        }
        qWarning().noquote() << mark.number << "was saved before the register stopped; its lines leave the cart";
        const bool call = mark.document == QLatin1String("call");
        if (call) {
            const auto bags = changeStoredBag(position, [](BagData &kept) {
                kept.bag_products.emplace();
                kept.caller_name.reset();
                kept.saving.reset();
            });
            update([&](RightSideState &next) { next.bags = SharedList<BagData>(bags); });
        } else {
            removeBag(position);
        }
        const char *key = call                                       ? "call_saved_before_stop"
                          : mark.document == QLatin1String("refund") ? "refund_saved_before_stop"
                                                                     : "invoice_saved_before_stop";
        told = AppHelpers::getTranslation(QString::fromLatin1(key)).arg(AppHelpers::isolateLeftToRight(mark.number));
    }
    if (told) {
        auto totalling = fetchCarts();
        co_await std::move(totalling);
    }
    co_return told;
}

void RightSideNotifier::setSavingMark(int bagIndex, std::optional<BagSaving> saving) {
    if (const auto bags = changeStoredBag(bagIndex, [&saving](BagData &bag) { bag.saving = std::move(saving); }))
        update([&](RightSideState &next) { next.bags = SharedList<BagData>(bags); });
}

QCoro::Task<std::optional<QString>> RightSideNotifier::reopenStoredDocument(Reopening hooks) {
    QPointer<RightSideNotifier> self(this);
    // A document saved right before a stop is not opened again.
    auto settling = settleSavedCarts();
    const std::optional<QString> saved = co_await std::move(settling);
    if (!self)
        co_return saved;
    auto reopening = reopenKeptDocument(std::move(hooks));
    const std::optional<QString> told = co_await std::move(reopening);
    co_return told ? told : saved;
}

QCoro::Task<std::optional<QString>> RightSideNotifier::reopenKeptDocument(Reopening hooks) {
    QPointer<RightSideNotifier> self(this);
    const auto marked = [](const std::vector<BagData> &bags) {
        return std::find_if(bags.begin(), bags.end(), [](const BagData &bag) { return bag.holdsDocument(); });
    };
    const auto stored = m_storage.bagList();
    if (marked(*stored) == stored->end())
        co_return std::nullopt;
    const BagData kept = *marked(*stored);
    if (opensDocumentOf(state(), kept) || (!kept.refund_sale_id && !kept.edit_invoice_id))
        co_return std::nullopt;
    // Never over a checkout under way or another open document: they hold the cart and its discount. The document
    // stays in its bag for the next start.
    const auto cartBusy = [this] {
        const RightSideState &now = state();
        return now.isOrderLoading || now.isEditing || now.refundSourceInvoice || now.editingRefund;
    };
    if (cartBusy())
        co_return std::nullopt;
    // As the lists open a document: its price list first, so that the cart prices its lines and modifiers with it.
    const auto selectPriceGroup = [this, &hooks](std::optional<std::int64_t> priceGroupId) {
        if (hooks.selectPriceGroup)
            hooks.selectPriceGroup(priceGroupId);
        else
            updateSelectedPriceGroupId(priceGroupId);
    };
    // An edit is taken up only by a user the lists would let open it (their rights known); refused, it stays in its
    // bag for one who may.
    std::optional<QString> keptFor;
    const auto keptText = [](const char *kept, const std::optional<QString> &number) {
        return AppHelpers::getTranslation(QString::fromLatin1(kept))
            .arg(AppHelpers::isolateLeftToRight(number.value_or(QString())));
    };
    try {
        if (kept.edit_invoice_id) {
            auto reading = InvoicesDatabase::instance().readHydratedInvoice(*kept.edit_invoice_id);
            const std::optional<Invoice> invoice = co_await std::move(reading);
            if (!self || cartBusy())
                co_return std::nullopt;
            // Only an unsent sale or call is changed, as the invoices list and the call invoices offer them; a call
            // paid right before the stop, its bag not gone yet, is that sale by now. Paying a waiting call takes no
            // right; changing a sale does.
            const std::int64_t status = invoice ? invoice->status.value_or(-1) : -1;
            if (invoice && invoice->isSynced.value_or(0) != 1 && (status == 0 || status == 1)) {
                const char *refusal = nullptr;
                if (status == 1 && hooks.editRefusal) {
                    auto asking = hooks.editRefusal();
                    refusal = co_await std::move(asking);
                    if (!self || cartBusy())
                        co_return std::nullopt;
                }
                if (refusal) {
                    keptFor = keptText("invoice_edit_kept_in_cart", invoice->invoiceId);
                } else {
                    selectPriceGroup(invoice->priceGroupId);
                    auto loading = loadInvoiceForEdit(*invoice, false, true);
                    co_await std::move(loading);
                }
            }
        } else if (kept.refund_id) {
            auto reading = RefundsDatabase::instance().getRefundsForSourceInvoiceDbId(*kept.refund_sale_id);
            const std::vector<Refund> refunds = co_await std::move(reading);
            if (!self || cartBusy())
                co_return std::nullopt;
            const auto edited = std::find_if(refunds.begin(), refunds.end(),
                                             [&kept](const Refund &refund) { return refund.id == kept.refund_id; });
            if (edited != refunds.end() && edited->isSynced.value_or(0) != 1) {
                const char *refusal = nullptr;
                if (hooks.editRefusal) {
                    auto asking = hooks.editRefusal();
                    refusal = co_await std::move(asking);
                    if (!self || cartBusy())
                        co_return std::nullopt;
                }
                if (refusal) {
                    keptFor = keptText("refund_edit_kept_in_cart", edited->refundId);
                } else {
                    selectPriceGroup(edited->priceGroupId);
                    auto loading = loadRefundForEdit(*edited, true);
                    co_await std::move(loading);
                }
            }
        } else {
            auto reading = InvoicesDatabase::instance().readHydratedInvoice(*kept.refund_sale_id);
            const std::optional<Invoice> sale = co_await std::move(reading);
            if (!self || cartBusy())
                co_return std::nullopt;
            // Only a completed sale is refunded, as the invoices list offers it.
            if (sale && sale->status.value_or(-1) == 1) {
                selectPriceGroup(sale->priceGroupId);
                auto loading = loadInvoiceForRefund(*sale, true);
                co_await std::move(loading);
            }
        }
    } catch (const std::exception &e) {
        // Not "no longer made": a read that failed now leaves the cashier's lines in their bag for the next start.
        qWarning().noquote() << "The document kept in the cart could not be read again:" << e.what();
        co_return std::nullopt;
    }
    if (!self || opensDocumentOf(state(), kept))
        co_return std::nullopt;
    if (keptFor) {
        qWarning().noquote() << "The" << (kept.holdsEdit() ? "edit of invoice" : "edit of refund")
                             << *(kept.holdsEdit() ? kept.edit_invoice_id : kept.refund_id)
                             << "kept in the cart stays unopened: the signed-in user may not make it";
        // Said of the edit waiting in the cart shown: it goes once that cart lets it go.
        rememberCartMessage(*keptFor);
        co_return keptFor;
    }
    // That document cannot be made any more: its lines leave the cart rather than stay to be sold.
    const auto now = m_storage.bagList();
    for (std::size_t position = 0; position < now->size(); ++position) {
        const BagData &bag = (*now)[position];
        if (bag.refund_sale_id != kept.refund_sale_id || bag.refund_id != kept.refund_id ||
            bag.edit_invoice_id != kept.edit_invoice_id)
            continue;
        if (std::optional<QString> held = bagDropRefusal(int(position))) {
            // A card payment taken for those lines (a waiting call paid, its save cut short) stays with them: they
            // are sold as a sale of their own, which records it.
            qWarning().noquote() << "The document kept in the cart cannot be opened again; its lines stay in the cart"
                                 << "as a sale with the card payment taken for them";
            const auto bags = changeStoredBag(int(position), [](BagData &left) {
                left.refund_sale_id.reset();
                left.refund_id.reset();
                left.edit_invoice_id.reset();
            });
            update([&](RightSideState &next) { next.bags = SharedList<BagData>(bags); });
            co_return held;
        }
        qWarning().noquote() << "The" << (kept.holdsEdit() ? "edit of invoice" : "refund of sale")
                             << *(kept.holdsEdit() ? kept.edit_invoice_id : kept.refund_sale_id)
                             << "kept in the cart cannot be opened again; its lines left the cart";
        removeBag(int(position));
        auto totalling = fetchCarts();
        co_await std::move(totalling);
        co_return AppHelpers::getTranslation(
            QString::fromLatin1(kept.holdsEdit() ? "invoice_edit_cart_not_reopened" : "refund_cart_not_reopened"));
    }
    co_return std::nullopt;
}

void RightSideNotifier::selectOpenDocumentBag() {
    const int position = openDocumentBag();
    if (position >= 0 && position != state().selectedBagIndex)
        update([position](RightSideState &next) { next.selectedBagIndex = position; });
}

int RightSideNotifier::openDocumentBag() const {
    const auto bags = m_storage.bagList();
    for (std::size_t position = 0; position < bags->size(); ++position)
        if ((*bags)[position].holdsDocument() && opensDocumentOf(state(), (*bags)[position]))
            return int(position);
    return -1;
}

std::optional<QString> RightSideNotifier::bagChangeRefusal(std::optional<int> index) const {
    const RightSideState &now = state();
    if (!now.isEditing && !now.editingRefund && !now.refundSourceInvoice)
        return std::nullopt;
    if (index && *index == openDocumentBag())
        return std::nullopt;
    const auto number = [](const std::optional<QString> &text) {
        return AppHelpers::isolateLeftToRight(text.value_or(QString()));
    };
    QString refusal;
    if (now.editingRefund)
        refusal = AppHelpers::getTranslation(QStringLiteral("refund_edit_holds_its_cart"))
                      .arg(number(now.editingRefund->refundId));
    else if (now.refundSourceInvoice)
        refusal = AppHelpers::getTranslation(QStringLiteral("refund_holds_its_cart"))
                      .arg(number(now.refundSourceInvoice->invoiceId));
    else
        refusal = AppHelpers::getTranslation(QStringLiteral("invoice_edit_holds_its_cart"))
                      .arg(number(now.editingInvoice ? now.editingInvoice->invoiceId : std::nullopt));
    // It tells of the open document only: it goes once that document leaves the cart.
    rememberCartMessage(refusal);
    return refusal;
}

std::optional<QString> RightSideNotifier::bagDropRefusal(int bagIndex) const {
    const std::optional<CardApproval> held = heldCardCharge(bagIndex);
    if (!held)
        return std::nullopt;
    // One whose outcome is not known is settled by the cashier's answer, which its next Save asks for.
    const QString refusal =
        AppHelpers::getTranslation(
            QString::fromLatin1(held->pending ? "card_charge_pending_holds_its_cart" : "card_charge_holds_its_cart"))
            .arg(AppHelpers::formatCurrency(held->amount));
    rememberCartMessage(refusal);
    return refusal;
}

namespace {

// A line's identity for what a card charge was taken for: its product, variation, unit and modifiers; a note
// written later leaves it the same line.
QString chargedLineKey(const BagProductData &line) {
    CartLineIdentity identity = CartLineIdentity::of(line);
    identity.note.reset();
    return ManualCartPriceStore::lineKey(identity);
}

} // namespace

std::vector<ChargedLine> RightSideNotifier::chargedLinesOf(const std::vector<BagProductData> &lines) {
    std::vector<ChargedLine> charged;
    for (const BagProductData &line : lines) {
        const QString key = chargedLineKey(line);
        const auto same =
            std::find_if(charged.begin(), charged.end(), [&key](const ChargedLine &kept) { return kept.key == key; });
        if (same == charged.end())
            charged.push_back({key, line.quantity.value_or(0)});
        else
            same->quantity += line.quantity.value_or(0);
    }
    return charged;
}

std::optional<QString> RightSideNotifier::lineChangeRefusal(int bagIndex, int position,
                                                            std::optional<double> quantity) const {
    std::optional<QString> refusal = bagDropRefusal(bagIndex);
    if (!refusal)
        return std::nullopt;
    const auto bags = m_storage.bagList();
    if (bagIndex < 0 || std::size_t(bagIndex) >= bags->size())
        return refusal;
    const BagData &bag = (*bags)[std::size_t(bagIndex)];
    if (!bag.card_charged_lines || !bag.bag_products || position < 0 ||
        std::size_t(position) >= bag.bag_products->size())
        return refusal;
    const std::vector<BagProductData> &lines = *bag.bag_products;
    const QString key = chargedLineKey(lines[std::size_t(position)]);
    double charged = 0;
    for (const ChargedLine &line : *bag.card_charged_lines)
        if (line.key == key)
            charged += line.quantity;
    if (!(charged > 0))
        return std::nullopt;
    if (!quantity)
        return refusal;
    double held = 0;
    for (const BagProductData &line : lines)
        if (chargedLineKey(line) == key)
            held += line.quantity.value_or(0);
    const double left = held - lines[std::size_t(position)].quantity.value_or(0) + std::max(0.0, *quantity);
    // Weighed quantities are reals: a hair below counts as all of it.
    return left >= charged - 1e-9 ? std::nullopt : refusal;
}

void RightSideNotifier::rememberCartMessage(const QString &message) const {
    const CartMatter matter = cartMatter();
    const auto shown = std::find_if(m_cartMessages.begin(), m_cartMessages.end(),
                                    [&message](const auto &kept) { return kept.first == message; });
    if (shown != m_cartMessages.end())
        shown->second = matter;
    else
        m_cartMessages.emplace_back(message, matter);
}

RightSideNotifier::CartMatter RightSideNotifier::cartMatter() const {
    const RightSideState &now = state();
    CartMatter matter;
    matter.selected = now.selectedBagIndex;
    if (const BagData *bag = now.selectedBag()) {
        matter.cart = bag->index;
        matter.empty = !bag->bag_products || bag->bag_products->empty();
        matter.charge = bag->card_charge_ref;
    }
    matter.documentOpen = now.isEditing || now.refundSourceInvoice || now.editingRefund;
    if (now.refundSourceInvoice)
        matter.refundOf = now.refundSourceInvoice->id;
    if (now.editingRefund)
        matter.refundEdited = now.editingRefund->id;
    if (now.isEditing && now.editingInvoice)
        matter.saleEdited = now.editingInvoice->id;
    matter.saves = m_documentsSaved;
    return matter;
}

void RightSideNotifier::endPastCartMessages() {
    if (m_cartMessages.empty())
        return;
    const CartMatter now = cartMatter();
    const auto ended = std::remove_if(m_cartMessages.begin(), m_cartMessages.end(), [&now](const auto &shown) {
        if (shown.second == now)
            return false;
        AppToast::dismissEverywhere(shown.first);
        return true;
    });
    m_cartMessages.erase(ended, m_cartMessages.end());
}

std::optional<QString> RightSideNotifier::bagsDropRefusal() const {
    if (const std::optional<ChargedCart> held = otherChargedCart(-1)) {
        // The cart shown may be another one: the cashier is told which cart waits, and why.
        const QString refusal =
            AppHelpers::getTranslation(
                QString::fromLatin1(held->charge.pending ? "card_charge_pending_holds_cart" : "card_charge_holds_cart"))
                .arg(QString::number(held->cartNumber), AppHelpers::formatCurrency(held->charge.amount));
        rememberCartMessage(refusal);
        return refusal;
    }
    // The bill of an order closed for this register leaves the cart only as its payment, or as the drop its clear
    // asks about (with the right to close orders, and on record): replaced with the other bags, it would be neither.
    // It tells of that bill only: it goes once the bill is paid or dropped, or another cart is shown.
    const auto bags = m_storage.bagList();
    for (const BagData &bag : *bags)
        if (const std::optional<TableOrderClaim> held = closedTableOrderHeld(bag)) {
            QString refusal = closedTableOrderText("tables_closed_order_pay_first", *held);
            rememberCartMessage(refusal);
            return refusal;
        }
    return std::nullopt;
}

std::optional<RightSideNotifier::ChargedCart> RightSideNotifier::otherChargedCart(int bagIndex) const {
    const auto bags = m_storage.bagList();
    std::optional<ChargedCart> found;
    for (std::size_t position = 0; position < bags->size(); ++position) {
        if (int(position) == bagIndex)
            continue;
        const std::optional<CardApproval> held = heldCardCharge(int(position));
        if (!held || (found && (found->charge.pending || !held->pending)))
            continue;
        found = ChargedCart{int(position), int((*bags)[position].index.value_or(std::int64_t(position))) + 1, *held};
    }
    return found;
}

void RightSideNotifier::addANewBag() {
    if (const std::optional<QString> refusal = bagChangeRefusal(std::nullopt)) {
        qDebug().noquote() << "No new bag:" << *refusal;
        return;
    }
    std::vector<BagData> bags = *m_storage.bagList();
    bags.push_back(bagWithLines(std::int64_t(bags.size()), std::vector<BagProductData>{}));
    storeBags(std::move(bags));
    const auto stored = m_storage.bagList();
    update([&](RightSideState &next) { next.bags = SharedList<BagData>(stored); });
}

void RightSideNotifier::setSelectedBagIndex(int index) {
    const auto &bags = state().bags;
    if (index < 0 || size_t(index) >= bags.size()) {
        qDebug().noquote() << "No bag" << index << "to select; the selection stays";
        return;
    }
    if (const std::optional<QString> refusal = bagChangeRefusal(index)) {
        qDebug().noquote() << "Bag" << index << "is not selected:" << *refusal;
        return;
    }
    const std::optional<Customer> customer = bags[size_t(index)].selected_user;
    const int left = state().selectedBagIndex;
    if (left != index)
        keepSaleDiscountIn(left);
    update([&](RightSideState &next) {
        next.selectedBagIndex = index;
        next.selectedUser = customer;
    });
    takeSaleDiscountOf(index);
}

namespace {

std::optional<KeptSaleDiscount> saleDiscountOf(const RightSideState &state) {
    if (state.invoiceDiscount == 0 && !state.couponCode)
        return std::nullopt;
    KeptSaleDiscount kept;
    kept.invoiceDiscount = state.invoiceDiscount;
    kept.invoiceDiscountType = state.invoiceDiscountType;
    kept.couponCode = state.couponCode;
    kept.couponCalcType = state.couponCalcType ? std::optional<std::int64_t>(*state.couponCalcType) : std::nullopt;
    kept.couponValue = state.couponValue;
    kept.couponNote = state.couponNote;
    return kept;
}

} // namespace

void RightSideNotifier::keepSaleDiscountIn(int bagIndex) {
    const auto stored = m_storage.bagList();
    if (bagIndex < 0 || size_t(bagIndex) >= stored->size())
        return;
    // A cart that still keeps its own (never taken back, as at a start) keeps them when nothing is in use.
    if (const std::optional<KeptSaleDiscount> kept = saleDiscountOf(state())) {
        const auto bags = changeStoredBag(bagIndex, [&kept](BagData &bag) { bag.kept_discount = kept; });
        update([&](RightSideState &next) { next.bags = SharedList<BagData>(bags); });
    }
    update([](RightSideState &next) { next.dropInvoiceDiscountAndCoupon(); });
}

void RightSideNotifier::keepDiscountWithBill(int bagIndex) {
    const std::optional<KeptSaleDiscount> kept = saleDiscountOf(state());
    if (const auto bags = changeStoredBag(bagIndex, [&kept](BagData &bag) { bag.kept_discount = kept; }))
        update([&](RightSideState &next) { next.bags = SharedList<BagData>(bags); });
}

void RightSideNotifier::takeSaleDiscountOf(int bagIndex) {
    const auto stored = m_storage.bagList();
    if (bagIndex < 0 || size_t(bagIndex) >= stored->size())
        return;
    const std::optional<KeptSaleDiscount> kept = (*stored)[size_t(bagIndex)].kept_discount;
    if (!kept)
        return;
    // The bill of an order closed for this register keeps the discount it was closed with in its bag, so that a stop
    // never leaves it dearer than its order; any other bag's is the state's from now on.
    auto bags = stored;
    if (!closedTableOrderHeld((*stored)[size_t(bagIndex)]))
        bags = changeStoredBag(bagIndex, [](BagData &bag) { bag.kept_discount.reset(); });
    update([&](RightSideState &next) {
        next.bags = SharedList<BagData>(bags);
        next.dropInvoiceDiscountAndCoupon();
        next.invoiceDiscount = kept->invoiceDiscount;
        next.invoiceDiscountType = int(kept->invoiceDiscountType);
        next.couponCode = kept->couponCode;
        next.couponCalcType = kept->couponCalcType ? std::optional<int>(int(*kept->couponCalcType)) : std::nullopt;
        next.couponValue = kept->couponValue;
        next.couponNote = kept->couponNote;
    });
    // The totals shown and filled into the payment are the discounted ones also when the page stays as it is.
    spawn(fetchCarts({.isNotLoading = true}), QStringLiteral("computing the cart totals"));
}

void RightSideNotifier::removeBag(int index) {
    if (index < 0 || size_t(index) >= m_storage.bagList()->size())
        return;
    if (const std::optional<QString> refusal = bagDropRefusal(index)) {
        qWarning().noquote() << "Bag" << index << "is not closed:" << *refusal;
        return;
    }
    const RightSideState &before = state();
    const bool documentOpen = before.isEditing || before.refundSourceInvoice || before.editingRefund;
    // The discount and coupon in use are the selected cart's: the closed cart's go with it, and when the selected
    // number comes to name another cart (an earlier one closed), the cart left keeps its own.
    const bool removesSelected = before.selectedBagIndex == index;
    const bool selectionMoves = !documentOpen && index < before.selectedBagIndex;
    if (selectionMoves)
        keepSaleDiscountIn(before.selectedBagIndex);
    std::vector<BagData> bags = *m_storage.bagList();
    // The open refund or edit goes with its cart, so no other cart is saved as that document.
    const BagData &removed = bags[size_t(index)];
    const bool endsDocument = removed.holdsDocument() && opensDocumentOf(state(), removed);
    bags.erase(bags.begin() + index);
    bags = bags.empty() ? std::vector<BagData>{bagWithLines(0, std::nullopt)} : renumbered(std::move(bags));
    const int count = int(bags.size());
    storeBags(std::move(bags));
    const auto stored = m_storage.bagList();
    update([&](RightSideState &next) {
        next.bags = SharedList<BagData>(stored);
        if (next.selectedBagIndex == index)
            next.selectedBagIndex = 0;
        else if (next.selectedBagIndex >= count)
            next.selectedBagIndex = count - 1;
        if (endsDocument) {
            next.comment.clear();
            next.endDocument();
        }
        if (endsDocument || removesSelected)
            next.dropInvoiceDiscountAndCoupon();
    });
    if ((removesSelected && !documentOpen) || selectionMoves)
        takeSaleDiscountOf(state().selectedBagIndex);
    // A bag closed before the open document's own leaves that document's bag selected.
    if (!endsDocument)
        selectOpenDocumentBag();
}

void RightSideNotifier::clearBag() {
    if (const std::optional<QString> refusal = bagDropRefusal(state().selectedBagIndex)) {
        qWarning().noquote() << "Bag" << state().selectedBagIndex << "is not emptied:" << *refusal;
        return;
    }
    changeSummaryStocks([](std::vector<Product> &stocks) { stocks.clear(); });
    const RightSideState &now = state();
    changeStoredBag(now.selectedBagIndex, [&now](BagData &bag) {
        bag.bag_products.emplace();
        // Emptied, it is no document's lines being saved any more.
        bag.saving.reset();
        // The mark of a document no longer open (ended, or not taken up again) would keep the emptied bag from ever
        // selling; the open document keeps its own.
        if (bag.holdsDocument() && !opensDocumentOf(now, bag)) {
            bag.refund_sale_id.reset();
            bag.refund_id.reset();
            bag.edit_invoice_id.reset();
        }
    });
    const auto bags = m_storage.bagList();
    update([&](RightSideState &next) { next.bags = SharedList<BagData>(bags); });
}

QCoro::Task<bool> RightSideNotifier::clearBagLines() {
    const auto stored = m_storage.bagList();
    const int index = state().selectedBagIndex;
    if (const std::optional<QString> refusal = bagDropRefusal(index)) {
        qWarning().noquote() << "Bag" << index << "is not emptied:" << *refusal;
        co_return false;
    }
    std::vector<BagProductData> lines;
    if (index >= 0 && std::size_t(index) < stored->size())
        lines = (*stored)[std::size_t(index)].bag_products.value_or(std::vector<BagProductData>{});
    clearBag();
    ActiveTableSession *session = tableSessionOf(index);
    if (!session)
        co_return true;
    // All are asked at once, so that they go in the order of the lines; a line the order did not give up comes back.
    std::vector<QCoro::Task<bool>> removals;
    for (std::size_t position = 0; position < lines.size(); ++position)
        if (const BagProductData &line = lines[position]; line.quantity.value_or(0) > 0)
            removals.push_back(session->syncRemovedQuantity(line.productId, line.variantId, *line.quantity,
                                                            tableUndo(index, line, int(position), -*line.quantity)));
    bool all = true;
    for (QCoro::Task<bool> &removal : removals) {
        const bool taken = co_await std::move(removal);
        all = all && taken;
    }
    co_return all;
}

void RightSideNotifier::setInitialBagData(const BagData &bag, std::optional<std::int64_t> priceGroupId) {
    update([&](RightSideState &next) {
        next.selectedUser = bag.selected_user;
        next.selectedPayment = shownPayment(bag);
        if (next.orderType.isEmpty())
            next.orderType = QStringLiteral("pickup");
    });
    spawn(fetchCarts({.priceGroupId = priceGroupId}), QStringLiteral("computing the cart totals"));
}

void RightSideNotifier::removeOrderedBag() {
    std::vector<BagData> bags = *m_storage.bagList();
    const int selected = state().selectedBagIndex;
    if (selected >= 0 && size_t(selected) < bags.size())
        bags.erase(bags.begin() + selected);
    bags = bags.empty() ? std::vector<BagData>{bagWithLines(0, std::nullopt)} : renumbered(std::move(bags));
    const BagData first = bags.front();
    storeBags(std::move(bags));
    const auto stored = m_storage.bagList();
    update([&](RightSideState &next) {
        next.bags = SharedList<BagData>(stored);
        next.selectedBagIndex = 0;
        next.orderType = QStringLiteral("pickup");
        next.comment.clear();
        next.selectedUser = first.selected_user;
        next.selectedPayment = shownPayment(first);
        next.isEditing = false;
        next.editingInvoice = std::nullopt;
        next.refundSourceInvoice = std::nullopt;
        next.dropInvoiceDiscountAndCoupon();
    });
    takeSaleDiscountOf(0);
    setInitialBagData(first);
}

QCoro::Task<void> RightSideNotifier::loadTableSessionIntoPos(TableSession session,
                                                             std::optional<PriceGroup> priceGroup) {
    QPointer<RightSideNotifier> self(this);
    auto mapping = TableSessionMapper::sessionItemsToBagProducts(session.items);
    std::vector<BagProductData> lines = co_await std::move(mapping);
    if (!self)
        co_return;

    // A session rebuilt from the server does not know which prices were typed by hand; this register does.
    if (const auto preferences = m_storage.preferences()) {
        const QStringList typed = ManualCartPriceStore(preferences).keysFor(session.id);
        if (!typed.isEmpty())
            for (BagProductData &line : lines)
                if (typed.contains(ManualCartPriceStore::lineKey(line)))
                    line.priceOverridden = true;
    }
    std::optional<Customer> customer;
    if (session.customer_id) {
        customer.emplace();
        customer->id = session.customer_id;
        customer->name = session.customer_name;
    }
    BagData bag = bagWithLines(0, std::move(lines));
    bag.selected_user = customer;
    bag.selected_payment = cashPayment();
    bag.table_session_id = session.id;
    // Every bag gives way to the order but one holding a card payment no sale records yet: it stays beside it.
    std::vector<BagData> bags{bag};
    const auto before = m_storage.bagList();
    for (std::size_t position = 0; position < before->size(); ++position)
        if (bagDropRefusal(int(position))) {
            qWarning().noquote() << "Bag" << position << "stays beside the table order: it holds a card payment";
            bags.push_back((*before)[position]);
        }
    storeBags(renumbered(std::move(bags)));
    update([](RightSideState &next) { next.selectedBagIndex = 0; });
    fetchBags();

    const double discount = session.discount_type == 1   ? session.discount_value
                            : session.discount_value > 0 ? session.discount_value
                                                         : session.discount;
    const std::optional<std::int64_t> group =
        priceGroup && priceGroup->id ? priceGroup->id : session.selling_price_group_id;
    update([&](RightSideState &next) {
        next.comment.clear();
        next.endDocument();
        next.invoiceDiscount = discount;
        next.invoiceDiscountType = int(session.discount_type);
        next.invoiceDiscountSoldAmount = std::nullopt;
        next.invoiceDiscountTaken = std::nullopt;
        next.couponCode = std::nullopt;
        next.couponCalcType = std::nullopt;
        next.couponValue = std::nullopt;
        next.couponNote = std::nullopt;
        next.selectedUser = customer;
        next.selectedPriceGroupId = group;
    });
    auto repricing = refreshBagProductPrices(group, priceGroup);
    co_await std::move(repricing);
    if (!self)
        co_return;
    auto totalling = fetchCarts({.priceGroupId = group});
    co_await std::move(totalling);
}

bool RightSideNotifier::showTableOrderLines(std::int64_t sessionId, std::vector<BagProductData> lines) {
    const auto bags = m_storage.bagList();
    int index = -1;
    for (std::size_t position = 0; position < bags->size() && index < 0; ++position)
        if ((*bags)[position].table_session_id == sessionId)
            index = int(position);
    if (index < 0)
        return false;
    const bool changed = changeStoredLines(index, [&lines](std::vector<BagProductData> &current) {
        current = std::move(lines);
        return true;
    });
    if (!changed)
        return false;
    fetchBags();
    if (index == state().selectedBagIndex)
        spawn(fetchCarts({.isNotLoading = true}), QStringLiteral("recomputing the cart totals"));
    return true;
}

} // namespace tallyra
