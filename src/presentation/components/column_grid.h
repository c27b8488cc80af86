#pragma once

#include <QWidget>

#include <functional>
#include <vector>

namespace tallyra {

// Cells in rows of equal width, placed in the reading direction: as many columns as `columns` gives for the
// width, each row as high as `rowHeight` gives for a cell's width, `gap` between cells and rows and `top` above
// the first row. Its height follows its width.
class ColumnGrid : public QWidget {
    Q_OBJECT
public:
    struct Rules {
        std::function<int(double width)> columns;
        std::function<int(double cellWidth)> rowHeight;
        int gap = 8;
        int top = 0;
    };

    explicit ColumnGrid(Rules rules, QWidget *parent = nullptr);

    // Takes the cell; it goes after the others.
    void addCell(QWidget *cell);
    int cellCount() const { return int(m_cells.size()); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    double cellWidth(int width, int columns) const;

    Rules m_rules;
    std::vector<QWidget *> m_cells;
};

} // namespace tallyra
