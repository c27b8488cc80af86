#pragma once

#include "models/data/product.h"
#include "models/data/variation.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

class QAbstractButton;
class QLabel;

namespace tallyra {

class LoginButton;
class ProviderContainer;

// The add of a product sold in several units: its name and picture, one chip per unit (the default unit first,
// then each other unit once, chosen by unit id), the quantity (at least 1) and the price of the chosen unit, and
// "add". Add asks for the modifiers when the unit has enabled modifier groups and for the price of an open-price
// product; closing either stops the add and keeps this dialog open. Otherwise the line goes into the selected bag
// and the dialog closes, also when the stock check refuses it. Opened on a table's bag, it adds to that bag only:
// once the bag left the cart (its order gone back to the tables or closed elsewhere) the add is refused with why. It
// adds the product, unit and quantity chosen in it, whatever other adds did to the app-wide add state meanwhile.
class AddProductDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int maxWidth = 480;

    AddProductDialog(ProviderContainer &container, Product product);
    ~AddProductDialog() override;

    // Opens the dialog over the window of `context`.
    static AddProductDialog *open(QWidget *context, ProviderContainer &container, Product product);
    // The dialog that `open` showed for `context` and that is still open; null when none is.
    static AddProductDialog *openFor(const QWidget *context);
    // The unit's name and its size in parentheses: "Box (12)"; "--" for a unit without a name.
    static QString unitChipLabel(const Variation &variation);

    const Variation &selectedVariation() const { return m_selected; }
    const std::vector<QAbstractButton *> &unitChips() const { return m_chips; }
    LoginButton *addButton() const { return m_add; }
    bool isAdding() const { return m_adding; }

Q_SIGNALS:
    void closeRequested();

private:
    class UnitChip;

    static QCoro::Task<void> onAddPressed(QPointer<AddProductDialog> dialog);
    void select(const Variation &variation);
    void step(int by);
    void refresh();

    ProviderContainer &m_container;
    Product m_product;
    Variation m_default;
    Variation m_selected;
    double m_count = 1;
    QPointer<QWidget> m_context; // what the dialog was opened for
    // The bag selected as the dialog opened, and the table order it held.
    int m_bagIndex = -1;
    std::optional<std::int64_t> m_tableOrder;
    std::vector<std::pair<UnitChip *, Variation>> m_unitChips;
    std::vector<QAbstractButton *> m_chips;
    QLabel *m_quantity;
    QLabel *m_price;
    LoginButton *m_add;
    bool m_adding = false;
};

} // namespace tallyra
