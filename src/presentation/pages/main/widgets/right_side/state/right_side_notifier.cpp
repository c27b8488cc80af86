/*
 * Holds the invoice to print, gives bounds-checked access to the stored bags and works out the
 * totals of the selected bag. The bags are read from the local storage; the state carries the
 * selection, the discount and the published totals. A delayed recomputation goes from
 * scheduleRecompute through one timer to fetchCarts, which takes the bag's lines, waits for the
 * settings and modifier entries, computes and then publishes. Runs of fetchCarts can overlap, so a
 * shared generation counter lets only the newest one publish.
 */
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"

#include "core/services/app_helpers.h"
#include "core/services/cart_totals.h"
#include "core/storage/local_storage.h"
#include "core/utils/async.h"
#include "presentation/pages/main/widgets/right_side/state/checkout_link.h"
#include "presentation/pages/main/widgets/tables/active_table_session_bridge.h"
#include "presentation/providers/service_providers.h"

#include <QDebug>
#include <QPointer>

namespace tallyra {

const Provider<RightSideNotifier> rightSideProvider{
    "rightSideProvider", [](ProviderContainer &container) {
        // The notifier is handed addresses, not copies, so what the container provides here has to
        // outlive it.
        RightSideNotifier::Repositories repositories{
            &container.read(usersRepositoryProvider), &container.read(paymentsRepositoryProvider),
            &container.read(ordersRepositoryProvider), &container.read(couponsRepositoryProvider)};
        auto notifier = std::make_shared<RightSideNotifier>(container.read(localStorageProvider), repositories);
        notifier->setCheckoutLink(&container.read(checkoutLinkProvider));
        return notifier;
    }};

RightSideNotifier::RightSideNotifier(LocalStorage &storage)
    : RightSideNotifier(storage, Repositories()) {}

RightSideNotifier::RightSideNotifier(LocalStorage &storage, Repositories repositories)
    : StateNotifier(RightSideState())
    , m_storage(storage)
    , m_repositories(repositories) {
    connect(this, &NotifierBase::changed, this, [this] { endPastCartMessages(); });
}

RightSideNotifier::~RightSideNotifier() = default;

// The name is translated at each call, so a method built before a language change keeps its old
// label.
PaymentMethod RightSideNotifier::cashPayment() {
    return {1, AppHelpers::getTranslation(QStringLiteral("payment_cash")), std::nullopt, 1};
}

// The replaced invoice is cleared in the same update, so one left from an earlier sale is never
// paired with the new invoice.
void RightSideNotifier::setPrintInvoice(std::optional<Invoice> invoice) {
    update([&](RightSideState &next) {
        next.printInvoice = std::move(invoice);
        next.printInvoiceReplaced = std::nullopt;
    });
}

std::optional<Invoice> RightSideNotifier::getPrintInvoice() const {
    return state().printInvoice.value();
}

std::optional<Invoice> RightSideNotifier::getPrintInvoiceReplaced() const {
    return state().printInvoiceReplaced.value();
}

void RightSideNotifier::removePrintInvoice() {
    update([](RightSideState &next) {
        next.printInvoice = std::nullopt;
        next.printInvoiceReplaced = std::nullopt;
    });
}

// Only a failed store write is absorbed here; any other exception reaches the caller.
void RightSideNotifier::storeBags(LocalStorage &storage, std::vector<BagData> bags) {
    try {
        storage.setBags(std::move(bags));
    } catch (const KeyValueStoreError &e) {
        // The bags are in memory and every screen reads them from there; the next write stores them.
        qWarning().noquote() << "The bags could not be written; they are kept and written with the next change:"
                             << e.what();
    }
}

// Returns a copy. An index without a bag and a bag without lines both give an empty list, so the
// caller cannot tell them apart.
std::vector<BagProductData> RightSideNotifier::storedLines(int bagIndex) const {
    const auto bags = m_storage.bagList();
    if (bagIndex < 0 || size_t(bagIndex) >= bags->size())
        return {};
    return (*bags)[size_t(bagIndex)].bag_products.value_or(std::vector<BagProductData>{});
}

std::optional<BagProductData> RightSideNotifier::storedLine(int bagIndex, int lineIndex) const {
    const auto bags = m_storage.bagList();
    if (bagIndex < 0 || size_t(bagIndex) >= bags->size() || lineIndex < 0)
        return std::nullopt;
    const std::optional<std::vector<BagProductData>> &lines = (*bags)[size_t(bagIndex)].bag_products;
    if (!lines || size_t(lineIndex) >= lines->size())
        return std::nullopt;
    return (*lines)[size_t(lineIndex)];
}

ActiveTableSession *RightSideNotifier::tableSessionOf(int bagIndex) const {
    const auto bags = m_storage.bagList();
    if (bagIndex < 0 || size_t(bagIndex) >= bags->size())
        return nullptr;
    return ActiveTableSessionBridge::sessionOf(&(*bags)[size_t(bagIndex)]);
}

// Looks at the timer alone: a fetchCarts already running does not count as pending.
bool RightSideNotifier::hasPendingRecompute() const {
    return m_lineChangeTimer && m_lineChangeTimer->isActive();
}

// Drops the waiting timer only; a fetchCarts already under way goes on and may still publish.
void RightSideNotifier::cancelRecompute() {
    m_lineChangeTimer.reset();
}

// Each call replaces the timer before it, so a burst of changes ends in one recomputation: with a
// delay of 300 ms, calls at 0 and 200 ms lead to a single run at about 500 ms.
void RightSideNotifier::scheduleRecompute(std::chrono::milliseconds delay) {
    QPointer<RightSideNotifier> self(this);
    m_lineChangeTimer = TimerSource::current().startSingleShot(delay, [self] {
        if (self)
            spawn(self->fetchCarts({.isNotLoading = true}), QStringLiteral("recomputing the cart totals"));
    });
}

QCoro::Task<void> RightSideNotifier::fetchCarts(FetchCarts options) {
    QPointer<RightSideNotifier> self(this);
    // Taken before the first wait. If run 4 is still waiting when run 5 starts, the counter reads
    // 5 and run 4 leaves without publishing.
    const std::uint64_t generation = ++m_totalsGeneration;
    const auto bags = m_storage.bagList();
    // A held table bill comes to what its order was closed for: priced at the list it was closed at.
    const int selected = state().selectedBagIndex;
    // The outer optional tells whether a price list is imposed at all, the inner one which: an
    // outer none leaves the selection alone, an inner none clears it.
    const std::optional<std::optional<std::int64_t>> closedAt = selected >= 0 && std::size_t(selected) < bags->size()
                                                                    ? heldBillPriceGroup((*bags)[std::size_t(selected)])
                                                                    : std::nullopt;
    update([&](RightSideState &next) {
        if (options.isNotLoading) {
            next.isButtonLoading = true;
        } else {
            next.bags = SharedList<BagData>(bags);
            next.isProductCalculateLoading = true;
        }
        if (options.priceGroupId)
            next.selectedPriceGroupId = options.priceGroupId;
        // Comes after the requested list so that the held bill wins: with 7 requested and 3 at the
        // close, 3 is selected.
        if (closedAt)
            next.selectedPriceGroupId = *closedAt;
    });
    const int bagIndex = state().selectedBagIndex;
    std::vector<BagProductData> lines;
    if (bagIndex >= 0 && size_t(bagIndex) < bags->size())
        lines = (*bags)[size_t(bagIndex)].bag_products.value_or(std::vector<BagProductData>{});
    // Read after the update above, so it includes the list just chosen.
    const std::optional<std::int64_t> priceGroupId = state().selectedPriceGroupId;

    // Stays empty when a read below throws; the totals published last then remain in the state.
    std::optional<PriceDate> summary;
    double beforeInvoiceDiscount = 0;
    double invoiceDiscountBase = 0;
    std::optional<double> discountTaken;
    try {
        auto readingSettings = m_storage.getSettingsListAsync();
        const std::optional<Setting> settings = co_await std::move(readingSettings);
        // The notifier may be destroyed during a wait, so no member may be touched before this
        // check, here and after the next wait.
        if (!self)
            co_return;
        auto readingEntries = CartTotals::modifierEntries(priceGroupId, lines);
        const CartTotals::ModifierEntries entries = co_await std::move(readingEntries);
        if (!self)
            co_return;
        // The discount is read after the waits and so is current, while the lines are those taken
        // at the start.
        const RightSideState &now = state();
        const CartTax tax = cartTax(settings ? &*settings : nullptr);
        const CartInvoiceDiscount discount{now.invoiceDiscount, now.invoiceDiscountType, now.invoiceDiscountSoldAmount};
        summary = CartTotals::compute(lines, tax, discount, entries);
        // Without an invoice discount the summary's discount is the lines' alone.
        const auto before = [&](const PriceDate &undiscounted) {
            beforeInvoiceDiscount = undiscounted.total_price;
            invoiceDiscountBase = CartTotals::invoiceDiscountBase(undiscounted.price, undiscounted.total_discount, tax);
        };
        // A discounted cart is computed a second time without its invoice discount; otherwise the
        // summary already holds those figures.
        if (now.invoiceDiscount > 0)
            before(CartTotals::compute(lines, tax, {}, entries));
        else
            before(*summary);
        // Without a sold amount this stays empty, and publishing clears the earlier value.
        if (discount.soldAmount)
            discountTaken = discount.valueFor(beforeInvoiceDiscount);
    } catch (const std::exception &e) {
        // The exception can come out of a wait that the notifier did not survive.
        if (!self)
            co_return;
        qWarning().noquote() << "The cart totals could not be computed:" << e.what();
    }
    // A recomputation started meanwhile saw newer lines or prices: only it may publish.
    if (generation != m_totalsGeneration)
        co_return;
    update([&](RightSideState &next) {
        if (summary) {
            next.paginateResponse = std::move(*summary);
            next.invoiceDiscountBase = invoiceDiscountBase;
            next.invoiceDiscountTaken = discountTaken;
        }
        // Both flags are cleared whichever one this run set, because an overtaken run returns
        // above without clearing its own.
        next.isProductCalculateLoading = false;
        next.isButtonLoading = false;
    });
}

} // namespace tallyra
