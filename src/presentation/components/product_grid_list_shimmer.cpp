/*
 * Draws placeholder tiles in a scroll area whose height follows from its width. The grid owns one
 * ShimmerTiles widget and resizes it whenever the area is resized; the tiles ask the grid for the
 * column count and tile count when painting. Tile size is worked out both in painting and in
 * contentHeightFor(), so the two formulas must stay equal or the last row would be cut or leave a
 * gap.
 */
#include "presentation/components/product_grid_list_shimmer.h"

#include "presentation/components/bouncing_scroll_physics.h"
#include "presentation/theme/app_colors.h"
#include "presentation/theme/app_layout.h"

#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

#include <cmath>

namespace tallyra {

namespace {

class ShimmerTiles : public QWidget {
public:
    explicit ShimmerTiles(const ProductGridListShimmer *grid)
        : m_grid(grid) {}

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const int columns = m_grid->columnsFor(width());
        const qreal tile = (width() - (columns - 1) * ProductGridListShimmer::spacing) / qreal(columns);
        const QColor color = AppColors::color(AppColors::shimmerBase);
        for (int i = 0; i < m_grid->tileCount(); ++i) {
            const int row = i / columns;
            int column = i % columns;
            // Mirrors the column only, so a part-filled last row also starts at the right: with
            // five columns, tiles 10 and 11 land in columns 4 and 3.
            if (layoutDirection() == Qt::RightToLeft)
                column = columns - 1 - column;
            QPainterPath path;
            path.addRoundedRect(QRectF(column * (tile + ProductGridListShimmer::spacing),
                                       row * (tile + ProductGridListShimmer::spacing), tile, tile),
                                ProductGridListShimmer::radius, ProductGridListShimmer::radius);
            painter.fillPath(path, color);
        }
    }

private:
    const ProductGridListShimmer *m_grid;
};

} // namespace

ProductGridListShimmer::ProductGridListShimmer(int tileCount, QWidget *parent)
    : QScrollArea(parent)
    , m_tileCount(tileCount) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The area does not size the tiles itself; resizeEvent() does, which lets them be taller than
    // the viewport.
    setWidgetResizable(false);
    auto *tiles = new ShimmerTiles(this);
    // Presses on the tiles go through to the viewport behind them.
    tiles->setAttribute(Qt::WA_TransparentForMouseEvents);
    setWidget(tiles);
    viewport()->setAutoFillBackground(false);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    installBouncingScroll(this);
}

int ProductGridListShimmer::columnsFor(int width) const {
    return AppLayout::productGridCrossAxisCount(width);
}

int ProductGridListShimmer::contentHeightFor(int width) const {
    const int columns = columnsFor(width);
    const qreal tile = (width - (columns - 1) * spacing) / qreal(columns);
    // Rounds up to whole rows. If 775 px gives five columns, a tile is (775 - 32) / 5 = 148.6 px,
    // twelve tiles need 3 rows, and the height is 445.8 + 16, rounded up to 462.
    const int rows = (m_tileCount + columns - 1) / columns;
    // Without tiles the gap term would be -8, hence the separate zero.
    return rows == 0 ? 0 : int(std::ceil(rows * tile + (rows - 1) * spacing));
}

QSize ProductGridListShimmer::sizeHint() const {
    const int width = 5 * 155;
    return {width, contentHeightFor(width)};
}

void ProductGridListShimmer::resizeEvent(QResizeEvent *event) {
    QScrollArea::resizeEvent(event);
    widget()->resize(viewport()->width(), contentHeightFor(viewport()->width()));
}

} // namespace tallyra
