/*
 * Stacks a label above a line edit and styles both from one set of options. What doesn't depend on
 * the screen scale is set once in the constructor; the rest is in restyle, which runs at the end
 * of construction, on each scale change and when the border colour changes.
 */
#include "presentation/components/outlined_border_text_field.h"

#include "presentation/theme/screen_scaler.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tallyra {

// Members are initialised in declaration order, so m_options is filled before the label reads its
// text from it.
OutlinedBorderTextField::OutlinedBorderTextField(Options options, QWidget *parent)
    : QWidget(parent)
    , m_options(std::move(options))
    , m_label(new QLabel(m_options.label, this))
    , m_field(new QLineEdit(this)) {
    const TextStyle labelStyle = m_options.labelStyle.value_or(AppTypography::body(500).withSize(14));
    m_label->setFont(labelStyle.font());
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, labelStyle.color.isValid() ? labelStyle.color : QColor(Qt::black));
    m_label->setPalette(palette);
    if (m_options.maxLength)
        m_field->setMaxLength(*m_options.maxLength);
    m_field->setInputMethodHints(m_options.keyboardType);
    if (m_options.validator)
        m_field->setValidator(m_options.validator);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_label);
    column->addWidget(m_field);
    // textEdited fires for the user's edits only, so setText from code does not emit changed.
    connect(m_field, &QLineEdit::textEdited, this, &OutlinedBorderTextField::changed);
    connect(&ScreenScaler::instance(), &ScreenScaler::changed, this, &OutlinedBorderTextField::restyle);
    // Must follow the creation of the column, because restyle casts layout() to QVBoxLayout
    // without a check.
    restyle();
}

void OutlinedBorderTextField::setBorderColor(const QColor &color) {
    m_options.border = color;
    restyle();
}

void OutlinedBorderTextField::restyle() {
    const ScreenScaler &scaler = ScreenScaler::instance();
    static_cast<QVBoxLayout *>(layout())->setSpacing(qRound(scaler.h(4)));
    m_field->setFont(AppTypography::body(500).withSize(scaler.sp(16)).font());
    m_field->setMinimumHeight(qRound(scaler.h(44)));
    // The colours are written as #AARRGGBB to keep their alpha. The border never falls below 1 px,
    // even where a small scale rounds it to 0.
    m_field->setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; border: %2px solid %3; border-radius: %4px; color: black;"
                       " padding: 0 10px; selection-background-color: #065986; }")
            .arg(m_options.fill.name(QColor::HexArgb))
            .arg(qMax(1, qRound(scaler.r(1))))
            .arg(m_options.border.name(QColor::HexArgb))
            .arg(qRound(scaler.r(8))));
}

} // namespace tallyra
