#include "presentation/pages/main/widgets/add_product/state/add_product_notifier.h"

#include "core/services/stock_quantity_service.h"
#include "core/storage/local_storage.h"
#include "core/utils/async.h"
#include "presentation/components/app_alerts.h"
#include "presentation/pages/main/main_screen_link.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"
#include "presentation/pages/main/widgets/tables/active_table_session_bridge.h"
#include "presentation/providers/service_providers.h"

#include <QDebug>
#include <QPointer>
#include <QWidget>

#include <algorithm>

namespace tallyra {

namespace {

// The chosen modifiers are those of the line: as many, each with the same option and exactly the same quantity,
// in any order.
bool sameModifiers(const std::optional<std::vector<BagSubGroupDetailData>> &line,
                   const std::vector<BagSubGroupDetailData> &chosen) {
    if (!line || line->empty() || line->size() != chosen.size())
        return false;
    return std::all_of(chosen.begin(), chosen.end(), [&line](const BagSubGroupDetailData &choice) {
        return std::any_of(line->begin(), line->end(), [&choice](const BagSubGroupDetailData &entry) {
            return entry.detail.id == choice.detail.id && entry.quantity == choice.quantity;
        });
    });
}

bool hasModifiers(const std::optional<std::vector<BagSubGroupDetailData>> &modifiers) {
    return modifiers && !modifiers->empty();
}

// The position of the line an add of `added` goes into: the first line of the same variation (`direct`: whatever
// its modifiers, else with the same modifiers); the end when there is none, for a new line.
std::size_t addedLinePosition(const std::vector<BagProductData> &lines, const BagProductData &added, bool direct) {
    const auto equal = std::find_if(lines.begin(), lines.end(), [&](const BagProductData &line) {
        if (line.variantId != added.variantId)
            return false;
        if (direct)
            return true;
        return added.subGroupDetails ? sameModifiers(line.subGroupDetails, *added.subGroupDetails)
                                     : !hasModifiers(line.subGroupDetails);
    });
    return std::size_t(equal - lines.begin());
}

// The bag's lines with the add in.
std::vector<BagProductData> linesWithAdd(std::vector<BagProductData> lines, const BagProductData &added, bool direct) {
    const std::size_t at = addedLinePosition(lines, added, direct);
    if (at < lines.size())
        lines[at] = lines[at].copyWith({.quantity = lines[at].quantity.value_or(0) + added.quantity.value_or(0)});
    else
        lines.push_back(added);
    return lines;
}

} // namespace

const Provider<AddProductNotifier> addProductProvider{"addProductProvider", [](ProviderContainer &container) {
                                                          return std::make_shared<AddProductNotifier>(
                                                              container.read(localStorageProvider),
                                                              &container.read(mainScreenLinkProvider));
                                                      }};

AddProductNotifier::AddProductNotifier(LocalStorage &storage, const MainScreenLink *link)
    : StateNotifier(AddProductState())
    , m_storage(storage)
    , m_link(link) {}

void AddProductNotifier::setProduct(Product product) {
    const bool hasVariations = product.variations && !product.variations->empty();
    AddProductState next;
    next.selectedIndexes = state().selectedIndexes;
    next.initialStocks = product.variations.value_or(std::vector<Variation>{});
    next.product = std::move(product);
    setState(std::move(next));
    if (hasVariations)
        initialSetSelectedIndexes({});
}

void AddProductNotifier::initialSetSelectedIndexes(std::vector<int> indexes) {
    AddProductState next = state();
    next.selectedIndexes = std::move(indexes);
    next.isLoading = false;
    next.isReviewing = false;
    next.selectedStock.reset();
    setState(std::move(next));
}

void AddProductNotifier::increaseStockCount() {
    AddProductState next = state();
    next.stockCount += 1;
    next.isLoading = false;
    next.isReviewing = false;
    next.selectedStock.reset();
    setState(std::move(next));
}

void AddProductNotifier::decreaseStockCount() {
    if (state().stockCount <= 1)
        return;
    AddProductState next = state();
    next.stockCount -= 1;
    next.isLoading = false;
    next.isReviewing = false;
    next.selectedStock.reset();
    setState(std::move(next));
}

std::pair<double, int> AddProductNotifier::resolveAutoDiscount(const Variation &variation) {
    return variation.resolveAutoBagDiscount().value_or(std::pair<double, int>{0.0, 0});
}

QCoro::Task<bool>
AddProductNotifier::addProductToBag(QWidget *context, RightSideNotifier::AddStart start, RightSideNotifier &rightSide,
                                    Variation variation, std::optional<double> price,
                                    std::optional<std::int64_t> priceGroupId,
                                    std::optional<std::vector<BagSubGroupDetailData>> subGroupDetails) {
    return add(context, start, rightSide, std::move(variation), state().product, state().stockCount, price,
               priceGroupId, std::move(subGroupDetails), false);
}

QCoro::Task<bool>
AddProductNotifier::addChosenProduct(QWidget *context, RightSideNotifier::AddStart start, RightSideNotifier &rightSide,
                                     Product product, double count, Variation variation, std::optional<double> price,
                                     std::optional<std::int64_t> priceGroupId,
                                     std::optional<std::vector<BagSubGroupDetailData>> subGroupDetails) {
    return add(context, start, rightSide, std::move(variation), std::move(product), count, price, priceGroupId,
               std::move(subGroupDetails), false);
}

QCoro::Task<bool> AddProductNotifier::addProductToBagDir(QWidget *context, RightSideNotifier::AddStart start,
                                                         RightSideNotifier &rightSide, Variation variation,
                                                         Product product, std::optional<double> price,
                                                         std::optional<std::int64_t> priceGroupId) {
    return add(context, start, rightSide, std::move(variation), std::move(product), state().stockCount, price,
               priceGroupId, std::nullopt, true);
}

QCoro::Task<bool> AddProductNotifier::add(QWidget *context, RightSideNotifier::AddStart start,
                                          RightSideNotifier &rightSide, Variation variation,
                                          std::optional<Product> product, double count, std::optional<double> price,
                                          std::optional<std::int64_t> priceGroupId,
                                          std::optional<std::vector<BagSubGroupDetailData>> subGroupDetails,
                                          bool direct) {
    QPointer<AddProductNotifier> self(this);
    QPointer<RightSideNotifier> cart(&rightSide);
    QPointer<QWidget> screen(context);
    if (!product) {
        // A stored line must carry its product, or the bag could not be read back.
        qWarning().noquote() << "Nothing to add: no product was set";
        co_return false;
    }
    if (!hasModifiers(subGroupDetails))
        subGroupDetails.reset();

    const double linePrice = price ? *price : variation.price.value_or(0.0);
    const std::pair<double, int> automatic = resolveAutoDiscount(variation);
    BagProductData added;
    added.product = product;
    added.productId = product->id;
    added.variantId = variation.id;
    added.quantity = count;
    added.package = variation.unitSize;
    added.unitId = variation.unitId;
    added.price = linePrice;
    added.discount = automatic.first;
    added.discountType = automatic.second;
    added.note = QString();
    added.subGroupDetails = subGroupDetails;

    // The table order the bag held when the add began: should its bag leave meanwhile, the add goes nowhere else.
    if (!start.read)
        start = rightSide.addStart(start.bagIndex);
    const RightSideNotifier::AddPlace place = rightSide.addPlace(start);
    int bagIndex = place.bagIndex;
    // The bill of a table order closed for its payment takes nothing more, nor does a table's bag on its way back.
    if (const std::optional<QString> refusal = place.refusal ? place.refusal : rightSide.lineAddRefusal(bagIndex)) {
        AppAlerts::showSnackBar(screen, *refusal, true);
        co_return false;
    }
    // A refund holds only what its sale sold: told before the stock is asked about a product it cannot take.
    if (const auto bags = m_storage.bagList(); bagIndex >= 0 && size_t(bagIndex) < bags->size()) {
        const std::vector<BagProductData> after =
            linesWithAdd((*bags)[size_t(bagIndex)].bag_products.value_or(std::vector<BagProductData>{}), added, direct);
        if (const std::optional<QString> refusal = rightSide.refundRefusal(after)) {
            AppAlerts::showSnackBar(screen, *refusal, true);
            co_return false;
        }
    }

    if (product->id) {
        auto checking =
            StockQuantityService(m_storage).canAddQuantity(bagIndex, product, *product->id, variation.unitSize, count);
        const StockCheckResult result = co_await std::move(checking);
        if (!self || !cart)
            co_return false;
        if (!result.allowed) {
            if (screen) {
                auto alerting = AppAlerts::showInsufficientStockAlert(screen);
                co_await std::move(alerting);
            }
            co_return false;
        }
    }

    // From here to the store nothing waits, so no change made meanwhile can be lost.
    const RightSideNotifier::AddPlace now = rightSide.addPlace(start);
    if (now.refusal) {
        qWarning().noquote() << "Nothing added: the bag of table order" << start.tableOrder.value_or(0)
                             << "left the cart meanwhile";
        AppAlerts::showSnackBar(screen, *now.refusal, true);
        co_return false;
    }
    bagIndex = now.bagIndex;
    const auto stored = m_storage.bagList();
    if (bagIndex < 0 || size_t(bagIndex) >= stored->size()) {
        qWarning().noquote() << "Nothing added: there is no bag" << bagIndex;
        co_return false;
    }
    if (const std::optional<QString> refusal = rightSide.lineAddRefusal(bagIndex)) {
        AppAlerts::showSnackBar(screen, *refusal, true);
        co_return false;
    }
    const std::vector<BagProductData> before =
        (*stored)[size_t(bagIndex)].bag_products.value_or(std::vector<BagProductData>{});
    std::vector<BagProductData> lines = linesWithAdd(before, added, direct);
    // The refund's lines again as they are after the stock check.
    if (const std::optional<QString> refusal = rightSide.refundRefusal(lines)) {
        AppAlerts::showSnackBar(screen, *refusal, true);
        co_return false;
    }
    // The line the add went to, for taking it back when the table's server does not take it.
    const int position = int(addedLinePosition(before, added, direct));
    const BagProductData target = lines[size_t(position)];
    // Only the bound table's own bag: a walk-in sale kept beside it is no line of its order.
    ActiveTableSession *session = ActiveTableSessionBridge::sessionOf(&(*stored)[size_t(bagIndex)]);
    std::vector<BagData> bags = *stored;
    bags[size_t(bagIndex)] = bags[size_t(bagIndex)].copyWith({.bagProducts = std::move(lines)});
    RightSideNotifier::storeBags(m_storage, std::move(bags));

    spawn(rightSide.fetchCarts({.priceGroupId = priceGroupId}), QStringLiteral("computing the cart totals"));
    if (m_link)
        m_link->addBeep();
    // The session hears only what this add put in, also when it went into an existing line.
    if (count > 0 && session)
        spawn(session->syncAddedProduct(added, priceGroupId, count,
                                        rightSide.tableUndo(bagIndex, target, position, count)),
              QStringLiteral("updating the table session"));
    co_return true;
}

} // namespace tallyra
