#pragma once

#include "models/data/bag_product_data.h"
#include "presentation/pages/main/widgets/right_side/cart_line_rules.h"

#include <QAbstractButton>
#include <QCoroTask>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace tallyra {

class ProviderContainer;

// What a cart line costs: unit price × quantity, plus each modifier's price in the price list × its quantity per
// unit × the line's quantity, less the line's discount taken from that sum. Not clamped: a discount larger than
// the line shows a negative total. A line without quantity counts one.
QCoro::Task<double> cartLineTotal(BagProductData line, std::optional<std::int64_t> priceGroupId);

// A glyph button of the cart line: coloured while active, grey otherwise, and it reacts in both states.
class LineIconButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr QRgb inactiveColor = 0xFF898989;

    LineIconButton(char32_t glyph, QRgb activeColor, QWidget *parent = nullptr);
    void setActive(bool active);
    bool isActive() const { return m_active; }
    QColor iconColor() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    char32_t m_glyph;
    QRgb m_activeColor;
    bool m_active = false;
};

// One line of the touch cart: its name and unit, the quantity stepper, the line total (tappable to edit the price
// when the user may), the discount and note buttons, a row per modifier and the note. A swipe towards the start
// reveals the delete action. Decrease, delete, price and discount first ask the waiter add-only rule; increase and
// note never do.
class CartOrderItem : public QWidget {
    Q_OBJECT
public:
    static constexpr int priceColumnWidth = 82;
    static constexpr QRgb discountColor = 0xFFEF233C;
    static constexpr QRgb noteColor = 0xFF0963E0;
    static constexpr char32_t discountGlyph = 0xE54E; // local offer
    static constexpr char32_t noteGlyph = 0xE3C9;     // edit

    struct Actions {
        std::function<void()> onAdd;
        std::function<void()> onRemove;
        std::function<void()> onDelete;
    };

    CartOrderItem(ProviderContainer &container, QWidget *parent = nullptr);

    // Shows `line` at `position` of the selected bag; the total follows once computed.
    void setLine(const BagProductData &line, int position, Actions actions);
    const BagProductData &line() const { return m_line; }
    int position() const { return m_position; }
    // The total shown now (unit price × quantity until the full one is computed).
    double shownTotal() const { return m_total; }
    bool totalReady() const { return m_totalReady; }

    QAbstractButton *increaseButton() const { return m_increase; }
    QAbstractButton *decreaseButton() const { return m_decrease; }
    QAbstractButton *priceLabel() const { return m_price; }
    LineIconButton *discountButton() const { return m_discount; }
    LineIconButton *noteButton() const { return m_note; }
    QAbstractButton *deleteAction() const { return m_delete; }
    bool deleteRevealed() const;
    QStringList modifierRows() const;
    QString title() const;

    // What each control does, as a tap on it does.
    void decrease();
    void swipeDelete();
    QCoro::Task<void> editPrice();
    QCoro::Task<void> editDiscount();
    QCoro::Task<void> editNote();

signals:
    // The row's height may have changed (its unit name arrived).
    void contentChanged();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // True (with why) when this line may not be changed so now: refusedLineChange of the cart's line rules.
    bool refusedLineChange(LineChange::Kind kind);
    bool canEditPrice() const;
    void showTotal(double total);
    void revealDelete(bool revealed);
    // The name, modifiers and note start where the screen reads from, whatever language they are written in.
    void alignTexts();
    QCoro::Task<void> computeTotal(std::uint64_t generation);

    ProviderContainer &m_container;
    BagProductData m_line;
    int m_position = -1;
    // The price list the total was computed under: modifiers cost what that list says.
    std::optional<std::int64_t> m_priceGroupId;
    // The product's name as shown, without its unit.
    QString m_name;
    Actions m_actions;
    double m_total = 0;
    bool m_totalReady = false;
    bool m_bound = false;
    std::uint64_t m_generation = 0;
    QWidget *m_body;
    QLabel *m_title;
    QAbstractButton *m_decrease;
    QLabel *m_quantity;
    QAbstractButton *m_increase;
    QAbstractButton *m_price;
    LineIconButton *m_discount;
    LineIconButton *m_note;
    QWidget *m_modifiers;
    QVBoxLayout *m_modifierRows;
    QLabel *m_noteText;
    QAbstractButton *m_delete;
    std::optional<int> m_pressX;
    int m_shift = 0;
};

} // namespace tallyra
