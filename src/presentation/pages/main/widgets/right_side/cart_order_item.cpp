/*
 * Shows one cart line and turns taps and swipes on it into changes of the sale. setLine binds the
 * widget to a line and position, shows a provisional total and starts computeTotal, which later
 * fills in the billed total and the unit name. The stepper and the delete action end in the
 * callbacks of m_actions, reductions and deletes only after refusedLineChange. Price, discount and
 * note edits are coroutines that ask the rules, open a dialog and write to rightSideProvider. A
 * row may be rebound while they wait, so they work on copies taken at the start and check the cart
 * before writing.
 */
#include "presentation/pages/main/widgets/right_side/cart_order_item.h"

#include "core/services/app_helpers.h"
#include "core/services/cart_totals.h"
#include "core/storage/local_storage.h"
#include "core/storage/localization.h"
#include "core/utils/async.h"
#include "core/utils/timer_source.h"
#include "presentation/components/app_alerts.h"
#include "presentation/components/clamped_label.h"
#include "presentation/components/pos_design.h"
#include "presentation/pages/main/main_notifier.h"
#include "presentation/pages/main/widgets/add_product/open_price_dialog.h"
#include "presentation/pages/main/widgets/right_side/cart_dialogs.h"
#include "presentation/pages/main/widgets/right_side/cart_line_rules.h"
#include "presentation/pages/main/widgets/right_side/state/right_side_notifier.h"
#include "presentation/pages/main/widgets/tables/active_table_session_notifier.h"
#include "presentation/providers/permissions_provider.h"
#include "presentation/providers/service_providers.h"
#include "presentation/theme/app_icons.h"
#include "presentation/theme/app_typography.h"
#include "presentation/theme/text_alignment.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace tallyra {

namespace {

// Pixels a drag must exceed before the row reacts, so a tap that slips a little does not show the
// delete action.
constexpr int swipeThreshold = 30;

// A line without a quantity counts as 1, for its total, its stepper and its modifiers alike.
double quantityOf(const BagProductData &line) {
    return line.quantity.value_or(1);
}

// The modifier's label: product and unit names joined by "-", else the one that is there.
QString modifierLabel(const SubGroupDetail &detail) {
    const QString product = detail.productName.value_or(QString());
    const QString unit = detail.unitName.value_or(QString());
    if (!product.isEmpty() && !unit.isEmpty())
        return product + QLatin1Char('-') + unit;
    return product.isEmpty() ? unit : product;
}

// The line total as a label: underlined in the brand colour and tappable only while editable.
class PriceLabel : public QAbstractButton {
public:
    explicit PriceLabel(QWidget *parent)
        : QAbstractButton(parent) {
        setObjectName(QStringLiteral("linePrice"));
        setFont(AppTypography::cartPrice().font());
    }
    void setEditable(bool editable) {
        m_editable = editable;
        // A disabled button emits no clicked signal, so a tap on a price that may not be edited
        // does not start editPrice.
        setEnabled(editable);
        setToolTip(editable ? localized("edit_item_price") : QString());
        setCursor(editable ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
    bool editable() const { return m_editable; }
    QSize sizeHint() const override { return {CartOrderItem::priceColumnWidth, fontMetrics().height() + 4}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        QFont font = this->font();
        font.setUnderline(m_editable);
        painter.setFont(font);
        painter.setPen(m_editable ? QColor::fromRgba(PosDesign::primary) : QColor(Qt::black));
        // The column has a fixed width, so a long amount is cut with "…" rather than clipped in
        // the middle of a digit.
        const QString shown = QFontMetrics(font).elidedText(text(), Qt::ElideRight, width());
        painter.drawText(rect(), int(endAligned(layoutDirection()) | Qt::AlignVCenter), shown);
    }

private:
    bool m_editable = false;
};

// A black 16 px glyph, 28 px wide and as high as the stepper.
class StepperButton : public QAbstractButton {
public:
    StepperButton(char32_t glyph, const QString &name, QWidget *parent)
        : QAbstractButton(parent)
        , m_glyph(glyph) {
        setObjectName(name);
        setFixedSize(28, 32);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setFont(AppIcons::font(16));
        painter.setPen(Qt::black);
        painter.drawText(rect(), Qt::AlignCenter, AppIcons::glyph(m_glyph));
    }

private:
    char32_t m_glyph;
};

// The red action a swipe reveals at the line's end.
class DeleteAction : public QAbstractButton {
public:
    explicit DeleteAction(QWidget *parent)
        : QAbstractButton(parent) {
        setObjectName(QStringLiteral("lineDelete"));
        setText(localized("delete_button"));
        setFont(AppTypography::body(700, Qt::white).withSize(13).font());
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor::fromRgba(PosDesign::danger));
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, text());
    }
};

class StepperBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset keeps an outline stroked along the edge within the widget's bounds.
        PosDesign::qtyStepperDecoration().paint(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

} // namespace

// Both parameters are taken by value because the coroutine may suspend while a modifier's price is
// read, and the caller's line may be changed or gone by the time it resumes.
QCoro::Task<double> cartLineTotal(BagProductData line, std::optional<std::int64_t> priceGroupId) {
    // The line's parts and its discount as the sale takes them (CartTotals), so the line shows what it bills.
    const double quantity = quantityOf(line);
    double total = CartTotals::partAmount(line.price.value_or(0), quantity);
    for (const BagSubGroupDetailData &modifier : line.subGroupDetails.value_or(std::vector<BagSubGroupDetailData>{})) {
        auto pricing = AppHelpers::getSubGroupDetailPrice(priceGroupId, modifier);
        const double price = co_await std::move(pricing);
        // A modifier's quantity is per unit of the line: 3 of it on a line of 2 are billed as 6.
        total += CartTotals::partAmount(price, modifier.quantity * quantity);
    }
    // The discount is worked out last, on the sum with the modifiers already in it.
    total -= CartTotals::lineDiscount(line, total);
    co_return total;
}

LineIconButton::LineIconButton(char32_t glyph, QRgb activeColor, QWidget *parent)
    : QAbstractButton(parent)
    , m_glyph(glyph)
    , m_activeColor(activeColor) {
    setCursor(Qt::PointingHandCursor);
}

void LineIconButton::setActive(bool active) {
    m_active = active;
    update();
}

QColor LineIconButton::iconColor() const {
    return QColor::fromRgba(m_active ? m_activeColor : inactiveColor);
}

QSize LineIconButton::sizeHint() const {
    return {32, 32};
}

void LineIconButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (underMouse()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 12));
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    painter.setFont(AppIcons::font(18));
    painter.setPen(iconColor());
    painter.drawText(rect(), Qt::AlignCenter, AppIcons::glyph(m_glyph));
}

CartOrderItem::CartOrderItem(ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container) {
    setObjectName(QStringLiteral("CartOrderItem"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_body = new QWidget(this);
    outer->addWidget(m_body);
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(4, 6, 4, 6);
    column->setSpacing(4);

    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    // Two whole lines at most, the second cut with "…": a wrapped label held to two lines' height clips the rest
    // at top and bottom, dots and all.
    m_title = new ClampedLabel(QString(), 2, m_body);
    m_title->setObjectName(QStringLiteral("lineTitle"));
    m_title->setFont(AppTypography::cartProductName().font());
    row->addWidget(m_title, 1, Qt::AlignVCenter);

    auto *stepper = new StepperBox(m_body);
    stepper->setFixedHeight(32);
    auto *steps = new QHBoxLayout(stepper);
    steps->setContentsMargins(0, 0, 0, 0);
    steps->setSpacing(0);
    m_decrease = new StepperButton(AppIcons::remove, QStringLiteral("lineDecrease"), stepper);
    m_quantity = new QLabel(stepper);
    m_quantity->setObjectName(QStringLiteral("lineQuantity"));
    m_quantity->setFont(AppTypography::headerAction().font());
    m_quantity->setAlignment(Qt::AlignCenter);
    m_quantity->setMinimumWidth(24);
    m_increase = new StepperButton(AppIcons::add, QStringLiteral("lineIncrease"), stepper);
    steps->addWidget(m_decrease);
    steps->addWidget(m_quantity);
    steps->addWidget(m_increase);
    row->addWidget(stepper);

    m_price = new PriceLabel(m_body);
    m_price->setFixedWidth(priceColumnWidth);
    row->addWidget(m_price);
    m_discount = new LineIconButton(discountGlyph, discountColor, m_body);
    m_discount->setObjectName(QStringLiteral("lineDiscount"));
    row->addWidget(m_discount);
    m_note = new LineIconButton(noteGlyph, noteColor, m_body);
    m_note->setObjectName(QStringLiteral("lineNote"));
    row->addWidget(m_note);
    column->addLayout(row);

    m_modifiers = new QWidget(m_body);
    m_modifierRows = new QVBoxLayout(m_modifiers);
    m_modifierRows->setContentsMargins(8, 0, 8, 0);
    m_modifierRows->setSpacing(0);
    column->addWidget(m_modifiers);
    m_noteText = new QLabel(m_body);
    m_noteText->setObjectName(QStringLiteral("lineNoteText"));
    m_noteText->setFont(AppTypography::cartSubItem().font());
    m_noteText->setStyleSheet(QStringLiteral("color: #0963E0;"));
    m_noteText->setWordWrap(true);
    // The cap is two text lines plus 2 px, so a long note cannot stretch the row; the rest of it
    // is not shown here.
    m_noteText->setMaximumHeight(2 * m_noteText->fontMetrics().lineSpacing() + 2);
    column->addWidget(m_noteText);

    // Not added to the layout, so it takes no room from the line: resizeEvent lays it over the
    // row's end, and revealDelete shows it.
    m_delete = new DeleteAction(this);
    m_delete->hide();

    connect(m_increase, &QAbstractButton::clicked, this, [this] {
        // m_actions is read at the click rather than captured, because setLine replaces it each
        // time the row is given a line. A callback may be unset.
        if (m_actions.onAdd)
            m_actions.onAdd();
    });
    connect(m_decrease, &QAbstractButton::clicked, this, &CartOrderItem::decrease);
    connect(m_delete, &QAbstractButton::clicked, this, &CartOrderItem::swipeDelete);
    connect(m_price, &QAbstractButton::clicked, this, [this] { spawn(editPrice(), QStringLiteral("line price")); });
    connect(m_discount, &QAbstractButton::clicked, this,
            [this] { spawn(editDiscount(), QStringLiteral("line discount")); });
    connect(m_note, &QAbstractButton::clicked, this, [this] { spawn(editNote(), QStringLiteral("line note")); });
}

void CartOrderItem::setLine(const BagProductData &line, int position, Actions actions) {
    // Taken before the early return below, so a line that did not change still gets the callbacks
    // made for this call.
    m_actions = std::move(actions);
    // A cart re-renders on every change of the sale; a line that did not change keeps what it shows (and the
    // total it may still be computing).
    const std::optional<PriceGroup> &group = m_container.read(mainProvider).state().selectedPriceGroup;
    const std::optional<std::int64_t> priceGroupId = group ? group->id : std::nullopt;
    // Position and price list are compared too: edits are sent to the position, and the modifiers
    // are priced by the list. m_bound keeps a new row from matching on its default values.
    if (m_bound && line == m_line && position == m_position && priceGroupId == m_priceGroupId) {
        // The user's rights can change while the line does not, so the price label is refreshed
        // even here.
        static_cast<PriceLabel *>(m_price)->setEditable(canEditPrice());
        return;
    }
    m_line = line;
    m_position = position;
    m_priceGroupId = priceGroupId;
    m_bound = true;
    const std::optional<UserData> user = m_container.read(localStorageProvider).getUser();
    const Product product = line.product.value_or(Product{});
    const QString nameEn = product.nameEn.value_or(QString());
    // nameEn is used only when productLang is 1 and the product has one; otherwise the row falls
    // back to name, which may be empty.
    m_name = user && user->productLang == 1 && !nameEn.isEmpty() ? nameEn : product.name.value_or(QString());
    m_title->setText(m_name);
    m_quantity->setText(AppHelpers::formatNumber(quantityOf(line)));

    // takeAt hands over the item without deleting it or its label. Both are deleted here, or the
    // previous line's modifiers would stay on the row.
    while (QLayoutItem *item = m_modifierRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const BagSubGroupDetailData &modifier : line.subGroupDetails.value_or(std::vector<BagSubGroupDetailData>{})) {
        const QString label = modifierLabel(modifier.detail);
        if (label.isEmpty())
            continue;
        // Uses the same product of quantities that cartLineTotal bills, so the text and the amount
        // agree.
        auto *text = new QLabel(
            QStringLiteral("• %1 × %2").arg(label, AppHelpers::formatNumber(modifier.quantity * quantityOf(line))),
            m_modifiers);
        text->setObjectName(QStringLiteral("modifierRow"));
        text->setFont(AppTypography::cartSubItem().font());
        text->setStyleSheet(QStringLiteral("color: #595959;"));
        m_modifierRows->addWidget(text);
    }
    m_modifiers->setVisible(m_modifierRows->count() > 0);
    // The trimmed note decides whether there is one, so a note of spaces stays hidden and its icon
    // inactive, while the label shows the note as it was typed.
    const QString note = line.note.value_or(QString()).trimmed();
    m_noteText->setText(QStringLiteral("✎ ") + line.note.value_or(QString()));
    m_noteText->setVisible(!note.isEmpty());

    m_discount->setActive(line.discount.value_or(0) > 0);
    m_discount->setToolTip(localized(line.discount.value_or(0) > 0 ? "edit_discount" : "add_discount"));
    m_note->setActive(!note.isEmpty());
    m_note->setToolTip(localized(note.isEmpty() ? "add_note" : "edit_note"));
    static_cast<PriceLabel *>(m_price)->setEditable(canEditPrice());
    // A reused row may still show the delete action opened for its previous line; left open, a tap
    // on it would delete the new line.
    revealDelete(false);

    alignTexts();
    // The row's layout hears of its body's new height only when the body's posted layout request runs; the list
    // measures the row at once.
    m_body->updateGeometry();
    m_totalReady = false;
    // Shown until computeTotal ends. It leaves out modifiers and the discount, so a line of 2 at 5
    // each with a paid modifier reads 10 at first.
    showTotal(line.price.value_or(0) * quantityOf(line));
    // Raising m_generation makes a computation still running for an earlier binding discard its
    // result, so a slow one cannot overwrite the new line's total.
    spawn(computeTotal(++m_generation), QStringLiteral("cart line total"));
}

QCoro::Task<void> CartOrderItem::computeTotal(std::uint64_t generation) {
    QPointer<CartOrderItem> self(this);
    const std::optional<std::int64_t> priceGroupId = m_priceGroupId;
    // Copied before the first wait, as setLine may rebind m_line while the prices are being read.
    const BagProductData line = m_line;
    auto computing = cartLineTotal(line, priceGroupId);
    const double total = co_await std::move(computing);
    QString unit;
    // The name is only an addition to the title: when the lookup throws, the total computed above
    // is still shown.
    try {
        auto naming = AppHelpers::getUnitName(line.unitId.value_or(1));
        unit = co_await std::move(naming);
    } catch (const std::exception &) {
        // An unknown unit has no name.
    }
    // `self` is tested first because m_generation is a member and must not be read once the row is
    // destroyed.
    if (!self || generation != m_generation)
        co_return;
    m_totalReady = true;
    showTotal(total);
    // The title is extended only if it does not already end in the unit. The longer text may wrap
    // to a second line, so the layout is told first and then the list, which measures the row
    // again and moves those under it.
    if (!unit.isEmpty() && !m_title->text().endsWith(QStringLiteral(" (%1)").arg(unit))) {
        m_title->setText(m_title->text() + QStringLiteral(" (%1)").arg(unit));
        m_body->updateGeometry();
        emit contentChanged();
    }
}

void CartOrderItem::showTotal(double total) {
    // Kept as a number beside the label's text because editDiscount takes it as the base amount.
    m_total = total;
    m_price->setText(AppHelpers::formatCurrency(total));
    m_price->update();
}

QString CartOrderItem::title() const {
    return m_title->text();
}

QStringList CartOrderItem::modifierRows() const {
    QStringList rows;
    for (int i = 0; i < m_modifierRows->count(); ++i)
        if (auto *label = qobject_cast<QLabel *>(m_modifierRows->itemAt(i)->widget()))
            rows << label->text();
    return rows;
}

bool CartOrderItem::canEditPrice() const {
    return mayEditLinePrices(m_container);
}

bool CartOrderItem::refusedLineChange(LineChange::Kind kind) {
    // The qualified name picks the free function of cart_line_rules.h, which this member of the
    // same name would otherwise hide.
    return tallyra::refusedLineChange(m_container, this, {kind, m_position});
}

void CartOrderItem::decrease() {
    if (refusedLineChange(LineChange::Kind::oneLess))
        return;
    if (m_actions.onRemove)
        m_actions.onRemove();
}

void CartOrderItem::swipeDelete() {
    // Closed first, so the action goes away even when the delete is then refused.
    revealDelete(false);
    if (refusedLineChange(LineChange::Kind::removal))
        return;
    if (m_actions.onDelete)
        m_actions.onDelete();
}

QCoro::Task<void> CartOrderItem::editPrice() {
    QPointer<CartOrderItem> self(this);
    // Held as a local because the last step runs after the dialog, when this row may no longer
    // exist and its members must not be touched.
    ProviderContainer &container = m_container;
    // Taken at the tap: while the rights load, a scroll may give this row another line.
    const int position = m_position;
    const BagProductData asked = m_line;
    const QString name = m_name;
    auto asking = askLineEdit(container, QPointer<QWidget>(this), LineEdit::price, position);
    // Reading the rights may outlast the row, so `self` is checked before the row becomes the
    // dialog's parent.
    if (!(co_await std::move(asking)).allowed || !self)
        co_return;
    auto pricing = showEditItemPriceDialog(this, name, asked.price.value_or(0));
    const std::optional<double> price = co_await std::move(pricing);
    // Only locals are used from here, so `self` needs no check and the price is applied even if
    // the row is gone. If another line has moved to this position in the meantime, cartStillHolds
    // fails and the price is dropped.
    if (price && cartStillHolds(container, position, asked))
        container.read(rightSideProvider).setProductPrice(position, *price);
}

QCoro::Task<void> CartOrderItem::editDiscount() {
    QPointer<CartOrderItem> self(this);
    ProviderContainer &container = m_container;
    // Taken at the tap: while the rights load, a scroll may give this row another line.
    const int position = m_position;
    const BagProductData asked = m_line;
    // The total on the label at the tap; for a line without a discount it serves as the base as it
    // stands.
    const double shown = m_total;
    const std::optional<std::int64_t> priceGroupId = m_priceGroupId;
    auto checking = askLineEdit(container, QPointer<QWidget>(this), LineEdit::discount, position);
    const LineEditAnswer answer = co_await std::move(checking);
    if (!answer.allowed || !self)
        co_return;
    const std::optional<Permission> &rights = answer.rights;
    // The base is the line before its own discount, so a percentage is taken of what the line costs, as on the
    // keyboard row.
    double base = shown;
    // For a line of 20 whose discount takes 2, the label shows 18. Pricing a copy without the
    // discount gives 20 again, so 10% comes to 2 and not 1.8.
    if (asked.discount.value_or(0) > 0) {
        BagProductData undiscounted = asked;
        undiscounted.discount = std::nullopt;
        auto computing = cartLineTotal(undiscounted, priceGroupId);
        base = co_await std::move(computing);
        if (!self)
            co_return;
    }
    DiscountDialog::Options options;
    options.title = localized("product_discount");
    options.value = asked.discount.value_or(0);
    options.type = int(asked.discountType);
    options.baseAmount = base;
    options.forProduct = true;
    // A user without a rights record has no percentage limit, so the option stays empty.
    options.allowedPercent = rights ? rights->allowedDiscountPercent : std::nullopt;
    // While a stored sale is being edited under a limit, this gives the rule that judges the
    // discount against that sale; otherwise the rule is empty and the dialog holds the discount to
    // allowedPercent itself.
    auto ruling = editLineDiscountRule(container, position, options.allowedPercent);
    options.limitRule = co_await std::move(ruling);
    if (!self)
        co_return;
    auto asking = DiscountDialog::ask(this, options);
    const std::optional<DiscountDialog::Result> result = co_await std::move(asking);
    // An empty result leaves the line as it was. As in editPrice, the position is written only
    // while it still holds the line the dialog was opened for.
    if (result && cartStillHolds(container, position, asked))
        container.read(rightSideProvider).setProductDiscount(position, result->type, result->value);
}

QCoro::Task<void> CartOrderItem::editNote() {
    // Only an order going back to the tables blocks a note. No rights are read and
    // refusedLineChange is not asked, since a note changes neither quantity nor price.
    if (refusedWhileGoingBack(m_container, this))
        co_return;
    ProviderContainer &container = m_container;
    const int position = m_position;
    const BagProductData asked = m_line;
    auto asking = ProductNoteDialog::ask(this, m_line.note.value_or(QString()));
    const std::optional<QString> note = co_await std::move(asking);
    if (note && cartStillHolds(container, position, asked))
        container.read(rightSideProvider).setProductNote(position, *note);
}

bool CartOrderItem::deleteRevealed() const {
    // isVisible also depends on the row's parents being shown, so a hidden row answers false
    // whatever was revealed on it.
    return m_delete->isVisible();
}

void CartOrderItem::revealDelete(bool revealed) {
    m_delete->setVisible(revealed);
    // It overlaps the row's content, so it has to lie on top to be seen and to get the tap.
    if (revealed)
        m_delete->raise();
}

// setLine creates the modifier labels anew and so calls this after adding them; a change of layout
// direction calls it for the labels already there.
void CartOrderItem::alignTexts() {
    const Qt::Alignment start = startAligned(layoutDirection()) | Qt::AlignVCenter;
    m_title->setAlignment(start);
    m_noteText->setAlignment(start);
    for (int i = 0; i < m_modifierRows->count(); ++i)
        if (auto *label = qobject_cast<QLabel *>(m_modifierRows->itemAt(i)->widget()))
            label->setAlignment(start);
}

void CartOrderItem::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange)
        alignTexts();
}

void CartOrderItem::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The action covers 18% of the row at its end side: on a row 400 wide it is 72 wide, at x =
    // 328 left to right and at x = 0 right to left.
    const int width = int(std::lround(this->width() * 0.18));
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    m_delete->setGeometry(rtl ? 0 : this->width() - width, 0, width, height());
}

void CartOrderItem::mousePressEvent(QMouseEvent *event) {
    m_pressX = int(event->position().x());
    QWidget::mousePressEvent(event);
}

void CartOrderItem::mouseMoveEvent(QMouseEvent *event) {
    // m_pressX is set only between a press and its release, so moves without a press leave the
    // action alone.
    if (m_pressX) {
        // A drag from the end side towards the start reveals the delete action; back the other way hides it.
        const int moved = int(event->position().x()) - *m_pressX;
        // Left to right, a press at 300 dragged to 260 gives moved = -40 and towardsStart = 40,
        // past the threshold, so the action shows. Right to left the same takes a drag from 100 to
        // 140. From -30 to 30 nothing changes, which keeps the action from flickering during a
        // drag.
        const int towardsStart = layoutDirection() == Qt::RightToLeft ? moved : -moved;
        if (towardsStart > swipeThreshold)
            revealDelete(true);
        else if (towardsStart < -swipeThreshold)
            revealDelete(false);
    }
    QWidget::mouseMoveEvent(event);
}

void CartOrderItem::mouseReleaseEvent(QMouseEvent *event) {
    // Ends the drag but leaves the delete action as it is, so once revealed it stays open to be
    // tapped.
    m_pressX.reset();
    QWidget::mouseReleaseEvent(event);
}

} // namespace tallyra
