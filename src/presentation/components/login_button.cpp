/*
 * Paints a filled button that shows either its title or a turning spinner, and reports presses
 * through tapped. The setters return early when nothing changes and otherwise ask for a repaint,
 * so paintEvent derives the whole look from the stored flags. The mouse, Space, Return and Enter
 * all end in clicked, which is forwarded to tapped whatever the loading and active flags say.
 */
#include "presentation/components/login_button.h"

#include "presentation/components/animation_button_effect.h"
#include "presentation/components/circular_progress.h"
#include "presentation/theme/app_typography.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace tallyra {

LoginButton::LoginButton(const QString &title, Look look, QWidget *parent)
    : QAbstractButton(parent)
    , m_look(std::move(look)) {
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFont(AppTypography::button().withWeight(700).font());
    setFixedHeight(m_look.height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // About 60 repaints a second. The timer only asks for them; the angle is read from
    // CircularProgress at paint time, and setLoading runs the timer only while the spinner shows.
    m_spin.setInterval(16);
    connect(&m_spin, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::clicked, this, &LoginButton::tapped);
    new AnimationButtonEffect(this);
}

void LoginButton::setTitle(const QString &title) {
    // Screens set the title on every change of their state; the same title again is no reason to repaint.
    if (title == text())
        return;
    setText(title);
    update();
}

void LoginButton::setLoading(bool loading) {
    if (m_loading == loading)
        return;
    m_loading = loading;
    if (loading)
        m_spin.start();
    else
        m_spin.stop();
    update();
}

void LoginButton::setActive(bool active) {
    if (m_active == active)
        return;
    m_active = active;
    update();
}

QSize LoginButton::sizeHint() const {
    return {fontMetrics().horizontalAdvance(text()) + 48, m_look.height};
}

QSize LoginButton::minimumSizeHint() const {
    return {48, m_look.height};
}

void LoginButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the 1 px border inside the widget: at a width of 100 the path
    // runs from 0.5 to 99.5 and the stroke covers 0 to 100.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, 8, 8);
    painter.fillPath(path, m_active ? m_look.background : QColor::fromRgba(inactiveBackground));
    if (m_look.border.isValid())
        painter.strokePath(path, QPen(m_look.border, 1));
    // m_keyboardFocus is not reset when the focus leaves, so hasFocus() must be checked as well.
    if (hasFocus() && m_keyboardFocus) {
        QPainterPath ring;
        ring.addRoundedRect(box.adjusted(2, 2, -2, -2), 6, 6);
        painter.strokePath(ring, QPen(QColor(255, 255, 255, 150), 1, Qt::DashLine));
    }
    if (m_loading) {
        // A 20 px square in the middle: a button of 120 by 40 puts it at (50, 10).
        const QRectF spinner(width() / 2.0 - 10, height() / 2.0 - 10, 20, 20);
        CircularProgress::paintArc(painter, spinner, Qt::white, 2, CircularProgress::currentAngle());
        return;
    }
    // An inactive button ignores the text colour of its look and uses black on the grey fill.
    painter.setPen(m_active ? m_look.text : QColor(Qt::black));
    painter.setFont(font());
    const QRect textBox = rect().adjusted(12, 0, -12, 0);
    painter.drawText(textBox, Qt::AlignCenter, fontMetrics().elidedText(text(), Qt::ElideRight, textBox.width()));
}

void LoginButton::focusInEvent(QFocusEvent *event) {
    // The focus ring is for keyboard users; a click leaves none.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
}

void LoginButton::keyPressEvent(QKeyEvent *event) {
    // Return and Enter press the focused button as Space does.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

} // namespace tallyra
