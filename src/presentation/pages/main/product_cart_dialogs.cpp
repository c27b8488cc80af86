#include "presentation/pages/main/product_cart_dialogs.h"

#include "presentation/pages/main/widgets/add_product/add_product_dialog.h"
#include "presentation/pages/main/widgets/add_product/open_price_dialog.h"
#include "presentation/pages/main/widgets/add_product/sub_group_selection_dialog.h"

#include <QDebug>
#include <QPointer>
#include <QWidget>

namespace tallyra {

namespace {

// The sale screen's dialogs. An add whose screen has gone asks nothing: each dialog answers as dismissed.
class SaleScreenDialogs final : public ProductCartDialogs {
public:
    explicit SaleScreenDialogs(ProviderContainer &container)
        : m_container(&container) {}

    void openAddProductDialog(QWidget *context, Product product) override {
        if (!context || !m_container) {
            qDebug().noquote() << "No screen for the add-product dialog; product" << product.id.value_or(0)
                               << "is not added";
            return;
        }
        AddProductDialog::open(context, *m_container, std::move(product));
    }

    QCoro::Task<std::optional<std::vector<BagSubGroupDetailData>>> chooseModifiers(QWidget *context, Product product,
                                                                                   Variation variation) override {
        if (!context || !m_container)
            co_return std::nullopt;
        auto asking = SubGroupSelectionDialog::ask(context, *m_container, std::move(product), std::move(variation));
        const std::optional<std::vector<SubGroupDetailSelection>> chosen = co_await std::move(asking);
        if (!chosen)
            co_return std::nullopt;
        std::vector<BagSubGroupDetailData> rows;
        for (const SubGroupDetailSelection &selection : *chosen)
            rows.push_back({selection.detail, selection.quantity});
        co_return rows;
    }

    QCoro::Task<std::optional<double>> askOpenPrice(QWidget *context, QString title,
                                                    std::optional<double> initialPrice) override {
        if (!context)
            co_return std::nullopt;
        auto asking = showOpenPriceDialogIfNeeded(context, true, std::move(title), initialPrice);
        co_return co_await std::move(asking);
    }

private:
    QPointer<ProviderContainer> m_container;
};

} // namespace

const Provider<ProductCartDialogs> productCartDialogsProvider{
    "productCartDialogsProvider", [](ProviderContainer &container) -> std::shared_ptr<ProductCartDialogs> {
        return std::make_shared<SaleScreenDialogs>(container);
    }};

} // namespace tallyra
