#pragma once

#include <QScrollArea>

namespace tallyra {

// The product grid while products load: square still tiles in the shimmer base colour (corners 12), as many
// columns as the product grid would have for the width, 8 between tiles. It is only as tall as its tiles and
// bounces when dragged.
class ProductGridListShimmer : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int spacing = 8;
    static constexpr int radius = 12;

    explicit ProductGridListShimmer(int tileCount = 12, QWidget *parent = nullptr);

    int tileCount() const { return m_tileCount; }
    int columnsFor(int width) const;
    // The height the tiles need at a width.
    int contentHeightFor(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return contentHeightFor(width); }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    int m_tileCount;
};

} // namespace tallyra
