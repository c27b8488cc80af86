/*
 * Combines a line edit with a message label below it and passes on the edit's signals as changed()
 * and submitted(). The setters act directly on these two child widgets, so the text itself is held
 * only by the line edit.
 */
#include "presentation/components/custom_text_field.h"

#include "presentation/theme/app_colors.h"
#include "presentation/theme/app_typography.h"
#include "presentation/theme/screen_scaler.h"

#include <QAction>
#include <QLabel>
#include <QVBoxLayout>

namespace tallyra {

CustomTextField::CustomTextField(QWidget *parent)
    : QWidget(parent)
    , m_field(new QLineEdit(this))
    , m_message(new QLabel(this)) {
    m_field->setFont(AppTypography::body(500).withSize(15).font());
    m_field->setMinimumHeight(40);
    m_message->setFont(AppTypography::body().withSize(AppTypography::captionSize).font());
    m_message->setWordWrap(true);
    // A hidden label takes no room in the layout, so the field stands alone until setMessage()
    // gives it a text.
    m_message->hide();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(int(ScreenScaler::instance().h(4)));
    column->addWidget(m_field);
    column->addWidget(m_message);

    // textEdited reports the user's typing only, so setText() does not emit changed() and an owner
    // can write back a value without a loop.
    connect(m_field, &QLineEdit::textEdited, this, &CustomTextField::changed);
    connect(m_field, &QLineEdit::returnPressed, this, [this] { Q_EMIT submitted(m_field->text()); });
    m_field->setStyleSheet(QStringLiteral(
        "QLineEdit { border: none; border-bottom: 1px solid #E0E0E0; background: transparent; color: black;"
        " padding: 4px 2px; lineedit-password-character: 42; selection-background-color: #065986; }"
        "QLineEdit:focus { border-bottom: 1px solid black; }"));
}

void CustomTextField::setHint(const QString &hint) {
    m_field->setPlaceholderText(hint);
}

void CustomTextField::setSuffixAction(QAction *action) {
    // The previous action is taken off first, so the field carries at most one. Its pointer is
    // kept for that purpose, so an action must outlive its time in the field.
    if (m_suffix)
        m_field->removeAction(m_suffix);
    m_suffix = action;
    if (action)
        m_field->addAction(action, QLineEdit::TrailingPosition);
}

void CustomTextField::setVisibleText(bool visible) {
    m_visible = visible;
    m_field->setEchoMode(visible ? QLineEdit::Normal : QLineEdit::Password);
}

void CustomTextField::setMessage(const QString &message, bool isError) {
    m_error = isError;
    m_message->setText(message);
    m_message->setVisible(!message.isEmpty());
    QPalette palette = m_message->palette();
    palette.setColor(QPalette::WindowText, isError ? AppColors::color(AppColors::danger) : QColor(Qt::black));
    m_message->setPalette(palette);
}

QString CustomTextField::message() const {
    return m_message->text();
}

bool CustomTextField::isMessageShown() const {
    // isVisible() would also be false while the window itself is not shown; isHidden() tells only
    // whether the label was hidden on purpose.
    return !m_message->isHidden();
}

} // namespace tallyra
