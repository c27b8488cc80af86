#include "presentation/pages/main/product_cart_helper.h"

#include "DB/sub_groups_database.h"
#include "core/storage/local_storage.h"
#include "core/storage/localization.h"
#include "presentation/components/app_alerts.h"
#include "presentation/pages/main/main_screen_link.h"
#include "presentation/pages/main/product_cart_dialogs.h"
#include "presentation/pages/main/widgets/add_product/state/add_product_notifier.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"
#include "presentation/providers/service_providers.h"

#include <QDebug>
#include <QPointer>
#include <QWidget>

#include <algorithm>

namespace tallyra {

QString ProductCartHelper::displayName(const Product &product, LocalStorage &storage) {
    const std::optional<UserData> user = storage.getUser();
    if (user && user->productLang == 1 && product.nameEn && !product.nameEn->isEmpty())
        return *product.nameEn;
    return product.name.value_or(product.nameEn.value_or(QString()));
}

QCoro::Task<std::optional<bool>> ProductCartHelper::needsModifiers(QPointer<QWidget> screen, Product product,
                                                                   Variation variation) {
    std::vector<ProductSubGroup> links;
    for (const ProductSubGroup &link : product.productSubGroups.value_or(std::vector<ProductSubGroup>{}))
        if (link.variaionId == variation.id && link.isDisable == 0)
            links.push_back(link);
    if (links.empty())
        co_return false;
    const std::int64_t productId = product.id.value_or(0);
    try {
        auto checking = SubGroupsDatabase::instance().hasEnabledSubGroupsForLinks(std::move(links));
        co_return co_await std::move(checking);
    } catch (const std::exception &e) {
        qWarning().noquote() << "The modifier groups of product" << productId << "could not be read:" << e.what();
    }
    if (screen)
        AppAlerts::showSnackBar(screen, localized("product_options_unreadable"), true);
    co_return std::nullopt;
}

QCoro::Task<void> ProductCartHelper::addProductToCart(QWidget *context, ProviderContainer &container, Product product,
                                                      std::optional<Variation> preferVariation) {
    QPointer<ProviderContainer> app(&container);
    QPointer<QWidget> screen(context);
    // The bag, the price list and the dialogs of the moment of the tap.
    const RightSideNotifier::AddStart start =
        container.read(rightSideProvider).addStart(container.read(rightSideProvider).state().selectedBagIndex);
    const std::optional<std::int64_t> priceGroupId = container.read(mainScreenLinkProvider).priceGroupId();
    ProductCartDialogs *dialogs = &container.read(productCartDialogsProvider);
    // Refused before any dialog asks about the product.
    if (const std::optional<QString> refusal = container.read(rightSideProvider).lineAddRefusal(start.bagIndex)) {
        AppAlerts::showSnackBar(context, *refusal, true);
        co_return;
    }

    const std::vector<Variation> variations = product.variations.value_or(std::vector<Variation>{});
    std::optional<Variation> variation;
    if (!variations.empty()) {
        const bool listed =
            preferVariation && std::any_of(variations.begin(), variations.end(),
                                           [&](const Variation &v) { return v.id == preferVariation->id; });
        if (!listed) {
            // The dialog's add goes into the bag selected now, which it takes as it opens.
            dialogs->openAddProductDialog(context, product);
            co_return;
        }
        variation = preferVariation;
    } else {
        variation = preferVariation ? preferVariation : product.defaultVariation;
        if (!variation)
            co_return;
    }

    AddProductNotifier &adder = container.read(addProductProvider);
    QPointer<AddProductNotifier> adding(&adder);
    adder.setProduct(product);

    auto checking = needsModifiers(screen, product, *variation);
    const std::optional<bool> modifiersNeeded = co_await std::move(checking);
    if (!modifiersNeeded || !app || !adding)
        co_return;
    const bool withModifiers = *modifiersNeeded;

    std::optional<std::vector<BagSubGroupDetailData>> chosen;
    if (withModifiers) {
        auto choosing = dialogs->chooseModifiers(screen, product, *variation);
        const auto rows = co_await std::move(choosing);
        if (!rows || !app || !adding)
            co_return;
        std::vector<BagSubGroupDetailData> picked;
        for (const BagSubGroupDetailData &row : *rows)
            if (row.quantity > 0)
                picked.push_back(row);
        if (!picked.empty())
            chosen = std::move(picked);
    }

    std::optional<double> openPrice;
    if (product.isOpenPrice == 1) {
        auto asking =
            dialogs->askOpenPrice(screen, displayName(product, container.read(localStorageProvider)), variation->price);
        openPrice = co_await std::move(asking);
        if (!openPrice || !app || !adding)
            co_return;
    }

    // Another add may have set its product while a dialog was open.
    if (adder.state().product != product)
        adder.setProduct(product);
    // Into the bag that was tapped: should it have left the cart while a dialog was open, nowhere.
    RightSideNotifier &cart = container.read(rightSideProvider);
    if (withModifiers) {
        auto storing = adder.addProductToBag(screen, start, cart, *variation, openPrice, priceGroupId, chosen);
        co_await std::move(storing);
    } else {
        auto storing = adder.addProductToBagDir(screen, start, cart, *variation, product, openPrice, priceGroupId);
        co_await std::move(storing);
    }
}

} // namespace tallyra
