#pragma once

#include "models/data/product.h"
#include "models/shared_item_list.h"
#include "presentation/pages/main/widgets/product_grid_item.h"

#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

class QAbstractScrollArea;
class QStackedLayout;

namespace tallyra {

class ProductGridListShimmer;
class ProviderContainer;

// The touch grid of the sale page: MainState::filteredProducts in order, AppLayout::productGridCrossAxisCount
// columns of the width, dragged by mouse or touch and scrolled by wheel; 12 placeholder tiles while the products
// load; "no_products" when nothing passes the filters. Only the tiles on screen exist: they are recycled as the
// grid scrolls, so a catalogue of any size costs the same. A tap on a tile adds its product to the cart.
class ProductsList : public QWidget {
    Q_OBJECT
public:
    static constexpr int spacing = 8;
    // A tile's width over its height.
    static constexpr double tileAspect = 0.82;
    static constexpr int placeholderTiles = 12;

    enum class View { loading, grid, empty };

    explicit ProductsList(ProviderContainer &container, QWidget *parent = nullptr);
    ~ProductsList() override;

    View view() const;
    int columnCount() const;
    // The tile showing the product at `index` of the filtered products; null while it is off screen.
    ProductGridItem *tileFor(std::size_t index) const;
    // The tiles made so far (shown or kept for reuse).
    int madeTiles() const;
    QAbstractScrollArea *scrollArea() const;

private:
    class Grid;
    class EmptyView;

    void applyState();

    ProviderContainer &m_container;
    QStackedLayout *m_stack;
    ProductGridListShimmer *m_shimmer;
    Grid *m_grid;
    EmptyView *m_empty;
    SharedItemList<Product> m_shown;
    ProductTileRules m_rules;
    std::optional<std::int64_t> m_category;
    QString m_query;
};

} // namespace tallyra
