#include "presentation/pages/main/post_page.h"

#include "presentation/components/pos_design.h"
#include "presentation/pages/main/main_notifier.h"
#include "presentation/pages/main/widgets/left_side.h"
#include "presentation/theme/app_layout.h"

#include <QHBoxLayout>
#include <QStackedLayout>

#include <cmath>

namespace tallyra {

const Provider<PostPageSlots> postPageSlotsProvider{
    "postPageSlotsProvider", [](ProviderContainer &) { return std::make_shared<PostPageSlots>(); }};

namespace {

// A white panel standing in for a screen that is not there yet.
class BlankPanel : public QWidget {
public:
    explicit BlankPanel(const QString &name) { setObjectName(name); }

protected:
    void paintEvent(QPaintEvent *event) override { PosDesign::paintPanel(*this, *event); }
};

} // namespace

PostPage::PostPage(ProviderContainer &container, QPointer<AppRouter> router, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_stack(new QStackedLayout(this))
    , m_checkout(container, *m_stack) {
    setObjectName(QStringLiteral("PostPage"));
    auto *sale = new QWidget(this);
    auto *row = new QHBoxLayout(sale);
    row->setContentsMargins(gap, gap, gap, gap);
    row->setSpacing(gap);
    m_left = new LeftSide(container, std::move(router), sale);
    row->addWidget(m_left, 1);
    const PostPageSlots &screens = container.read(postPageSlotsProvider);
    m_cart = screens.cartPanel ? screens.cartPanel(container) : nullptr;
    if (!m_cart)
        m_cart = new BlankPanel(QStringLiteral("RightSide"));
    m_cart->setParent(sale);
    row->addWidget(m_cart);
    m_stack->addWidget(sale);

    connect(&container.read(mainProvider), &NotifierBase::changed, this, [this] { m_checkout.follow(); });
    m_checkout.follow();
}

PostPage::~PostPage() = default;

void PostPage::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    m_cart->setFixedWidth(int(std::lround(AppLayout::cartPanelWidth(width() - 2 * gap))));
}

CheckoutPlace::CheckoutPlace(ProviderContainer &container, QStackedLayout &stack)
    : m_container(container)
    , m_make(container.read(postPageSlotsProvider).checkoutScreen)
    , m_stack(stack) {}

void CheckoutPlace::follow() {
    const std::optional<PriceDate> &sale = m_container.read(mainProvider).state().priceDate;
    if (sale == m_shownFor)
        return;
    m_shownFor = sale;
    if (m_screen) {
        m_stack.removeWidget(m_screen);
        m_screen->deleteLater();
        m_screen = nullptr;
    }
    if (!sale) {
        m_stack.setCurrentIndex(0);
        return;
    }
    m_screen = m_make ? m_make(m_container, *sale) : nullptr;
    if (!m_screen)
        m_screen = new BlankPanel(QStringLiteral("OrderCalculate"));
    m_stack.addWidget(m_screen);
    m_stack.setCurrentWidget(m_screen);
}

} // namespace tallyra
