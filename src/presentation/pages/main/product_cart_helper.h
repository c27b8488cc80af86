#pragma once

#include "models/data/product.h"
#include "models/data/variation.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <optional>

class QWidget;

namespace tallyra {

class LocalStorage;
class ProviderContainer;

// The add of a tapped or scanned product: it picks the variation, asks for modifiers and an open price when the
// product needs them (ProductCartDialogs), and adds through AddProductNotifier to the bag selected when it was
// called, under the price list the main screen had selected then.
class ProductCartHelper {
public:
    ProductCartHelper() = delete;

    // A product with variations to choose from opens the add-product dialog, unless `preferVariation` is one
    // of them; one without adds `preferVariation`, else its default variation, else nothing. Dismissing the
    // modifier dialog, or the open-price dialog of an open-priced product, adds nothing.
    static QCoro::Task<void> addProductToCart(QWidget *context, ProviderContainer &container, Product product,
                                              std::optional<Variation> preferVariation = std::nullopt);

    // Whether adding the variation opens the modifier dialog: an enabled link of the variation leads to an enabled
    // group with enabled options. None when the groups cannot be read (then the add must stop: selling the product
    // without the options it asks for would sell it wrongly); the cashier is told over `screen`.
    static QCoro::Task<std::optional<bool>> needsModifiers(QPointer<QWidget> screen, Product product,
                                                           Variation variation);

    // The product's name as the signed-in user reads products: English when the user's productLang is 1 and
    // there is an English name, else the Arabic name.
    static QString displayName(const Product &product, LocalStorage &storage);
};

} // namespace tallyra
