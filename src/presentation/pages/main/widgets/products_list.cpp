/*
 * Shows the product area of the main page as one of three stacked views: a loading placeholder,
 * the grid or an empty notice. Each change of the main notifier runs applyState, which picks the
 * view and hands the grid a new list when products, rules, category or query differ. The grid
 * turns its scroll position into a range of product indexes, binds pooled ProductGridItem tiles to
 * them and takes back those that left the range. A tap on a tile goes on to ProductCartHelper, and
 * a change of tile colours just repaints the tiles.
 */
#include "presentation/pages/main/widgets/products_list.h"

#include "core/storage/app_assets.h"
#include "core/storage/local_storage.h"
#include "core/storage/localization.h"
#include "core/utils/async.h"
#include "presentation/components/pos_design.h"
#include "presentation/components/press_drag_scroll.h"
#include "presentation/components/product_grid_list_shimmer.h"
#include "presentation/pages/main/main_notifier.h"
#include "presentation/pages/main/product_cart_helper.h"
#include "presentation/pages/main/widgets/product_grid_item.h"
#include "presentation/providers/product_pos_colors_provider.h"
#include "presentation/providers/service_providers.h"
#include "presentation/theme/app_layout.h"
#include "presentation/theme/app_typography.h"

#include <QAbstractScrollArea>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <cmath>
#include <map>
#include <memory>

namespace tallyra {

// The scrolling grid. Its height is the rows of all products; tiles exist for the rows on screen only, each bound
// to the product at its place and moved to the next free place when it scrolls away.
class ProductsList::Grid : public QAbstractScrollArea {
public:
    Grid(ProviderContainer &container, QWidget *parent)
        : QAbstractScrollArea(parent)
        , m_container(container)
        , m_failedImages(std::make_shared<ProductGridItem::FailedImages>()) {
        setObjectName(QStringLiteral("productGrid"));
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        viewport()->setAutoFillBackground(false);
        verticalScrollBar()->setSingleStep(40);
        PosDesign::slimScrollBar(verticalScrollBar());
        m_drag = new PressDragScroll(this, Qt::Vertical);
    }

    // The order matters. The range is set first, which also pulls the scroll position back into a
    // shorter list; then visible tiles get their new products, since place() binds just the tiles
    // it newly takes.
    void setProducts(SharedItemList<Product> products, ProductTileRules rules, bool toTop) {
        m_products = std::move(products);
        m_rules = rules;
        updateRange();
        if (toTop)
            verticalScrollBar()->setValue(0);
        rebindAll();
        place();
    }

    // The tiles' look follows the colours chosen.
    void refreshTiles() {
        for (ProductGridItem *tile : m_pool)
            tile->refresh();
    }

    int columns() const { return AppLayout::productGridCrossAxisCount(viewport()->width()); }
    // Null for an index that has no tile at the moment, which is the normal case for rows off
    // screen.
    ProductGridItem *tileFor(std::size_t index) const {
        const auto found = m_shown.find(index);
        return found == m_shown.end() ? nullptr : found->second;
    }
    int made() const { return int(m_pool.size()); }

protected:
    // The column count follows the width, so a resize can move each tile. Tiles stay bound to
    // their index and need no new product unless they enter the range.
    void resizeEvent(QResizeEvent *event) override {
        QAbstractScrollArea::resizeEvent(event);
        updateRange();
        place();
    }
    // Ignores the distances passed in and places from the scroll bar's absolute value, so rounding
    // errors do not add up while scrolling.
    void scrollContentsBy(int, int) override { place(); }

private:
    struct Metrics {
        int columns = 1;
        double tileWidth = 0;
        double tileHeight = 0;
        double rowStride = 0;
    };

    Metrics metrics() const {
        Metrics m;
        m.columns = columns();
        // The gaps lie between columns, one fewer than the columns: with 4 columns, 824 pixels and
        // a spacing of 8 a tile would be (824 - 24) / 4 = 200 wide. The minimum of 1 keeps the
        // width positive, as place() divides by the row stride derived from it.
        m.tileWidth = std::max(1.0, (viewport()->width() - (m.columns - 1) * spacing) / double(m.columns));
        m.tileHeight = m.tileWidth / tileAspect;
        m.rowStride = m.tileHeight + spacing;
        return m;
    }

    void updateRange() {
        const Metrics m = metrics();
        // Rounds up so that a partly filled last row counts: 10 products in 4 columns give (10 +
        // 3) / 4 = 3 rows.
        const std::size_t rows = (m_products.size() + std::size_t(m.columns) - 1) / std::size_t(m.columns);
        // The last row has no gap below it; the case of no rows avoids a negative height.
        const double height = rows == 0 ? 0 : rows * m.rowStride - spacing;
        // The range is the part that does not fit. A height of 690.4 in a viewport of 500 gives
        // 691 - 500 = 191, and content that fits gives 0.
        verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(height)) - viewport()->height()));
        verticalScrollBar()->setPageStep(viewport()->height());
    }

    // Returns a free tile from the pool or makes one. The caller has to add it to m_used and
    // m_shown, otherwise the next call hands out the same tile again. The pool does not shrink;
    // its size follows the largest number of tiles needed at once.
    ProductGridItem *takeTile() {
        for (ProductGridItem *tile : m_pool)
            if (!m_used.contains(tile))
                return tile;
        auto *tile = new ProductGridItem(m_container, m_failedImages, viewport());
        QPointer<ProductGridItem> pointer(tile);
        m_drag->watch(tile, [pointer] {
            if (pointer)
                pointer->cancelPress();
        });
        QPointer<ProviderContainer> container(&m_container);
        // Reads the product at the moment of the tap, because the tile may have been bound to
        // others since this action was set.
        tile->setTapAction([pointer, container] {
            if (!pointer || !container || !pointer->product())
                return;
            spawn(ProductCartHelper::addProductToCart(pointer, *container, *pointer->product()),
                  QStringLiteral("product grid: adding a product"));
        });
        m_pool.push_back(tile);
        return tile;
    }

    // Hides the tile and frees it for reuse; it keeps its last product until it is bound again. A
    // press in progress is dropped, as its release should not act on a tile that left the screen.
    void release(std::size_t index) {
        const auto found = m_shown.find(index);
        if (found == m_shown.end())
            return;
        found->second->hide();
        found->second->cancelPress();
        m_used.remove(found->second);
        m_shown.erase(found);
    }

    // Gives each shown tile the product now at its index, and frees the tiles whose index lies
    // past the end of a shorter list.
    void rebindAll() {
        for (auto it = m_shown.begin(); it != m_shown.end();) {
            if (it->first >= m_products.size()) {
                it->second->hide();
                m_used.remove(it->second);
                it = m_shown.erase(it);
            } else {
                it->second->setProduct(m_products.item(it->first), m_rules);
                ++it;
            }
        }
    }

    // Frees the tiles outside the visible rows first, so that the second loop can reuse them in
    // the same pass.
    void place() {
        const Metrics m = metrics();
        const int top = verticalScrollBar()->value();
        const std::size_t columns = std::size_t(m.columns);
        const std::size_t firstRow = std::size_t(std::max(0.0, std::floor(top / m.rowStride)));
        // With a row stride of 210, a scroll position of 430, a viewport of 600 and 4 columns,
        // rows 2 to 4 are visible. That is indexes 8 up to 20, and with 18 products the range ends
        // before 18.
        const std::size_t lastRow = std::size_t(std::max(0.0, std::floor((top + viewport()->height()) / m.rowStride)));
        const std::size_t first = firstRow * columns;
        const std::size_t end = std::min(m_products.size(), (lastRow + 1) * columns);
        for (auto it = m_shown.begin(); it != m_shown.end();) {
            // The iterator moves on before release() erases the entry it pointed to; erasing from
            // a std::map leaves other iterators valid.
            const std::size_t index = (it++)->first;
            if (index < first || index >= end)
                release(index);
        }
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const int width = viewport()->width();
        for (std::size_t index = first; index < end; ++index) {
            ProductGridItem *tile = tileFor(index);
            if (!tile) {
                tile = takeTile();
                m_used.insert(tile);
                m_shown.emplace(index, tile);
                tile->setProduct(m_products.item(index), m_rules);
            }
            const std::size_t row = index / columns;
            const std::size_t column = index % columns;
            // Both edges are rounded from exact positions, so errors do not build up across
            // columns. With tiles 100.4 wide and a spacing of 8, column 0 covers 0 to 100 and
            // column 1 covers 108 to 209, so widths may differ by a pixel.
            const int x0 = int(std::lround(column * (m.tileWidth + spacing)));
            const int x1 = int(std::lround(column * (m.tileWidth + spacing) + m.tileWidth));
            // Rounded before the scroll position is subtracted, so a tile keeps its height while
            // it scrolls.
            const int y0 = int(std::lround(row * m.rowStride)) - top;
            const int y1 = int(std::lround(row * m.rowStride + m.tileHeight)) - top;
            const int left = rtl ? width - x1 : x0;
            tile->setGeometry(left, y0, x1 - x0, y1 - y0);
            tile->show();
        }
    }

    ProviderContainer &m_container;
    std::shared_ptr<ProductGridItem::FailedImages> m_failedImages;
    SharedItemList<Product> m_products;
    ProductTileRules m_rules;
    std::vector<ProductGridItem *> m_pool;
    // Holds the same tiles as the values of m_shown; the two have to be changed together.
    QSet<ProductGridItem *> m_used;
    std::map<std::size_t, ProductGridItem *> m_shown;
    PressDragScroll *m_drag;
};

// A white rounded square with the empty-catalogue picture, and "no_products" under it.
class ProductsList::EmptyView : public QWidget {
public:
    explicit EmptyView(QWidget *parent)
        : QWidget(parent) {
        setObjectName(QStringLiteral("productsEmptyView"));
        auto *column = new QVBoxLayout(this);
        column->addStretch();
        auto *square = new QLabel(this);
        square->setObjectName(QStringLiteral("noProductsImage"));
        square->setFixedSize(140, 140);
        square->setAlignment(Qt::AlignCenter);
        square->setStyleSheet(QStringLiteral("background: white; border-radius: 24px;"));
        square->setPixmap(QPixmap(AppAssets::path(QStringLiteral("images/no_products.png")))
                              .scaled(96, 96, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        column->addWidget(square, 0, Qt::AlignHCenter);
        column->addSpacing(12);
        auto *text = new QLabel(localized("no_products"), this);
        text->setObjectName(QStringLiteral("noProductsText"));
        text->setFont(AppTypography::sectionTitle().font());
        text->setStyleSheet(QStringLiteral("color: #898989;"));
        text->setAlignment(Qt::AlignCenter);
        column->addWidget(text, 0, Qt::AlignHCenter);
        column->addStretch();
    }
};

ProductsList::ProductsList(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_stack(new QStackedLayout(this))
    , m_shimmer(new ProductGridListShimmer(placeholderTiles))
    , m_grid(new Grid(container, this))
    , m_empty(new EmptyView(this)) {
    setObjectName(QStringLiteral("ProductsList"));
    // The placeholder keeps its tiles' height at the top of the grid's place.
    auto *loading = new QWidget(this);
    auto *loadingColumn = new QVBoxLayout(loading);
    loadingColumn->setContentsMargins(0, 0, 0, 0);
    // The placeholder was made without a parent; adding it to this layout gives it one, which then
    // owns it.
    loadingColumn->addWidget(m_shimmer);
    loadingColumn->addStretch();
    // The order of these three calls fixes the indexes 0, 1 and 2 that applyState and view() use.
    m_stack->addWidget(loading);
    m_stack->addWidget(m_grid);
    m_stack->addWidget(m_empty);

    MainNotifier &main = container.read(mainProvider);
    connect(&main, &NotifierBase::changed, this, &ProductsList::applyState);
    connect(&container.read(productPosColorsProvider), &NotifierBase::changed, this,
            [this] { m_grid->refreshTiles(); });
    // The signal covers later changes only, so the present state is applied once here.
    applyState();
}

ProductsList::~ProductsList() = default;

void ProductsList::applyState() {
    const MainState &state = m_container.read(mainProvider).state();
    if (state.isProductsLoading) {
        m_stack->setCurrentIndex(0);
        // Leaves the remembered list, category and query untouched. A category changed during
        // loading is therefore still noticed afterwards, and the grid goes back to the top.
        return;
    }
    if (state.filteredProducts.empty()) {
        m_stack->setCurrentIndex(2);
        // Category and query are not stored here, so the next list with products is compared with
        // those the grid last showed.
        m_shown = state.filteredProducts;
        return;
    }
    m_stack->setCurrentIndex(1);
    const std::optional<std::int64_t> category = state.selectedCategory ? state.selectedCategory->id : std::nullopt;
    // Another category or query is a new list to the user and starts at the top; otherwise the
    // scroll position is kept as far as the new range allows.
    const bool toTop = category != m_category || state.query != m_query;
    m_category = category;
    m_query = state.query;
    // The settings and the user are read anew with each change: a tile's stock text and name follow them.
    const ProductTileRules rules = ProductTileRules::from(m_container.read(localStorageProvider));
    // The main notifier also reports changes that do not concern the grid; this check spares the
    // tiles a rebinding then.
    if (!toTop && m_shown.sharesWith(state.filteredProducts) && rules == m_rules)
        return;
    m_shown = state.filteredProducts;
    m_rules = rules;
    m_grid->setProducts(m_shown, rules, toTop);
}

ProductsList::View ProductsList::view() const {
    switch (m_stack->currentIndex()) {
    case 0:
        return View::loading;
    case 1:
        return View::grid;
    default:
        return View::empty;
    }
}

int ProductsList::columnCount() const {
    return m_grid->columns();
}

ProductGridItem *ProductsList::tileFor(std::size_t index) const {
    return m_grid->tileFor(index);
}

// Counts the pool, including hidden tiles waiting for reuse.
int ProductsList::madeTiles() const {
    return m_grid->made();
}

QAbstractScrollArea *ProductsList::scrollArea() const {
    return m_grid;
}

} // namespace tallyra
