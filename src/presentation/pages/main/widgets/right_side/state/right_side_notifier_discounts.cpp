// What the cart charges beyond its lines' prices: line and invoice discounts, the coupon, and sale presets.
#include "DB/customers_database.h"
#include "DB/invoice_types_database.h"
#include "core/services/price_group_pricing.h"
#include "core/storage/localization.h"
#include "core/utils/async.h"
#include "presentation/components/app_alerts.h"
#include "presentation/pages/main/main_screen_link.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"
#include "presentation/pages/main/widgets/tables/active_table_session_bridge.h"

#include <QDebug>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace tallyra {

namespace {

constexpr int amountDiscount = 0;

} // namespace

void RightSideNotifier::setProductDiscount(int lineIndex, int discountType, double value) {
    if (!std::isfinite(value))
        return;
    std::optional<BagProductData> before;
    changeStoredLines(state().selectedBagIndex, [&](std::vector<BagProductData> &lines) {
        if (lineIndex < 0 || size_t(lineIndex) >= lines.size())
            return false;
        before = lines[size_t(lineIndex)];
        lines[size_t(lineIndex)] = before->copyWith({.discount = value, .discountType = discountType});
        return true;
    });
    if (!before)
        return;
    const auto bags = m_storage.bagList();
    update([&](RightSideState &next) { next.bags = SharedList<BagData>(bags); });
    spawn(fetchCarts({.priceGroupId = state().selectedPriceGroupId}), QStringLiteral("computing the cart totals"));
    // The session's items are found by the line as it was.
    if (ActiveTableSession *session = tableSessionOf(state().selectedBagIndex))
        startTableSessionSync(session->syncProductDiscount(*before, discountType, value));
}

int RightSideNotifier::discountLineIndex(const std::vector<BagProductData> &lines, const BagProductData &tapped) {
    const auto samePrice = [](const std::optional<double> &a, const std::optional<double> &b) {
        if (!a || !b)
            return a.has_value() == b.has_value();
        return std::abs(*a - *b) < PriceGroupPricing::samePrice;
    };
    const auto found = std::find_if(lines.begin(), lines.end(), [&](const BagProductData &line) {
        return line.productId == tapped.productId && line.variantId == tapped.variantId &&
               line.unitId == tapped.unitId && samePrice(line.price, tapped.price);
    });
    return found == lines.end() ? -1 : int(found - lines.begin());
}

void RightSideNotifier::setInvoiceDiscount(int discountType, double value, InvoiceCoupon coupon) {
    if (!std::isfinite(value))
        return;
    // A coupon coming, or going with no discount in its place: the order's own discount stays as it was.
    const bool couponOnly = coupon.code.has_value() || (state().couponCode.has_value() && !(value > 0));
    update([&](RightSideState &next) {
        next.invoiceDiscount = value;
        next.invoiceDiscountType = discountType;
        next.invoiceDiscountSoldAmount = std::nullopt;
        next.invoiceDiscountTaken = std::nullopt;
        next.couponCode = std::move(coupon.code);
        next.couponCalcType = coupon.calcType;
        next.couponValue = coupon.value;
        next.couponNote = std::move(coupon.note);
    });
    spawn(fetchCarts({.priceGroupId = state().selectedPriceGroupId}), QStringLiteral("computing the cart totals"));
    // The session carries a plain discount only: a coupon is taken at the table's checkout and counted with its sale.
    if (ActiveTableSession *session = couponOnly ? nullptr : tableSessionOf(state().selectedBagIndex)) {
        TableSessionMeta meta;
        meta.updateDiscount = true;
        meta.discountType = discountType;
        meta.discountValue = value;
        if (discountType == amountDiscount)
            meta.discount = value;
        startTableSessionSync(session->syncSessionMeta(std::move(meta)));
    }
}

QCoro::Task<void> RightSideNotifier::applyPosTemplate(QWidget *context, PosTemplate posTemplate,
                                                      const MainScreenLink &mainScreen) {
    QPointer<RightSideNotifier> self(this);
    QPointer<QWidget> screen(context);

    // The table order shown is going back with the customer and price list it has: they are what the server keeps.
    if (posTemplate.priceGroupId || posTemplate.customerId)
        if (const ActiveTableSession *table = ActiveTableSessionBridge::holder(); table && table->handingBack()) {
            const BagData *bag = state().selectedBag();
            if (bag && bag->table_session_id && bag->table_session_id == table->sessionId()) {
                const QString refusal = localized("tables_order_going_back_no_changes");
                table->rememberHandBackMessage(refusal);
                if (screen)
                    AppAlerts::showSnackBar(screen, refusal, true);
                co_return;
            }
        }

    // Its price list would reprice a bill that is paid as its order was closed.
    if (posTemplate.priceGroupId)
        if (const std::optional<QString> refusal = amountChangeRefusal(state().selectedBagIndex)) {
            if (screen)
                AppAlerts::showSnackBar(screen, *refusal);
            co_return;
        }

    // A list the main screen has not loaded is cleared rather than kept: the preset asked for another one.
    if (posTemplate.priceGroupId) {
        const std::vector<PriceGroup> groups = mainScreen.priceGroups();
        if (!groups.empty()) {
            const auto found = std::find_if(groups.begin(), groups.end(), [&](const PriceGroup &group) {
                return group.id == posTemplate.priceGroupId;
            });
            std::optional<PriceGroup> group;
            if (found != groups.end())
                group = *found;
            mainScreen.setSelectedPriceGroup(group);
            const std::optional<std::int64_t> groupId = group ? group->id : std::nullopt;
            auto applying = applySelectedPriceGroup(groupId, std::move(group));
            co_await std::move(applying);
            if (!self)
                co_return;
        }
    }

    // A refund keeps its sale's customer: the preset's is refused, and the cashier is told so rather than that it was
    // applied.
    const std::optional<QString> customerRefused =
        posTemplate.customerId ? refundCustomerRefusal() : std::optional<QString>();
    if (posTemplate.customerId && !customerRefused) {
        std::optional<Customer> customer;
        try {
            auto reading = CustomersDatabase::instance().readCustomer(*posTemplate.customerId);
            customer = co_await std::move(reading);
        } catch (const std::exception &e) {
            qDebug().noquote().nospace() << "PosTemplate customer not found: " << e.what();
        }
        if (!self)
            co_return;
        if (customer)
            setSelectedCustomer(std::move(*customer));
    }

    if (posTemplate.paymentMethodId)
        setSelectedPayment(*posTemplate.paymentMethodId);

    if (posTemplate.invoiceTypeId) {
        std::optional<InvoiceType> invoiceType;
        try {
            auto reading = InvoiceTypesDatabase::instance().readById(*posTemplate.invoiceTypeId);
            invoiceType = co_await std::move(reading);
        } catch (const std::exception &e) {
            qDebug().noquote().nospace() << "PosTemplate invoice type not found: " << e.what();
        }
        if (!self)
            co_return;
        if (invoiceType)
            setSelectedInvoiceType(std::move(invoiceType));
    }

    if (posTemplate.id)
        update([&](RightSideState &next) { next.selectedTemplateId = posTemplate.id; });
    if (screen)
        AppAlerts::showSnackBar(screen, customerRefused.value_or(localized("template_applied")));
}

} // namespace tallyra
