#pragma once

#include "models/data/bag_data.h"
#include "models/shared_list.h"
#include "presentation/pages/main/widgets/right_side/cart_order_item.h"

#include <QAbstractScrollArea>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace tallyra {

class ProviderContainer;

// The scrolling list of a bag's lines. Its height is that of all the lines; rows exist for the lines on screen
// only, each bound to the line at its place and handed to another line when it scrolls away, so a cart of any
// length costs what a screenful costs. A line's height is measured once it has been on screen, and estimated
// before.
class CartLinesView : public QAbstractScrollArea {
    Q_OBJECT
public:
    using ActionsFor = std::function<CartOrderItem::Actions(int position)>;

    CartLinesView(ProviderContainer &container, ActionsFor actionsFor, QWidget *parent = nullptr);

    // Shows the first `count` lines of bag `bagIndex` of `bags`.
    void setLines(SharedList<BagData> bags, int bagIndex, std::size_t count);
    std::size_t count() const { return m_count; }
    // The rows on screen, in the order of their lines.
    std::vector<CartOrderItem *> rows() const;
    // The rows made so far (shown or kept for reuse).
    int madeRows() const { return int(m_pool.size()); }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent *event) override;

private:
    const BagProductData &lineAt(std::size_t position) const;
    int heightOf(std::size_t position) const;
    int estimatedHeight(const BagProductData &line) const;
    void measureFonts();
    CartOrderItem *takeRow();
    void release(std::size_t position);
    void place();

    ProviderContainer &m_container;
    ActionsFor m_actionsFor;
    SharedList<BagData> m_bags;
    int m_bagIndex = 0;
    std::size_t m_count = 0;
    // The height a line had on screen, while it stays the same line.
    std::vector<std::optional<int>> m_measured;
    // The line spacings the estimates use, taken once per placing rather than once per line.
    int m_nameLineSpacing = 0;
    int m_smallLineSpacing = 0;
    std::vector<CartOrderItem *> m_pool;
    std::map<std::size_t, CartOrderItem *> m_shown;
    bool m_placing = false;
};

} // namespace tallyra
