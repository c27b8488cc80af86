#pragma once

#include "core/utils/timer_source.h"
#include "models/data/customer.h"
#include "models/data/drop_down_item_data.h"
#include "models/data/drop_down_type.h"
#include "models/data/price_group.h"
#include "models/shared_list.h"

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace tallyra {

class NotifierBase;
class ProviderContainer;

// The searchable customer picker of the sale: a read-only field with the selected cart's customer; a tap opens a
// floating panel over the window with a search box, "add_customer" for users who may add customers, and the
// customers. Picking one makes it the cart's customer and switches the sale to its group's price list.
// Of the kind `orderDetails` it picks the order detail view's customer instead: the list, the search, the choice
// and the clear button are that view's (`OrderDetailsNotifier`, looked up again on each opening and render, since
// the view makes its holder anew after its controls); only "add_customer" still makes the customer it adds the
// cart's, whatever the kind.
class CustomDropdown : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 400;
    static constexpr int listHeight = 400; // the content box with 5 or more customers
    static constexpr int rtlOffsetX = 380;
    static constexpr int ltrOffsetX = -150;
    static constexpr int upwardOffsetY = 60;
    static constexpr std::chrono::milliseconds addCustomerDelay{220};
    static constexpr std::chrono::milliseconds animationTime{300};

    struct Options {
        DropDownType kind = DropDownType::users;
        QString hint;       // translated
        QString searchHint; // translated
        // Every change of the search text; none sends it to the bound holder's search.
        std::function<void(const QString &)> onSearch;
    };

    CustomDropdown(ProviderContainer &container, Options options, QWidget *parent = nullptr);
    ~CustomDropdown() override;

    // The customer shown; the text changes only when the customer's id does.
    void setSelectedCustomer(const std::optional<Customer> &customer);

    QLineEdit *field() const { return m_field; }
    QAbstractButton *trailingButton() const { return m_trailing; }
    // The open panel, null while closed or closing.
    QWidget *panel() const;
    // How far the open panel's opening animation is: 0 to 1 (1 once open).
    double panelOpenness() const;
    // The panel playing its closing animation, null when none is.
    QWidget *closingPanel() const;
    bool opensUpward() const { return m_upward; }
    QLineEdit *searchField() const;
    QAbstractButton *addCustomerButton() const;
    // The customer rows of the open panel, in list order.
    QList<QAbstractButton *> rows() const;

    void open();
    void close();
    // Chooses the customer at that position of the list, as a tap on its row does.
    void choose(std::int64_t position, const QString &name);
    // Bound to the sale while a refund is open, the customer stays its sale's: true, with the refusal told and the
    // field showing the cart's customer again.
    bool refusedForTheSale();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    class Panel;
    // The price list the sale's customer at that position of the list brings: their group's, else the first list
    // loaded when that one is not; none for a customer without one.
    std::optional<PriceGroup> priceListOf(std::int64_t position) const;
    // What the bound holder offers.
    struct Listing {
        SharedList<DropDownItemData> items;
        bool loading = false;
        bool hasSelection = false;
    };
    // Every kind after the first is the sale's.
    bool boundToSale() const { return int(m_options.kind) > 0; }
    NotifierBase &boundHolder() const;
    // Renders on the changes of the holder bound now; a replaced one is let go.
    void followHolder();
    Listing listing() const;
    void search(const QString &text);
    void boundSearch(const QString &text);
    void renderTrailing();
    void place();
    // The open panel follows the field: it watches the field's ancestors while open.
    void follow(bool following);
    void openAddCustomer();

    ProviderContainer &m_container;
    Options m_options;
    QLineEdit *m_field;
    QAbstractButton *m_trailing;
    std::optional<std::optional<std::int64_t>> m_shownId; // none until a customer was set
    QPointer<Panel> m_panel;
    QPointer<Panel> m_closing;
    std::unique_ptr<TimerSource::Timer> m_addTimer;
    bool m_upward = false;
    QList<QPointer<QWidget>> m_followed;
    QPointer<NotifierBase> m_holder;
    QMetaObject::Connection m_holderChanged;
    QMetaObject::Connection m_holderGone;
};

} // namespace tallyra
