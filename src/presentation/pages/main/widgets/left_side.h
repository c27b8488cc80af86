#pragma once

#include <QPointer>
#include <QWidget>

namespace tallyra {

class AppRouter;
class MainAppbar;
class ProductsList;
class ProviderContainer;

// The catalogue column of the touch sale page: a panel with the category bar above the product grid.
class LeftSide : public QWidget {
    Q_OBJECT
public:
    LeftSide(ProviderContainer &container, QPointer<AppRouter> router, QWidget *parent = nullptr);

    MainAppbar *categoryBar() const { return m_bar; }
    ProductsList *productsList() const { return m_products; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    MainAppbar *m_bar;
    ProductsList *m_products;
};

} // namespace tallyra
