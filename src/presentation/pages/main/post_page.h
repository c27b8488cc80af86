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

// How a sale page gives its place to the checkout: the page's content is the first widget of `stack`; while
// MainState::priceDate is set the checkout screen made for that sale stands in its place, and a new sale under
// checkout gets a new screen. Both sale pages (touch and keyboard) follow the main state through it.
class CheckoutPlace {
public:
    CheckoutPlace(ProviderContainer &container, QStackedLayout &stack);

    // Brings the place in line with MainState::priceDate; nothing happens while that stays the same.
    void follow();
    // Null while no sale is checked out.
    QWidget *screen() const { return m_screen; }

private:
    ProviderContainer &m_container;
    std::function<QWidget *(ProviderContainer &container, const PriceDate &sale)> m_make;
    QStackedLayout &m_stack;
    QPointer<QWidget> m_screen;
    std::optional<PriceDate> m_shownFor;
};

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
    QWidget *checkoutScreen() const { return m_checkout.screen(); }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    ProviderContainer &m_container;
    QStackedLayout *m_stack;
    LeftSide *m_left;
    QWidget *m_cart;
    CheckoutPlace m_checkout;
};

} // namespace tallyra
