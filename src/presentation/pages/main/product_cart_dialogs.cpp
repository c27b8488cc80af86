#include "presentation/pages/main/product_cart_dialogs.h"

#include <QDebug>

namespace tallyra {

namespace {

class NoProductCartDialogs final : public ProductCartDialogs {
public:
    void openAddProductDialog(QWidget *, Product product) override {
        qDebug().noquote() << "No add-product dialog is available; product" << product.id.value_or(0) << "is not added";
    }
    QCoro::Task<std::optional<std::vector<BagSubGroupDetailData>>> chooseModifiers(QWidget *, Product,
                                                                                   Variation) override {
        qDebug().noquote() << "No modifier dialog is available; the add is dropped";
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<double>> askOpenPrice(QWidget *, QString, std::optional<double>) override {
        qDebug().noquote() << "No open-price dialog is available; the add is dropped";
        co_return std::nullopt;
    }
};

} // namespace

const Provider<ProductCartDialogs> productCartDialogsProvider{
    "productCartDialogsProvider", [](ProviderContainer &) -> std::shared_ptr<ProductCartDialogs> {
        return std::make_shared<NoProductCartDialogs>();
    }};

} // namespace tallyra
