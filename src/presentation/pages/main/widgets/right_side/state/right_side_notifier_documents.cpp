// Stored invoices and refunds loaded back into a bag to be edited, refunded or paid, and leaving those modes.
#include "DB/invoice_types_database.h"
#include "DB/invoices_database.h"
#include "DB/products_database.h"
#include "DB/refunds_database.h"
#include "DB/units_database.h"
#include "core/services/app_helpers.h"
#include "core/services/cart_totals.h"
#include "core/utils/number_text.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <exception>

namespace tallyra {

// Both refund flags are off, so the bag is marked with the invoice's id as an edit.
QCoro::Task<void> RightSideNotifier::loadInvoiceForEdit(Invoice invoice, bool keepExistingBags, bool keptBag) {
    auto loading = loadInvoiceIntoPos(std::move(invoice), keepExistingBags, false, false, keptBag);
    co_await std::move(loading);
}

// Starts a new refund of a sale, and does nothing if a refund of it is already stored. The open
// refund is set before loading, because loadInvoiceIntoPos copies it to mark the bag and to choose
// the tax. An invoice without an id skips the question.
QCoro::Task<void> RightSideNotifier::loadInvoiceForRefund(Invoice invoice, bool keptBag) {
    QPointer<RightSideNotifier> self(this);
    if (invoice.id) {
        auto asking = RefundsDatabase::instance().hasRefundForSourceInvoiceDbId(*invoice.id);
        const bool refunded = co_await std::move(asking);
        if (refunded || !self)
            co_return;
    }
    // The sale as the list gave it: no other refund of it is stored (asked just now).
    m_openRefund = OpenRefund{invoice.id, std::nullopt, RefundLimits::of(invoice, {})};
    // The invoice is moved here, so the limits above had to be taken from it first.
    auto loading = loadInvoiceIntoPos(std::move(invoice), false, true, true, keptBag);
    co_await std::move(loading);
}

// Opens a stored refund again, unless it is marked as synced; a missing mark counts as not synced.
// The refund is loaded in the shape of an invoice, and the state is then turned from an invoice
// edit into a refund edit.
QCoro::Task<void> RightSideNotifier::loadRefundForEdit(Refund refund, bool keptBag) {
    if (refund.isSynced.value_or(0) == 1)
        co_return;
    QPointer<RightSideNotifier> self(this);
    std::optional<RefundLimits> limits;
    try {
        // The refund is passed as the edited one, so what it takes back itself is not counted
        // against it.
        auto reading = checkoutRefundLimits(std::nullopt, refund);
        limits = co_await std::move(reading);
    } catch (const std::exception &e) {
        qWarning().noquote() << "What refund" << refund.refundId.value_or(QString())
                             << "may take back could not be read; its checkout reads it again:" << e.what();
    }
    if (!self)
        co_return;
    // Unread, the refund as it stands bounds its edit until the checkout reads the sale again.
    m_openRefund = OpenRefund{refund.InvoiceRefId, refund.id,
                              limits ? *limits : RefundLimits::of(refund.toInvoiceForDisplay(), {})};
    // The lines are a refund's, but this is no new draft: hence false for asRefund and true for
    // refundedLines.
    auto loading = loadInvoiceIntoPos(refund.toInvoiceForDisplay(), false, false, true, keptBag);
    const bool loaded = co_await std::move(loading);
    if (!self || !loaded)
        co_return;
    // The loader has just entered the refund's invoice form as an edited invoice. Left so,
    // cancelEditing would still work, but cartDocumentOfInvoice and documentTax would take it for
    // an edit of a sale.
    update([&](RightSideState &next) {
        next.isEditing = false;
        next.editingInvoice = std::nullopt;
        next.refundSourceInvoice = std::nullopt;
        next.editingRefund = refund;
    });
    // Worked out again now that it is a refund: in its sale's tax mode.
    auto totalling = fetchCarts();
    co_await std::move(totalling);
}

// Tells whether a sale is in use by a cart, and how. The document open in the state is asked
// first, then the ids written on the stored bags, which also cover documents in carts that are not
// selected. Within one bag a refund is looked for before an edit.
RightSideNotifier::CartDocument RightSideNotifier::cartDocumentOfInvoice(std::int64_t invoiceId) const {
    const RightSideState &now = state();
    if ((now.refundSourceInvoice && now.refundSourceInvoice->id == invoiceId) ||
        (now.editingRefund && now.editingRefund->InvoiceRefId == invoiceId))
        return CartDocument::refund;
    if (now.isEditing && now.editingInvoice && now.editingInvoice->id == invoiceId)
        return CartDocument::edit;
    for (const BagData &bag : *m_storage.bagList()) {
        if (bag.refund_sale_id == invoiceId)
            return CartDocument::refund;
        if (bag.edit_invoice_id == invoiceId)
            return CartDocument::edit;
    }
    return CartDocument::none;
}

bool RightSideNotifier::cartEditsRefund(std::int64_t refundId) const {
    const RightSideState &now = state();
    if (now.editingRefund && now.editingRefund->id == refundId)
        return true;
    // Held in a local, so that begin and end belong to the same list.
    const auto bags = m_storage.bagList();
    return std::any_of(bags->begin(), bags->end(),
                       [refundId](const BagData &bag) { return bag.refund_id == refundId; });
}

// Leaves an invoice edit or a refund edit and drops its bag. An empty result means it was left or
// that none was open; a text means the bag may not be dropped and the document stays open.
std::optional<QString> RightSideNotifier::cancelEditing() {
    if (!state().isEditing && !state().editingRefund)
        return std::nullopt;
    // Its own cart goes, also while another cart is selected.
    selectOpenDocumentBag();
    // Asked after the document's own bag is selected, since the answer is about the selected
    // index, and before the state is changed.
    if (std::optional<QString> refusal = bagDropRefusal(state().selectedBagIndex))
        return refusal;
    update([](RightSideState &next) {
        next.comment.clear();
        next.endDocument();
    });
    removeOrderedBag();
    fetchBags();
    return std::nullopt;
}

// The counterpart of cancelEditing for a refund not stored yet. An edited refund has no source
// invoice in the state and is left through cancelEditing.
std::optional<QString> RightSideNotifier::cancelRefundDraft() {
    if (!state().refundSourceInvoice)
        return std::nullopt;
    selectOpenDocumentBag();
    if (std::optional<QString> refusal = bagDropRefusal(state().selectedBagIndex))
        return refusal;
    update([](RightSideState &next) {
        next.comment.clear();
        next.refundSourceInvoice = std::nullopt;
    });
    removeOrderedBag();
    fetchBags();
    return std::nullopt;
}

// Collects what the other refunds of the sale took back. With refunds 4 and 9 stored for it,
// editing 9 counts only 4; a new refund passes no id and counts both. A sale without an id has
// none to read.
QCoro::Task<RefundLimits> RightSideNotifier::readRefundLimits(Invoice sale, std::optional<std::int64_t> edited) {
    std::vector<Refund> others;
    if (sale.id) {
        auto reading = RefundsDatabase::instance().getRefundsForSourceInvoiceDbId(*sale.id);
        others = co_await std::move(reading);
        std::erase_if(others, [&edited](const Refund &other) { return edited && other.id == edited; });
    }
    co_return RefundLimits::of(sale, others);
}

// Reads the sale and its refunds from the store again, so the answer does not rest on the copy the
// cart was opened with: source supplies nothing but the id. When both arguments are given, the
// edited refund decides which sale is read.
QCoro::Task<std::optional<RefundLimits>> RightSideNotifier::checkoutRefundLimits(std::optional<Invoice> source,
                                                                                 std::optional<Refund> edited) {
    const std::optional<std::int64_t> saleId = edited   ? std::optional<std::int64_t>(edited->InvoiceRefId)
                                               : source ? source->id
                                                        : std::nullopt;
    std::optional<Invoice> sale;
    if (saleId) {
        auto reading = InvoicesDatabase::instance().readHydratedInvoice(*saleId);
        sale = co_await std::move(reading);
    }
    if (!sale) {
        // A refund draft of a sale no longer stored refunds nothing; an edited refund whose sale is gone takes
        // back no more than it does as it stands.
        if (!edited)
            co_return std::nullopt;
        // No other refunds are counted here; the refund's own lines are the whole bound.
        co_return RefundLimits::of(edited->toInvoiceForDisplay(), {});
    }
    auto reading = readRefundLimits(std::move(*sale), edited ? edited->id : std::nullopt);
    co_return co_await std::move(reading);
}

// Gives the limits kept in m_openRefund only while they belong to the document in the state, as
// the member can still hold those of an earlier one.
std::optional<RefundLimits> RightSideNotifier::openRefundLimits() const {
    const RightSideState &now = state();
    if (!m_openRefund)
        return std::nullopt;
    // An edited refund is matched by its own id, a draft by its sale and by having no refund id.
    // Limits kept for a draft of sale 7 thus do not serve an edit of refund 12, even if that
    // refund is of sale 7.
    const bool isOpen = now.editingRefund ? m_openRefund->refundId && m_openRefund->refundId == now.editingRefund->id
                        : now.refundSourceInvoice
                            ? !m_openRefund->refundId && m_openRefund->saleId == now.refundSourceInvoice->id
                            : false;
    if (!isOpen)
        return std::nullopt;
    return m_openRefund->limits;
}

// An empty result means the customer may be changed; otherwise it is the message to show. It
// depends on a refund being open, not on whether its limits are known.
std::optional<QString> RightSideNotifier::refundCustomerRefusal() const {
    const RightSideState &now = state();
    if (!now.refundSourceInvoice && !now.editingRefund)
        return std::nullopt;
    const std::optional<RefundLimits> limits = openRefundLimits();
    // The last choice may read editingRefund without a check: one of the two documents is open
    // here, and the draft was asked before it.
    const QString sale = limits                    ? limits->saleNumber
                         : now.refundSourceInvoice ? now.refundSourceInvoice->invoiceId.value_or(QString())
                                                   : now.editingRefund->originalSaleRef.value_or(QString());
    return AppHelpers::getTranslation(QStringLiteral("refund_customer_fixed"))
        .arg(AppHelpers::isolateLeftToRight(sale));
}

// Without limits for the open document nothing is refused here, which is also the answer for an
// ordinary sale.
std::optional<QString> RightSideNotifier::refundRefusal(const std::vector<BagProductData> &lines) const {
    const std::optional<RefundLimits> limits = openRefundLimits();
    if (!limits)
        return std::nullopt;
    const std::optional<RefundLimits::Refusal> refusal = limits->refusalOf(lines);
    if (!refusal)
        return std::nullopt;
    return refundRefusalText(*limits, *refusal);
}

// The English name is used when the user's product language is 1 and that name is not empty,
// otherwise the main name. A missing product leaves an empty name between the two direction marks.
QString RightSideNotifier::productNameInMessage(const std::optional<Product> &product) const {
    QString name;
    if (product) {
        const std::optional<UserData> user = m_storage.getUser();
        const std::optional<QString> &english = product->nameEn;
        name = user && user->productLang == 1 && english && !english->isEmpty() ? *english
                                                                                : product->name.value_or(QString());
    }
    // The name keeps its own direction inside a message of the other language (an Arabic name ending in a digit).
    return QChar(0x2068) + name + QChar(0x2069);
}

QString RightSideNotifier::refundRefusalText(const RefundLimits &limits, const RefundLimits::Refusal &refusal) const {
    const QString name = productNameInMessage(refusal.product);
    const QString sale = AppHelpers::isolateLeftToRight(limits.saleNumber);
    if (refusal.notSold)
        return AppHelpers::getTranslation(QStringLiteral("refund_not_on_invoice")).arg(name, sale);
    // The values go in with one call: chained calls would also replace a marker such as %2 if a
    // product's name contained it.
    return AppHelpers::getTranslation(QStringLiteral("refund_more_than_sold"))
        .arg(name, sale, AppHelpers::isolateLeftToRight(AppHelpers::formatNumber(refusal.left)));
}

// Words why an edited invoice would fall below what its refunds gave back. A line's shortfall is a
// quantity with the product's name, the other kinds are sums of money.
QString RightSideNotifier::editShortfallText(const RefundLimits::EditShortfall &shortfall) const {
    QStringList numbers;
    // Each number is isolated by itself, so the numbers and the commas between them keep their
    // order in a right-to-left message.
    for (const QString &number : shortfall.refunds)
        numbers << AppHelpers::isolateLeftToRight(number);
    const QString refunds = numbers.join(QStringLiteral(", "));
    using Kind = RefundLimits::EditShortfall::Kind;
    switch (shortfall.kind) {
    case Kind::line:
        return AppHelpers::getTranslation(QStringLiteral("invoice_edit_below_refund_lines"))
            .arg(refunds, AppHelpers::isolateLeftToRight(AppHelpers::formatNumber(shortfall.returned)),
                 productNameInMessage(shortfall.product));
    case Kind::amount:
        return AppHelpers::getTranslation(QStringLiteral("invoice_edit_below_refund_amount"))
            .arg(refunds, AppHelpers::formatCurrency(shortfall.returned));
    case Kind::cash:
        return AppHelpers::getTranslation(QStringLiteral("invoice_edit_below_refund_cash"))
            .arg(refunds, AppHelpers::formatCurrency(shortfall.returned));
    // Card is handled after the switch, which gives the function a return on every path.
    case Kind::card:
        break;
    }
    return AppHelpers::getTranslation(QStringLiteral("invoice_edit_below_refund_card"))
        .arg(refunds, AppHelpers::formatCurrency(shortfall.returned));
}

// Passes the limits through openRefundLimits, so those of another document cannot set this cart's
// tax.
CartTax RightSideNotifier::cartTax(const Setting *settings) const {
    return documentTax(state(), openRefundLimits(), settings).cart;
}

// Finds the document that decides the tax, in a fixed order: the open refund's limits, the draft's
// sale, the edited refund, the edited invoice. It works from its arguments alone.
RefundLimits::DocumentTax RightSideNotifier::documentTax(const RightSideState &state,
                                                         const std::optional<RefundLimits> &limits,
                                                         const Setting *settings) {
    if (limits)
        return limits->taxOf(settings);
    if (state.refundSourceInvoice)
        return RefundLimits::taxOf(&*state.refundSourceInvoice, settings);
    if (state.editingRefund) {
        // Kept in a local because its address is passed on the next line.
        const Invoice refund = state.editingRefund->toInvoiceForDisplay();
        return RefundLimits::taxOf(&refund, settings);
    }
    // An edit changes the sale as it was made; a waiting call is paid as it was parked.
    if (state.isEditing && state.editingInvoice)
        return RefundLimits::taxOf(&*state.editingInvoice, settings);
    // No earlier document: the settings alone decide.
    return RefundLimits::taxOf(nullptr, settings);
}

// Turns a stored document into a bag and into the open document of the state. Both refund flags on
// means a new refund; refundedLines alone, a stored refund; neither, an invoice edit. The lines
// are built first, then the carts are asked whether they may give way, then the bag is stored, and
// the state follows once the discount is worked out. On a refusal no bag has been touched yet.
QCoro::Task<bool> RightSideNotifier::loadInvoiceIntoPos(Invoice invoice, bool keepExistingBags, bool asRefund,
                                                        bool refundedLines, bool keptBag) {
    QPointer<RightSideNotifier> self(this);
    // Copied before the first wait, as the member may change during one. It is left empty for an
    // invoice edit, so a refund opened earlier cannot mark that bag.
    const std::optional<OpenRefund> opened = refundedLines ? m_openRefund : std::nullopt;
    const std::vector<InvoiceDetails> details = invoice.invoiceDetails.value_or(std::vector<InvoiceDetails>{});
    const std::optional<UserData> user = m_storage.getUser();
    const bool englishNames = user && user->productLang == 1;

    std::vector<BagProductData> lines;
    // Modifiers lie in the same flat list as the lines they belong to and point to them by
    // parentId. They are passed over here and gathered below under their parent.
    for (const InvoiceDetails &top : details) {
        if (top.parentId)
            continue;
        // A line that lacks its product, quantity or price is left out of the cart together with
        // its modifiers.
        if (!top.product || !top.quantity || !top.price)
            continue;
        std::vector<BagSubGroupDetailData> modifiers;
        if (top.id)
            for (const InvoiceDetails &stored : details) {
                // A modifier needs all of these to be put back; one that lacks any is left out,
                // but its parent line stays.
                if (stored.parentId != top.id || !stored.subGroupId || !stored.productId || !stored.variationId ||
                    !stored.quantity)
                    continue;
                // A stored modifier line holds the quantity for the whole parent line; the cart keeps it per unit.
                const double perUnit = *top.quantity > 0 ? *stored.quantity / *top.quantity : *stored.quantity;
                // The product and the unit stored with the line are preferred and looked up only
                // when absent. A failed lookup costs the modifier its name, not the loading of the
                // document.
                std::optional<Product> product = stored.product;
                if (!product) {
                    try {
                        auto reading = ProductsDatabase::instance().readProduct(*stored.productId);
                        product = co_await std::move(reading);
                    } catch (const std::exception &e) {
                        qDebug().noquote() << "Error reading product: " + QString::fromUtf8(e.what());
                    }
                }
                std::optional<QString> name;
                if (product)
                    name = englishNames && product->nameEn && !product->nameEn->isEmpty() ? product->nameEn
                                                                                          : product->name;
                std::optional<Unit> unit = stored.unit;
                if (!unit && stored.unitId) {
                    try {
                        auto reading = UnitsDatabase::instance().readUnit(*stored.unitId);
                        unit = co_await std::move(reading);
                    } catch (const std::exception &e) {
                        qDebug().noquote() << "Error reading unit: " + QString::fromUtf8(e.what());
                    }
                }
                SubGroupDetail detail;
                detail.id = stored.subGroupId;
                detail.subGroupId = stored.subGroupId;
                detail.price = stored.price;
                detail.productId = stored.productId;
                detail.unitId = stored.unitId;
                detail.variationId = stored.variationId;
                detail.unitSize = stored.unitSize;
                detail.isDisable = 0;
                // A parent line of 3 with 6 stored for the modifier gives 2 here. A parent
                // quantity of zero or less keeps the stored number, which avoids the division.
                detail.quantity = perUnit;
                detail.productName = name;
                detail.unitName = unit ? unit->name : std::nullopt;
                modifiers.push_back({std::move(detail), perUnit});
            }
        // The reads above use only locals and the databases, so one check is enough before the
        // notifier's members are used again.
        if (!self)
            co_return false;
        BagProductData line;
        // The product carries the line's quantity here, not the one it was stored with.
        line.product = top.product->copyWith({.quantity = top.quantity});
        line.productId = top.productId;
        line.variantId = top.variationId;
        line.quantity = top.quantity;
        line.package = top.unitSize;
        line.unitId = top.unitId;
        line.price = top.price;
        line.discountType = top.discountType.value_or(0);
        // Type 1 reads the percentage, other types the amount. Zero or less leaves the line
        // without a discount rather than with one of 0.
        const double discount = (line.discountType == 1 ? top.discountPercent : top.discount).value_or(0.0);
        if (discount > 0)
            line.discount = discount;
        // Refunding fewer units than the line holds returns only their share of a fixed discount.
        if (refundedLines && line.discountType == 0 && discount > 0 && *top.quantity > 0) {
            // The sold quantity is kept beside the discount so the share can be worked out later:
            // 6 off 3 units is 2 for one unit refunded.
            line.soldDiscount = discount;
            line.soldQuantity = top.quantity;
        }
        line.note = top.note;
        if (!modifiers.empty())
            line.subGroupDetails = std::move(modifiers);
        lines.push_back(std::move(line));
    }

    auto readingVisa = visaForCardPayment(invoice);
    // No wait follows until the bag is stored, so the answers about the carts and the table below
    // still hold at that moment.
    const std::optional<VisaType> visa = co_await std::move(readingVisa);
    if (!self)
        co_return false;
    // A sale to no one in particular (the seeded cash customer) that carries another name was named by its caller:
    // it comes back with that name, which the cash customer's would replace at the save.
    const bool namedByCaller = invoice.customer && invoice.customer->id == 1 && invoice.customerName &&
                               !invoice.customerName->trimmed().isEmpty() &&
                               invoice.customerName != invoice.customer->name;
    // Left empty for a sale named by its caller; the name itself travels in caller_name below.
    const std::optional<Customer> customer = namedByCaller ? std::nullopt : invoice.customer;
    BagData loaded;
    loaded.index = 0;
    loaded.selected_user = customer;
    loaded.selected_currency = invoice.currency;
    // A document without a payment method comes back as paid in cash.
    loaded.selected_payment = invoice.paymentMethod ? *invoice.paymentMethod : cashPayment();
    loaded.selected_visa = visa;
    loaded.bag_products = std::move(lines);
    loaded.caller_name = invoice.customerName;
    // Named on the bag, its lines stay the refund's or the edit's also after a restart.
    if (opened) {
        loaded.refund_sale_id = opened->saleId;
        loaded.refund_id = opened->refundId;
    } else if (!asRefund && !refundedLines) {
        // Refund lines without an open refund get no mark at all, so that the bag is not taken for
        // an edit of the sale.
        loaded.edit_invoice_id = invoice.id;
    }
    // The bag is moved into the store below, while the discount still needs the document's lines.
    // They are the document's own also when a kept bag, whose lines the cashier may have changed,
    // is shown.
    const std::vector<BagProductData> documentLines = *loaded.bag_products;

    // Loaded over every bag, the document would take a card payment no sale records yet with them.
    if (!keptBag && !keepExistingBags)
        if (const std::optional<QString> refusal = bagsDropRefusal()) {
            qWarning().noquote() << "The document is not loaded into the cart:" << *refusal;
            co_return false;
        }
    // A table's order bound to the cart goes back to the tables first: replaced, the kitchen would never hear of it;
    // beside it, the document's cart would be the table's.
    if (const ActiveTableSession *table = ActiveTableSessionBridge::holder(); !keptBag && table && table->sessionId()) {
        qWarning().noquote() << "The document is not loaded into the cart: table order" << *table->sessionId()
                             << "is bound to it";
        co_return false;
    }
    int target = 0;
    if (keptBag) {
        // The bag as the cashier left it becomes the document's again.
        const auto stored = m_storage.bagList();
        // All three ids must agree, so a draft refund of a sale is not confused with a stored
        // refund or an edit of the same sale.
        const auto kept = std::find_if(stored->begin(), stored->end(), [&loaded](const BagData &bag) {
            return bag.holdsDocument() && bag.refund_sale_id == loaded.refund_sale_id &&
                   bag.refund_id == loaded.refund_id && bag.edit_invoice_id == loaded.edit_invoice_id;
        });
        // A document without any id cannot be recognised among the bags, so it is not loaded as a
        // kept one.
        if (!loaded.holdsDocument() || kept == stored->end())
            co_return false;
        target = int(kept - stored->begin());
        // The cart shown until now keeps its own discount and coupon; the document brings its own.
        if (target != state().selectedBagIndex)
            keepSaleDiscountIn(state().selectedBagIndex);
        // The freshly built bag served only to find the kept one and is dropped; the lines in the
        // store win.
        update([target](RightSideState &next) { next.selectedBagIndex = target; });
        fetchBags();
    } else if (keepExistingBags) {
        // The cart left keeps its own discount and coupon; the document brings its own.
        keepSaleDiscountIn(state().selectedBagIndex);
        // The stored bags are the truth; the state's list is their copy.
        std::vector<BagData> bags = *m_storage.bagList();
        if (bags.empty())
            bags.push_back(LocalStorage::emptyBag());
        // An index outside the list falls back to the last bag: with two bags, 5 and -1 both
        // become 1.
        target = state().selectedBagIndex;
        if (target < 0 || size_t(target) >= bags.size())
            target = int(bags.size()) - 1;
        // The selected bag is reused only if it has no lines and may be dropped. Otherwise the
        // document gets a new bag at the end, and no cart is lost.
        if (!bags[size_t(target)].bag_products.value_or(std::vector<BagProductData>{}).empty() ||
            bagDropRefusal(target)) {
            bags.push_back(std::move(loaded));
            target = int(bags.size()) - 1;
        } else {
            bags[size_t(target)] = std::move(loaded);
        }
        // The stored index has to match the place in the list; the loaded bag was built with 0,
        // wherever it ended up.
        for (size_t i = 0; i < bags.size(); ++i)
            bags[i].index = std::int64_t(i);
        storeBags(std::move(bags));
        const auto stored = m_storage.bagList();
        update([&](RightSideState &next) { next.bags = SharedList<BagData>(stored); });
    } else {
        // The document's bag replaces all the others, which is why bagsDropRefusal was asked
        // above.
        storeBags({std::move(loaded)});
        update([](RightSideState &next) { next.selectedBagIndex = 0; });
        fetchBags();
    }

    std::optional<std::vector<Customer>> users;
    std::optional<std::vector<DropDownItemData>> dropdown;
    // Puts the document's customer first and leaves out its second copy by id, so the drop-down
    // can show it although the current list may lack it. This holds for a sale named by its caller
    // too, where no customer is selected.
    if (invoice.customer) {
        std::vector<Customer> list;
        list.push_back(*invoice.customer);
        for (const Customer &known : state().users)
            if (known.id != invoice.customer->id)
                list.push_back(known);
        std::vector<DropDownItemData> items;
        // As in dropdownItems, the number is the place in the list that setSelectedUser looks up.
        for (size_t i = 0; i < list.size(); ++i)
            items.push_back({std::int64_t(i), list[i].name.value_or(QString())});
        users = std::move(list);
        dropdown = std::move(items);
    }

    std::optional<InvoiceType> invoiceType;
    // A type that cannot be read leaves none selected; the document still loads.
    if (invoice.typeOfServiceId) {
        try {
            auto reading = InvoiceTypesDatabase::instance().readById(*invoice.typeOfServiceId);
            invoiceType = co_await std::move(reading);
        } catch (const std::exception &e) {
            qDebug().noquote() << "Error reading invoice type: " + QString::fromUtf8(e.what());
        }
        if (!self)
            co_return false;
    }
    const int discountType = int(invoice.invoiceDiscountType.value_or(0));
    double discount = discountType == 1 && invoice.invoiceDiscountPercent ? *invoice.invoiceDiscountPercent
                                                                          : invoice.invoiceDiscount.value_or(0.0);
    // A percentage stored with its amount keeps taking that amount: a document saved while the percentage was taken
    // of another base took another amount than the percent takes now.
    const std::optional<double> storedAmount =
        discountType == 1 && invoice.invoiceDiscountPercent && invoice.invoiceDiscount.value_or(0) > 0
            ? invoice.invoiceDiscount
            : std::nullopt;
    // Refunding some of the sale returns only the refunded lines' share of an amount off the whole of it: what
    // the lines come to now is kept, worked out as the cart works it out.
    std::optional<double> soldAmount;
    // Two cases need the lines' total: an amount off refunded lines, and a percentage stored with
    // the amount it took. In other cases the discount goes over as stored, and the settings and
    // modifier prices are not read for it.
    if ((refundedLines && discountType != 1 && discount > 0) || storedAmount) {
        const std::vector<BagProductData> &sold = documentLines;
        auto readingSettings = m_storage.getSettingsListAsync();
        const std::optional<Setting> settings = co_await std::move(readingSettings);
        if (!self)
            co_return false;
        auto readingEntries = CartTotals::modifierEntries(state().selectedPriceGroupId, sold);
        const CartTotals::ModifierEntries entries = co_await std::move(readingEntries);
        if (!self)
            co_return false;
        // A refund's lines are worked out as its sale was, an edit's as the invoice was.
        const Setting *current = settings ? &*settings : nullptr;
        const CartTax tax = opened ? opened->limits.taxOf(current).cart : RefundLimits::taxOf(&invoice, current).cart;
        // Computed with no invoice discount, since its result is the base that the discount is
        // measured against.
        const PriceDate undiscounted = CartTotals::compute(sold, tax, {}, entries);
        if (storedAmount) {
            const double base = CartTotals::invoiceDiscountBase(undiscounted.price, undiscounted.total_discount, tax);
            const double taken = CartTotals::invoiceDiscountAmount({discount, 1}, base, undiscounted.total_price, true);
            // If 10 percent of a base of 200 takes 20 now but 18 was stored, the percentage
            // becomes 18 / 200 * 100 = 9. Differences up to 0.0005 keep the percentage as it was
            // entered, and a base of zero is not divided by.
            if (base > 0 && std::abs(taken - AppHelpers::shownAmount(*storedAmount)) > 0.0005)
                discount = roundTo9(*storedAmount / base * 100.0);
        } else {
            // An amount of 10 off lines worth 100 can then give 4 to refunded lines worth 40.
            soldAmount = undiscounted.total_price;
        }
    }
    // Read from the stored bag, not from the invoice: in a kept bag the cashier may have chosen
    // another payment.
    const std::optional<PaymentMethod> payment = m_storage.bagList()->at(size_t(target)).selected_payment;

    update([&](RightSideState &next) {
        next.selectedBagIndex = target;
        if (users) {
            next.users = SharedList<Customer>(std::move(*users));
            next.dropdownUsers = SharedList<DropDownItemData>(std::move(*dropdown));
        }
        next.comment = invoice.invoiceNote.value_or(QString());
        next.selectedUser = customer;
        next.selectedInvoiceType = invoiceType;
        next.selectedPayment = payment;
        // True for a stored refund as well; loadRefundForEdit turns it off once this has returned.
        next.isEditing = !asRefund;
        // Exactly one of this and the source invoice below is set, which is how the other methods
        // tell an edit from a refund draft.
        next.editingInvoice = asRefund ? std::nullopt : std::optional<Invoice>(invoice);
        next.refundSourceInvoice = asRefund ? std::optional<Invoice>(invoice) : std::nullopt;
        // A refund edit left open would otherwise win at the checkout and overwrite that refund with this
        // document's lines.
        next.editingRefund = std::nullopt;
        next.invoiceDiscount = discount;
        next.invoiceDiscountType = discountType;
        next.invoiceDiscountSoldAmount = soldAmount;
        next.invoiceDiscountTaken = std::nullopt;
        next.couponCode = invoice.couponCode;
        next.couponCalcType = invoice.couponCalcType ? std::optional<int>(int(*invoice.couponCalcType)) : std::nullopt;
        next.couponValue = invoice.couponValue;
        next.couponNote = invoice.couponNote;
    });
    // Comes after the update, because the tax is chosen by the document the state names.
    auto totalling = fetchCarts();
    co_await std::move(totalling);
    // No member is used after the last wait, so the notifier is not checked here; a caller that
    // goes on must check it itself.
    co_return true;
}

} // namespace tallyra
