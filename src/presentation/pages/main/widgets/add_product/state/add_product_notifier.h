#pragma once

#include "models/data/bag_sub_group_detail_data.h"
#include "models/data/product.h"
#include "models/data/variation.h"
#include "presentation/pages/main/widgets/add_product/state/add_product_state.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"
#include "presentation/providers/provider_container.h"
#include "presentation/providers/state_notifier.h"

#include <QCoroTask>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

class QWidget;

namespace tallyra {

class LocalStorage;
struct MainScreenLink;

// Puts a product into a bag: the stock check, the price and automatic discount of a new line, the merge into an
// equal line, the store, then (not waited for) the totals, the add sound and the open table session.
class AddProductNotifier : public StateNotifier<AddProductState> {
    Q_OBJECT
public:
    // `link` gives the add sound; none makes no sound.
    explicit AddProductNotifier(LocalStorage &storage, const MainScreenLink *link = nullptr);

    // A new product to add, one at a time.
    void setProduct(Product product);
    void initialSetSelectedIndexes(std::vector<int> indexes);
    void increaseStockCount();
    // Never below 1.
    void decreaseStockCount();

    // Adds `stockCount` of the state's product in the variation, with the chosen modifiers, to the bag the add
    // began on (`start`, a bag index for one that begins now): into the first line of the same variation and the
    // same modifiers (same options, same quantities, in any order), else as a new line priced `price` (else the
    // variation's price) with the variation's automatic discount. A stock refusal shows the insufficient-stock alert
    // over `context` and adds nothing; so does a table's bag that left the cart since the add began, with why.
    // Answers whether a line was stored.
    QCoro::Task<bool> addProductToBag(QWidget *context, RightSideNotifier::AddStart start, RightSideNotifier &rightSide,
                                      Variation variation, std::optional<double> price,
                                      std::optional<std::int64_t> priceGroupId,
                                      std::optional<std::vector<BagSubGroupDetailData>> subGroupDetails);
    // The same for a product without modifiers: it merges into the first line of the same variation whatever
    // modifiers that line carries.
    QCoro::Task<bool> addProductToBagDir(QWidget *context, RightSideNotifier::AddStart start,
                                         RightSideNotifier &rightSide, Variation variation, Product product,
                                         std::optional<double> price, std::optional<std::int64_t> priceGroupId);
    // The add of `count` of exactly `product`, as addProductToBag, whatever the state holds by now: the state is
    // app-wide, and another add may have set its own product and quantity since the caller chose this one.
    QCoro::Task<bool> addChosenProduct(QWidget *context, RightSideNotifier::AddStart start,
                                       RightSideNotifier &rightSide, Product product, double count, Variation variation,
                                       std::optional<double> price, std::optional<std::int64_t> priceGroupId,
                                       std::optional<std::vector<BagSubGroupDetailData>> subGroupDetails);

    // The automatic discount of a new line of the variation as (amount, type 1 percent or 0 amount); (0, 0)
    // without one.
    static std::pair<double, int> resolveAutoDiscount(const Variation &variation);

private:
    QCoro::Task<bool> add(QWidget *context, RightSideNotifier::AddStart start, RightSideNotifier &rightSide,
                          Variation variation, std::optional<Product> product, double count,
                          std::optional<double> price, std::optional<std::int64_t> priceGroupId,
                          std::optional<std::vector<BagSubGroupDetailData>> subGroupDetails, bool direct);

    LocalStorage &m_storage;
    const MainScreenLink *m_link;
};

// Made once in the app-wide container and kept while it lives.
extern const Provider<AddProductNotifier> addProductProvider;

} // namespace tallyra
