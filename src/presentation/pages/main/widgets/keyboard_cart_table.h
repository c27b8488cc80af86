#pragma once

#include "core/services/cart_totals.h"
#include "models/data/bag_product_data.h"

#include <QAbstractTableModel>
#include <QCoroTask>
#include <QHash>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QTableView>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace tallyra {

class ProviderContainer;

// The lines of the selected cart as the keyboard table shows them: one row per line, the quantity (or the text the
// cashier typed over it), unit, name, unit price, subtotal, discount and total. A change of the cart touches only
// the rows that changed, so an open quantity editor survives it and a long cart stays cheap to follow.
class KeyboardCartModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { quantity, unit, name, unitPrice, subtotal, discount, total, actions };
    static constexpr int columns = actions + 1;
    // Relative widths of the columns before the actions, which take a fixed width.
    static constexpr int flex[actions] = {10, 8, 30, 12, 12, 10, 12};
    static constexpr int actionsWidth = 102;

    struct Figures {
        double quantity = 1; // a line without one counts one
        double subtotal = 0;
        double discount = 0; // 0 unless the line's discount is above 0
        double total = 0;
        bool hasNote = false;
    };
    // The line as the sale bills it (CartTotals): its parts with its modifiers, and its discount of them all.
    Figures figuresOf(const BagProductData &line) const;

    explicit KeyboardCartModel(QObject *parent = nullptr);

    // The lines now; `englishNames` picks the products' English names where they have one. The modifiers are priced
    // under `priceGroupId` as the sale prices them.
    void setLines(const std::vector<BagProductData> &lines, bool englishNames,
                  std::optional<std::int64_t> priceGroupId = std::nullopt);
    const std::vector<BagProductData> &lines() const { return m_lines; }
    void setSelectedRow(int row);
    int selectedRow() const { return m_selected; }
    void setPriceEditable(bool editable);
    bool priceEditable() const { return m_priceEditable; }
    // What the quantity cell of `row` shows instead of the quantity, until the row gets another quantity or the
    // change is refused (then forgotten).
    void keepTypedQuantity(int row, QString text);
    void forgetTypedQuantity(int row);
    void forgetTypedQuantities();
    QString quantityText(int row) const;
    QString productName(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    void lookUpUnitNames();
    static QCoro::Task<void> lookUpUnitName(QPointer<KeyboardCartModel> model, std::int64_t unitId);
    void lookUpModifierPrices(std::optional<std::int64_t> priceGroupId);
    static QCoro::Task<void> readModifierPrices(QPointer<KeyboardCartModel> model, int generation,
                                                std::optional<std::int64_t> priceGroupId,
                                                std::vector<BagProductData> lines);

    std::vector<BagProductData> m_lines;
    std::vector<QString> m_names;
    std::map<int, QString> m_typed;
    std::map<std::int64_t, QString> m_unitNames;
    std::set<std::int64_t> m_unitLookups; // asked or known; a failed lookup leaves it to be asked again
    CartTotals::ModifierEntries m_modifierEntries;
    int m_modifierReads = 0; // only the newest read is kept
    bool m_englishNames = false;
    bool m_priceEditable = false;
    int m_selected = -1;
};

// The cart table of the keyboard sale page: the lines of the selected cart, laid out only where they are seen. A tap
// on a row makes it the current one; the quantity cell opens an editor that takes the whole text on a tap and commits
// on Enter and when it loses the focus; the price cell (only for users who may type prices), the discount, note and
// delete buttons edit the line. The waiter add-only rule refuses deletes, prices, discounts and lower quantities.
class KeyboardCartTable : public QTableView {
    Q_OBJECT
public:
    static constexpr int rowHeight = 52;
    static constexpr QRgb highlight = 0xFFC8F7C5;
    static constexpr QRgb selectedFill = 0xFFEDEDED;
    enum class RowAction { discount, note, remove };

    struct Actions {
        std::function<void(int row)> select;
        std::function<void(int row, double quantity)> setQuantity; // asked the line-change rule already
        std::function<void(int row)> remove;                       // asked the line-change rule already
    };

    KeyboardCartTable(ProviderContainer &container, Actions actions, QWidget *parent = nullptr);

    KeyboardCartModel *cartModel() const { return m_model; }
    // Where a cell or a row button lies, in the viewport's coordinates (empty past the last row).
    QRect cellRect(int row, KeyboardCartModel::Column column) const;
    QRect actionRect(int row, RowAction action) const;
    // The open quantity editor, null when none is open.
    QLineEdit *quantityEditor() const { return m_editor; }
    void openQuantityEditor(int row);

    // A typed quantity, as the editor commits it: restores the quantity when the text is not a number, only
    // reformats it when it is the same number, else asks the add-only rule and passes it on.
    void commitQuantity(int row, const QString &text);
    QCoro::Task<void> editPrice(int row);
    QCoro::Task<void> editDiscount(int row);
    QCoro::Task<void> editNote(int row);
    void removeLine(int row);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    class Delegate;
    friend class Delegate;
    void layOutColumns();
    std::optional<RowAction> actionAt(const QPoint &point, int row) const;
    // The row as painted, kept by what it shows.
    const QPixmap &rowPicture(int row);
    QPixmap paintRow(int row, int width, qreal ratio) const;

    ProviderContainer &m_container;
    Actions m_actions;
    KeyboardCartModel *m_model;
    Delegate *m_delegate;
    QPointer<QLineEdit> m_editor;
    int m_editorRow = -1;
    struct RowPicture {
        QPixmap picture;
        quint64 used; // the paint that last showed it
    };
    QHash<QString, RowPicture> m_rowPictures;
    quint64 m_paints = 0;
};

// The strip over the table: the column titles where the table's columns lie, the unit price's filled.
class KeyboardCartTableHeader : public QWidget {
    Q_OBJECT
public:
    explicit KeyboardCartTableHeader(KeyboardCartTable *table, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    // The translated title of each column but the actions, in column order.
    QStringList titles() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    KeyboardCartTable *m_table;
};

} // namespace tallyra
