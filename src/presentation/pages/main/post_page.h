#pragma once

#include "models/data/price_date.h"
#include "presentation/providers/provider_container.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QStackedLayout;

namespace tallyra {

class AppRouter;
class LeftSide;

// Where the screens that come after the touch sale page go. Each entry makes its widget (the page owns it); an
// empty entry leaves a blank placeholder of that name.
struct PostPageSlots {
    // The cart panel beside the catalogue ("RightSide"), made once with the page.
    std::function<QWidget *(ProviderContainer &container)> cartPanel;
    // The checkout screen ("OrderCalculate") for the sale under checkout, made anew for every sale; it takes the
    // place of the whole page while MainState::priceDate is set.
    std::function<QWidget *(ProviderContainer &container, const PriceDate &sale)> checkoutScreen;
};

extern const Provider<PostPageSlots> postPageSlotsProvider; // empty unless a screen fills it

// The sale tab in touch mode: the catalogue (category bar and product grid) and, beside it, the cart panel of
// AppLayout::cartPanelWidth; the checkout screen instead while a sale is checked out.
class PostPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int gap = 12;

    PostPage(ProviderContainer &container, QPointer<AppRouter> router, QWidget *parent = nullptr);
    ~PostPage() override;

    LeftSide *leftSide() const { return m_left; }
    QWidget *cartPanel() const { return m_cart; }
    // Null while no sale is checked out.
    QWidget *checkoutScreen() const { return m_checkout; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyState();

    ProviderContainer &m_container;
    PostPageSlots m_slots;
    QStackedLayout *m_stack;
    LeftSide *m_left;
    QWidget *m_cart;
    QWidget *m_checkout = nullptr;
    std::optional<PriceDate> m_checkoutFor;
};

} // namespace tallyra
