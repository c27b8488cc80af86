/*
 * Shows what the selected bag costs and offers the one action that leads on from the cart. Amounts
 * travel one way: the sale's cached settings give the tax mode, that mode and the notifier's
 * current response give ready-made texts, and the texts go into the labels. The footer does not
 * listen to the providers itself, so after construction its display changes only when render() is
 * called. While the action runs, m_continuing blocks a second tap until the callback clears it.
 */
#include "presentation/pages/main/widgets/right_side/cart_summary_footer.h"

#include "core/services/cart_totals_text.h"
#include "core/storage/localization.h"
#include "core/utils/async.h"
#include "presentation/components/login_button.h"
#include "presentation/components/pos_design.h"
#include "presentation/pages/main/widgets/right_side/back_to_tables.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"
#include "presentation/pages/main/widgets/tables/active_table_session_notifier.h"
#include "presentation/theme/app_typography.h"
#include "presentation/theme/text_alignment.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace tallyra {

namespace {

// The text is looked up once, when the label is made; only the tax caption is written again later.
QLabel *captionLabel(const char *key, QWidget *parent) {
    auto *label = new QLabel(localized(key), parent);
    label->setFont(AppTypography::summaryLabel().font());
    return label;
}

} // namespace

// The label starts without text, which showCartSummary() fills in. A colour is applied apart from
// the font because a QFont carries none.
QLabel *summaryValueLabel(const QString &name, QWidget *parent, std::optional<QColor> color) {
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setFont(AppTypography::summaryValue(color).font());
    if (color)
        PosDesign::setTextColor(*label, *color);
    // The direction is read after the label has its parent, from which a Qt widget inherits it.
    label->setAlignment(endAligned(label->layoutDirection()) | Qt::AlignVCenter);
    return label;
}

CartTax cartTaxOf(ProviderContainer &container) {
    const RightSideNotifier &sale = container.read(rightSideProvider);
    return sale.cartTax(sale.storage().cachedSettings());
}

QString cartTaxCaption(const CartTax &tax) {
    return tax.included ? localized("tax_included") : localized("tax");
}

// The tax mode is read once and serves both the amounts and the caption, so the two cannot
// disagree. The label pointers are used unchecked and must all be set.
void showCartSummary(const CartSummaryLabels &labels, ProviderContainer &container) {
    const CartTax tax = cartTaxOf(container);
    const CartTotalsText totals =
        CartTotalsText::of(container.read(rightSideProvider).state().paginateResponse.get(), tax);
    labels.total->setText(totals.subtotal);
    labels.tax->setText(totals.tax);
    labels.discount->setText(totals.discount);
    labels.grandTotal->setText(totals.grandTotal);
    labels.taxCaption->setText(cartTaxCaption(tax));
}

QString continueTitle(ProviderContainer &container) {
    const bool toTables = container.read(activeTableSessionProvider).state().hasSession();
    return localized(toTables ? "tables_back_to_tables" : "continue_button");
}

CartSummaryFooter::CartSummaryFooter(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("CartSummaryFooter"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(PosDesign::horizontalDivider(this));
    auto *rows = new QGridLayout;
    rows->setContentsMargins(4, 0, 4, 0);
    rows->setVerticalSpacing(2);
    m_total = summaryValueLabel(QStringLiteral("summaryTotal"), this);
    m_tax = summaryValueLabel(QStringLiteral("summaryTax"), this);
    m_discount = summaryValueLabel(QStringLiteral("summaryDiscount"), this, QColor::fromRgba(PosDesign::danger));
    rows->addWidget(captionLabel("total", this), 0, 0);
    rows->addWidget(m_total, 0, 1);
    // Kept as a member, unlike the other captions, because render() switches it between "tax" and
    // "tax_included".
    m_taxCaption = captionLabel("tax", this);
    rows->addWidget(m_taxCaption, 1, 0);
    rows->addWidget(m_tax, 1, 1);
    rows->addWidget(captionLabel("discount", this), 2, 0);
    rows->addWidget(m_discount, 2, 1);
    column->addLayout(rows);
    column->addWidget(PosDesign::horizontalDivider(this));
    auto *grand = new QHBoxLayout;
    grand->setContentsMargins(4, 0, 4, 0);
    auto *grandCaption = new QLabel(localized("grand_total"), this);
    grandCaption->setFont(AppTypography::body(700).font());
    grand->addWidget(grandCaption);
    m_grandTotal = new QLabel(this);
    m_grandTotal->setObjectName(QStringLiteral("summaryGrandTotal"));
    m_grandTotal->setFont(AppTypography::grandTotalValue().font());
    m_grandTotal->setAlignment(endAligned(m_grandTotal->layoutDirection()) | Qt::AlignVCenter);
    grand->addWidget(m_grandTotal, 1);
    column->addLayout(grand);
    // This title lasts only until render() below picks the one that fits the table session.
    m_action =
        new LoginButton(localized("continue_button"), {QColor::fromRgba(PosDesign::primary), Qt::white, {}}, this);
    m_action->setObjectName(QStringLiteral("cartAction"));
    column->addWidget(m_action);
    connect(m_action, &LoginButton::tapped, this, &CartSummaryFooter::act);
    // Comes last: it writes to the labels and the button, whose pointers have no value until they
    // are created above.
    render();
}

void CartSummaryFooter::render() {
    const RightSideState &state = m_container.read(rightSideProvider).state();
    showCartSummary({m_total, m_tax, m_discount, m_grandTotal, m_taxCaption}, m_container);
    m_action->setTitle(continueTitle(m_container));
    // Either reason is enough to wait: the sale's own loading flag or this footer's running
    // action.
    m_action->setLoading(state.isButtonLoading || m_continuing);
}

QString CartSummaryFooter::totalText() const {
    return m_total->text();
}
QString CartSummaryFooter::taxText() const {
    return m_tax->text();
}
QString CartSummaryFooter::discountText() const {
    return m_discount->text();
}
QString CartSummaryFooter::grandTotalText() const {
    return m_grandTotal->text();
}

void CartSummaryFooter::act() {
    if (m_continuing)
        return;
    // Set before the work starts: otherwise a callback that came at once would clear it too early
    // and leave the button waiting.
    m_continuing = true;
    render();
    // The work may outlast the footer; the QPointer turns null when the widget is destroyed, and
    // the callback then does nothing.
    QPointer<CartSummaryFooter> self(this);
    spawn(continueFromCartThen(m_container, m_invoiceTypes, this,
                               [self] {
                                   if (!self)
                                       return;
                                   // The flag is cleared nowhere else, so the button takes taps
                                   // again only once this callback has run.
                                   self->m_continuing = false;
                                   self->render();
                               }),
          QStringLiteral("cart: continue"));
}

} // namespace tallyra
