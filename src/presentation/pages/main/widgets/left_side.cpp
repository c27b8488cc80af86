/*
 * Stacks the category bar, a divider and the product grid in one column and paints the panel
 * behind them. The bar and the grid are not connected to each other here: both get the same
 * container, and only the bar gets the router.
 */
#include "presentation/pages/main/widgets/left_side.h"

#include "presentation/components/pos_design.h"
#include "presentation/pages/main/widgets/main_appbar.h"
#include "presentation/pages/main/widgets/products_list.h"

#include <QVBoxLayout>

namespace tallyra {

LeftSide::LeftSide(ProviderContainer &container, QPointer<AppRouter> router, QWidget *parent)
    : QWidget(parent)
    , m_bar(new MainAppbar(container, std::move(router), this))
    , m_products(new ProductsList(container, this)) {
    setObjectName(QStringLiteral("LeftSide"));
    auto *column = new QVBoxLayout(this);
    // Inside the panel's rounded edge, so nothing is drawn over it.
    column->setContentsMargins(4, 4, 4, 0);
    column->setSpacing(0);
    column->addWidget(m_bar);
    column->addWidget(PosDesign::horizontalDivider(this));
    auto *grid = new QVBoxLayout;
    grid->setContentsMargins(8, 10, 8, 8);
    grid->addWidget(m_products);
    // The stretch of 1 gives the grid the height that the bar and the divider leave.
    column->addLayout(grid, 1);
}

void LeftSide::paintEvent(QPaintEvent *event) {
    PosDesign::paintPanel(*this, *event);
}

} // namespace tallyra
