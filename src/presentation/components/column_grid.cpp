/*
 * Places child widgets row by row in equal columns computed from the width. heightForWidth and
 * resizeEvent take the same column and row rules, so the height promised to the layout matches the
 * rows placed later.
 */
#include "presentation/components/column_grid.h"

#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace tallyra {

ColumnGrid::ColumnGrid(Rules rules, QWidget *parent)
    : QWidget(parent)
    , m_rules(std::move(rules)) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ColumnGrid::addCell(QWidget *cell) {
    cell->setParent(this);
    m_cells.push_back(cell);
    // A child added to a parent that is already visible stays hidden until it is shown.
    cell->show();
    updateGeometry();
}

double ColumnGrid::cellWidth(int width, int columns) const {
    // The gaps come off first: 316 px with 3 columns and a gap of 8 leaves 300, or 100 for each
    // cell.
    return std::max(1.0, (width - (columns - 1) * m_rules.gap) / double(columns));
}

int ColumnGrid::heightForWidth(int width) const {
    const int columns = std::max(1, m_rules.columns(width));
    // Rounds up, so 7 cells in 3 columns take 3 rows.
    const int rows = (int(m_cells.size()) + columns - 1) / columns;
    if (rows == 0)
        return m_rules.top;
    return m_rules.top + rows * m_rules.rowHeight(cellWidth(width, columns)) + (rows - 1) * m_rules.gap;
}

QSize ColumnGrid::sizeHint() const {
    const int width = std::max(this->width(), 300);
    return {width, heightForWidth(width)};
}

void ColumnGrid::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    const int columns = std::max(1, m_rules.columns(width()));
    const double cell = cellWidth(width(), columns);
    const int rowHeight = m_rules.rowHeight(cell);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    for (std::size_t i = 0; i < m_cells.size(); ++i) {
        const int row = int(i) / columns;
        const int column = int(i) % columns;
        // Both edges are rounded from exact positions so that errors do not add up: 102 px in 3
        // columns with a gap of 8 gives widths of 29, 28 and 29, and the last cell ends at 102.
        const int x0 = int(std::lround(column * (cell + m_rules.gap)));
        const int x1 = int(std::lround(column * (cell + m_rules.gap) + cell));
        m_cells[i]->setGeometry(rtl ? width() - x1 : x0, m_rules.top + row * (rowHeight + m_rules.gap), x1 - x0,
                                rowHeight);
    }
}

} // namespace tallyra
