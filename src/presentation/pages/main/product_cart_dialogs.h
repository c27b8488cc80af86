#pragma once

#include "models/data/bag_sub_group_detail_data.h"
#include "models/data/product.h"
#include "models/data/variation.h"
#include "presentation/providers/provider_container.h"

#include <QCoroTask>
#include <QString>

#include <optional>
#include <vector>

class QWidget;

namespace tallyra {

// The dialogs an add from the product grid or the barcode search may open: by default the sale screen's
// (AddProductDialog, SubGroupSelectionDialog, OpenPriceDialog); tests of the sale engine give their own.
class ProductCartDialogs {
public:
    virtual ~ProductCartDialogs() = default;

    // The add-product dialog of a product whose variation the cashier picks; it makes the add itself.
    virtual void openAddProductDialog(QWidget *context, Product product) = 0;
    // The modifier dialog of the product's variation: each option with the quantity chosen (0 for the ones
    // left out), or none when it was dismissed.
    virtual QCoro::Task<std::optional<std::vector<BagSubGroupDetailData>>>
    chooseModifiers(QWidget *context, Product product, Variation variation) = 0;
    // The price of an open-priced product, titled `title` and prefilled with `initialPrice`; none when dismissed.
    virtual QCoro::Task<std::optional<double>> askOpenPrice(QWidget *context, QString title,
                                                            std::optional<double> initialPrice) = 0;
};

extern const Provider<ProductCartDialogs> productCartDialogsProvider;

} // namespace tallyra
