#pragma once

#include "models/data/printer.h"

#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <array>
#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace tallyra {

// The printers as a table: a fixed header row over rows that scroll vertically, the whole scrolling sideways
// when the window is narrower than its columns. Each row has its status and default pills and a menu of row
// actions; the table only reports taps.
class PrinterTable : public QWidget {
    Q_OBJECT
public:
    // Scaled units: id, name, address, vendor id, product id, kind, status, default, actions.
    static constexpr std::array<int, 9> columnWidths{56, 150, 120, 100, 100, 100, 100, 100, 80};
    static constexpr int lead = 20;
    static constexpr int gap = 8;

    explicit PrinterTable(QWidget *parent = nullptr);

    void setPrinters(const std::vector<Printer> &printers);
    // The rows on screen, in order.
    QList<QWidget *> rows() const;
    // The row actions' menu while it is open, else null.
    QMenu *openMenu() const { return m_menu; }
    // The width of the columns with their lead and gaps.
    static int contentWidth();

Q_SIGNALS:
    void statusTapped(const Printer &printer);
    void defaultTapped(const Printer &printer);
    void editRequested(const Printer &printer);
    void testRequested(const Printer &printer);
    void deleteRequested(const Printer &printer);

private:
    QWidget *buildRow(const Printer &printer, QWidget *parent);
    void showMenu(const Printer &printer, QWidget *anchor);

    QScrollArea *m_sideways;
    QWidget *m_content;
    QScrollArea *m_rowsScroll;
    QWidget *m_rows;
    QVBoxLayout *m_rowsLayout;
    QPointer<QMenu> m_menu;
};

} // namespace tallyra
