/*
 * Lays out a bag's lines in a scroll area, with row widgets only for the lines in view. setLines
 * takes the bag list, drops measured heights that no longer belong to their line, and calls place,
 * which sums measured and estimated heights into the scroll range, finds the lines in view, then
 * binds and measures a pooled row for each. Scrolling, resizing, a font or direction change and a
 * row's contentChanged all lead back to place. m_measured has one slot per line, and m_shown maps
 * line positions to rows borrowed from m_pool.
 */
#include "presentation/pages/main/widgets/right_side/cart_lines_view.h"

#include "presentation/components/pos_design.h"
#include "presentation/theme/app_typography.h"

#include <QEvent>
#include <QScrollBar>

#include <algorithm>

namespace tallyra {

CartLinesView::CartLinesView(ProviderContainer &container, ActionsFor actionsFor, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_container(container)
    , m_actionsFor(std::move(actionsFor)) {
    setObjectName(QStringLiteral("cartLines"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(40);
    PosDesign::slimScrollBar(verticalScrollBar());
    viewport()->setObjectName(QStringLiteral("cartLinesList"));
    viewport()->setAutoFillBackground(true);
    QPalette palette = viewport()->palette();
    palette.setColor(QPalette::Window, Qt::white);
    viewport()->setPalette(palette);
}

// The caller keeps `count` within the bag's lines: lineAt reads without a bounds check, so a
// larger count, or one above 0 for a bag without lines, would read outside the list.
void CartLinesView::setLines(SharedList<BagData> bags, int bagIndex, std::size_t count) {
    const bool sameList = bags.shared() == m_bags.shared() && bagIndex == m_bagIndex;
    if (!sameList) {
        // A line keeps its measured height only while it is still the same line at the same place.
        const std::vector<BagProductData> none;
        const auto linesOf = [&none](const SharedList<BagData> &list,
                                     int index) -> const std::vector<BagProductData> & {
            if (index < 0 || std::size_t(index) >= list.size() || !list[std::size_t(index)].bag_products)
                return none;
            return *list[std::size_t(index)].bag_products;
        };
        const std::vector<BagProductData> &before = linesOf(m_bags, m_bagIndex);
        const std::vector<BagProductData> &after = linesOf(bags, bagIndex);
        // Lines are compared by place and content: when the second of three lines is deleted, the
        // first keeps its height, while the slots after it are cleared unless an equal line moved
        // up into them.
        for (std::size_t i = 0; i < m_measured.size(); ++i)
            if (m_measured[i] && (i >= before.size() || i >= after.size() || !(before[i] == after[i])))
                m_measured[i].reset();
    }
    m_bags = std::move(bags);
    m_bagIndex = bagIndex;
    m_count = count;
    // New slots start empty, so lines added at the end use an estimate until they are shown.
    m_measured.resize(count);
    place();
}

std::vector<CartOrderItem *> CartLinesView::rows() const {
    std::vector<CartOrderItem *> shown;
    for (const auto &[position, row] : m_shown)
        shown.push_back(row);
    return shown;
}

const BagProductData &CartLinesView::lineAt(std::size_t position) const {
    return (*m_bags[std::size_t(m_bagIndex)].bag_products)[position];
}

// With both line spacings at 16, a line with two modifiers and a note comes to 12 + 32 + (4 + 32)
// + (4 + 16) = 100.
int CartLinesView::estimatedHeight(const BagProductData &line) const {
    // The row's own margins, its first line (the stepper is the tallest), a line per modifier and the note.
    int height = 12 + std::max(32, m_nameLineSpacing);
    const int small = m_smallLineSpacing;
    if (const std::size_t modifiers = line.subGroupDetails ? line.subGroupDetails->size() : 0)
        height += 4 + int(modifiers) * small;
    if (!line.note.value_or(QString()).trimmed().isEmpty())
        height += 4 + small;
    return height;
}

void CartLinesView::measureFonts() {
    m_nameLineSpacing = QFontMetrics(AppTypography::cartProductName().font()).lineSpacing();
    m_smallLineSpacing = QFontMetrics(AppTypography::cartSubItem().font()).lineSpacing();
}

int CartLinesView::heightOf(std::size_t position) const {
    return m_measured[position] ? *m_measured[position] : estimatedHeight(lineAt(position));
}

CartOrderItem *CartLinesView::takeRow() {
    // A pooled row is free when no entry of m_shown points at it. A new one is made only when all
    // are in use, so the pool grows to the largest number needed at once.
    for (CartOrderItem *row : m_pool) {
        const bool used =
            std::any_of(m_shown.begin(), m_shown.end(), [row](const auto &kv) { return kv.second == row; });
        if (!used)
            return row;
    }
    auto *row = new CartOrderItem(m_container, viewport());
    // A row that grew or shrank (its unit name arrived) moves the rows under it.
    connect(row, &CartOrderItem::contentChanged, this, [this] { place(); });
    m_pool.push_back(row);
    return row;
}

void CartLinesView::release(std::size_t position) {
    const auto found = m_shown.find(position);
    if (found == m_shown.end())
        return;
    found->second->hide();
    m_shown.erase(found);
}

void CartLinesView::place() {
    // Setting the range or value below can call scrollContentsBy, and a row may emit
    // contentChanged while it is being bound. Both come back here and are dropped; the running
    // pass measures each row after binding it.
    if (m_placing)
        return;
    m_placing = true;
    measureFonts();
    const int width = viewport()->width();
    const int viewHeight = viewport()->height();
    QScrollBar *bar = verticalScrollBar();
    // A list scrolled to its end stays there while the rows in view are measured.
    const bool atEnd = bar->maximum() > 0 && bar->value() == bar->maximum();
    // Measuring a row may change the heights above the ones placed later: go again until nothing moves.
    for (int pass = 0; pass < 3; ++pass) {
        int total = 0;
        for (std::size_t i = 0; i < m_count; ++i)
            total += heightOf(i);
        bar->setRange(0, std::max(0, total - viewHeight));
        bar->setPageStep(viewHeight);
        if (atEnd)
            bar->setValue(bar->maximum());
        const int top = bar->value();

        std::size_t first = m_count;
        std::size_t end = m_count;
        int y = 0;
        int firstY = 0;
        for (std::size_t i = 0; i < m_count; ++i) {
            const int h = heightOf(i);
            if (first == m_count && y + h > top) {
                first = i;
                firstY = y;
            }
            if (y >= top + viewHeight) {
                end = i;
                break;
            }
            y += h;
        }
        for (auto it = m_shown.begin(); it != m_shown.end();) {
            // The iterator moves on before release erases the entry it stood on. Releasing before
            // the loop below also frees these rows for takeRow.
            const std::size_t position = (it++)->first;
            if (position < first || position >= end)
                release(position);
        }
        bool moved = false;
        y = firstY;
        for (std::size_t i = first; i < end; ++i) {
            CartOrderItem *row = nullptr;
            if (const auto found = m_shown.find(i); found != m_shown.end()) {
                row = found->second;
            } else {
                row = takeRow();
                m_shown.emplace(i, row);
            }
            row->setLine(lineAt(i), int(i), m_actionsFor(int(i)));
            const int measured = row->hasHeightForWidth() ? row->heightForWidth(width) : row->sizeHint().height();
            // heightOf still gives the height this pass was laid out with, so the comparison has
            // to come before the new height is stored.
            if (measured != heightOf(i))
                moved = true;
            m_measured[i] = measured;
            row->setGeometry(0, y - top, width, measured);
            row->show();
            y += measured;
        }
        if (!moved)
            break;
    }
    m_placing = false;
}

void CartLinesView::resizeEvent(QResizeEvent *event) {
    QAbstractScrollArea::resizeEvent(event);
    // Heights follow the width: the names wrap anew.
    std::fill(m_measured.begin(), m_measured.end(), std::nullopt);
    place();
}

void CartLinesView::scrollContentsBy(int, int) {
    place();
}

void CartLinesView::changeEvent(QEvent *event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange || event->type() == QEvent::FontChange)
        place();
}

} // namespace tallyra
