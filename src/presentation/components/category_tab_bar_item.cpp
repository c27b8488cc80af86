/*
 * Draws a selectable pill label and tells a tap from a long press. setSelected keeps the
 * decoration visible at that moment as the start of a new blend; each animation tick then
 * repaints, and currentDecoration works out the mix. A press starts a timer which, on firing, sets
 * m_longPressed, and the clicked handler reads that flag to drop the tap that would otherwise
 * follow.
 */
#include "presentation/components/category_tab_bar_item.h"

#include "presentation/components/animation_button_effect.h"
#include "presentation/theme/app_typography.h"

#include <QMouseEvent>
#include <QPainter>

namespace tallyra {

CategoryTabBarItem::CategoryTabBarItem(const QString &label, bool selected, QWidget *parent)
    : QAbstractButton(parent)
    , m_selected(selected)
    , m_from(PosDesign::pillDecoration(selected)) {
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_change.setDuration(decorationMs);
    m_change.setStartValue(0.0);
    m_change.setEndValue(1.0);
    m_change.setEasingCurve(QEasingCurve::Linear);
    connect(&m_change, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_longPressed || m_selected)
            return;
        Q_EMIT tapped();
    });
    new AnimationButtonEffect(this);
}

CategoryTabBarItem::~CategoryTabBarItem() = default;

void CategoryTabBarItem::setSelected(bool selected) {
    if (selected == m_selected)
        return;
    // Must come before m_selected changes, because currentDecoration blends toward the look of the
    // present flag. A switch in mid-animation thus starts from the half-blended look instead of
    // jumping.
    m_from = currentDecoration();
    m_selected = selected;
    // start() does nothing on a running animation, so it is stopped first to begin again at 0.
    m_change.stop();
    m_change.start();
    update();
}

BoxDecoration CategoryTabBarItem::currentDecoration() const {
    const BoxDecoration target = PosDesign::pillDecoration(m_selected);
    if (m_change.state() != QAbstractAnimation::Running)
        return target;
    return BoxDecoration::lerp(m_from, target, m_change.currentValue().toReal());
}

QFont CategoryTabBarItem::labelFont() const {
    return AppTypography::categoryTab(m_selected).withSize(labelSize).font();
}

QSize CategoryTabBarItem::sizeHint() const {
    const QFontMetrics metrics(labelFont());
    return {metrics.horizontalAdvance(text()) + 2 * horizontalPadding, pillHeight};
}

void CategoryTabBarItem::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Centres the pill in a taller widget: at a height of 50 it leaves 5 px above and below.
    const QRectF pill = QRectF(rect()).adjusted(0, (height() - pillHeight) / 2.0, 0, -(height() - pillHeight) / 2.0);
    currentDecoration().paint(painter, pill);
    const TextStyle style = AppTypography::categoryTab(m_selected).withSize(labelSize);
    painter.setFont(style.font());
    painter.setPen(style.color);
    painter.drawText(pill, Qt::AlignCenter | Qt::TextSingleLine, text());
}

void CategoryTabBarItem::mousePressEvent(QMouseEvent *event) {
    m_longPressed = false;
    m_longPress = TimerSource::current().startSingleShot(longPressDelay, [this] {
        m_longPressed = true;
        Q_EMIT longPressed();
    });
    QAbstractButton::mousePressEvent(event);
}

void CategoryTabBarItem::cancelPress() {
    m_longPress.reset();
    // QAbstractButton emits no click for a release that finds the button no longer down.
    setDown(false);
}

void CategoryTabBarItem::mouseReleaseEvent(QMouseEvent *event) {
    m_longPress.reset();
    QAbstractButton::mouseReleaseEvent(event);
    // Cleared only after the base handler, which emits clicked synchronously while the flag must
    // still tell of the long press.
    m_longPressed = false;
}

} // namespace tallyra
