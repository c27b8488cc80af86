/*
 * Lays out a fixed-size form with a name field, an address field and a save button. A tap on the
 * button runs validate(), and submitted() goes out only when both fields hold text; storing the
 * printer and closing the form are left to whoever listens.
 */
#include "presentation/pages/main/widgets/printers/printer_form_dialog.h"

#include "core/storage/localization.h"
#include "presentation/components/custom_text_field.h"
#include "presentation/components/login_button.h"
#include "presentation/theme/app_colors.h"
#include "presentation/theme/app_layout.h"
#include "presentation/theme/app_typography.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

namespace tallyra {

namespace {

QLabel *fieldLabel(const char *key, Qt::Alignment alignment, QWidget *parent) {
    auto *label = new QLabel(localized(key), parent);
    label->setFont(AppTypography::body(500).withSize(13).font());
    // Callers pass the side they want on screen; AlignAbsolute keeps Qt from mirroring it in a
    // right-to-left layout.
    label->setAlignment(alignment | Qt::AlignAbsolute);
    return label;
}

} // namespace

PrinterFormDialog::PrinterFormDialog(QSize window, QWidget *parent)
    : QWidget(parent)
    , m_name(new CustomTextField(this))
    , m_address(new CustomTextField(this))
    , m_save(nullptr) {
    setObjectName(QStringLiteral("printerFormDialog"));
    const int gap = AppLayout::isCompactPosScreen(window) ? 24 : 50;
    const bool rtl = QApplication::layoutDirection() == Qt::RightToLeft;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(fieldLabel("printer_name", rtl ? Qt::AlignRight : Qt::AlignLeft, this));
    m_name->setObjectName(QStringLiteral("printerFormName"));
    m_name->setHint(QStringLiteral("192.168.1.100:9100"));
    column->addWidget(m_name);
    column->addSpacing(gap);
    column->addWidget(fieldLabel("printer_address_ip", Qt::AlignRight, this));
    m_address->setObjectName(QStringLiteral("printerFormAddress"));
    m_address->setHint(QStringLiteral("192.168.1.100"));
    // A hint for on-screen keyboards only: letters still get through, and validate() does not look
    // at the format.
    m_address->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    column->addWidget(m_address);
    column->addSpacing(gap);
    const QColor brand = AppColors::color(AppColors::brand);
    m_save = new LoginButton(localized("save"), {brand, Qt::white, brand, LoginButton::defaultHeight}, this);
    m_save->setObjectName(QStringLiteral("printerFormSave"));
    column->addWidget(m_save);
    column->addStretch(1);
    setFixedSize(int(AppLayout::printerFormDialogWidth(window)), int(AppLayout::printerFormDialogHeight(window)));

    // The texts go out untrimmed, so a listener has to expect spaces around them.
    connect(m_save, &LoginButton::tapped, this, [this] {
        if (validate())
            Q_EMIT submitted(m_name->text(), m_address->text());
    });
}

// Visits both fields even after the first one fails, so that each gets its message in the same
// pass.
bool PrinterFormDialog::validate() {
    bool valid = true;
    for (CustomTextField *field : {m_name, m_address}) {
        // Spaces alone count as empty.
        const bool empty = field->text().trimmed().isEmpty();
        // The empty message clears the one left by an earlier failed attempt.
        field->setMessage(empty ? localized("field_required") : QString(), true);
        valid = valid && !empty;
    }
    return valid;
}

} // namespace tallyra
