/*
 * Builds the form for the invoice-copy settings and keeps the edited values in its own m_choices.
 * The constructor does all the work: it fills the controls from the choices it is given, then
 * connects each control so that a user's change is written straight back into m_choices. Nothing
 * is stored here; the save button only emits the current values, and whoever listens stores them.
 * The cancel button rejects the surrounding dialog and leaves the edits unreported.
 */
#include "presentation/pages/main/widgets/printers/copy_invoice_settings_dialog.h"

#include "core/storage/localization.h"
#include "presentation/components/custom_checkbox.h"
#include "presentation/components/dropdown_field.h"
#include "presentation/components/login_button.h"
#include "presentation/theme/app_colors.h"
#include "presentation/theme/app_typography.h"
#include "presentation/theme/screen_scaler.h"

#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace tallyra {

namespace {

QLabel *label(const QString &text, const TextStyle &style, QWidget *parent) {
    auto *shown = new QLabel(text, parent);
    shown->setFont(style.font());
    shown->setWordWrap(true);
    return shown;
}

QComboBox *chooser(const QString &name, QWidget *parent) {
    auto *box = new DropdownField(parent);
    box->setObjectName(name);
    return box;
}

} // namespace

CopyInvoiceSettingsDialog::CopyInvoiceSettingsDialog(CopyInvoiceChoices choices, const std::vector<Printer> &printers,
                                                     QWidget *parent)
    : QWidget(parent)
    , m_choices(std::move(choices))
    , m_printer(chooser(QStringLiteral("copyPrinter"), this))
    , m_digits(chooser(QStringLiteral("amountDigits"), this)) {
    setObjectName(QStringLiteral("copyInvoiceSettingsDialog"));
    setFixedWidth(int(ScreenScaler::instance().w(width)));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    QLabel *title = label(localized("print_copy_of_invoice"), AppTypography::body(600).withSize(15), this);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    column->addSpacing(4);

    const TextStyle captionStyle = AppTypography::body(500).withSize(13);
    column->addWidget(label(localized("printer_name"), captionStyle, this));
    // This row carries no data, unlike the printer rows below it. The handler of the chooser
    // relies on that to tell "none" from a printer, so it must stay first and without a value.
    m_printer->addItem(localized("none"));
    for (const Printer &printer : printers)
        m_printer->addItem(printer.deviceName && !printer.deviceName->isEmpty() ? *printer.deviceName
                                                                                : QStringLiteral("--"),
                           QVariant::fromValue(printer.id.value_or(0)));
    // With no stored printer, row 0 ("none") is shown. An id that is no longer among the printers
    // makes findData return -1, which the next line also turns into row 0.
    const int printerIndex = m_choices.printerId ? m_printer->findData(QVariant::fromValue(*m_choices.printerId)) : 0;
    m_printer->setCurrentIndex(printerIndex < 0 ? 0 : printerIndex);
    column->addWidget(m_printer);

    column->addWidget(label(localized("amount_digit"), captionStyle, this));
    for (int digits = 1; digits <= 4; ++digits)
        m_digits->addItem(QString::number(digits), digits);
    // The stored number is forced into the range the chooser offers before it becomes an index: 7
    // becomes 4 and selects row 3, 0 becomes 1 and selects row 0.
    m_choices.amountDigit = std::clamp<std::int64_t>(m_choices.amountDigit, 1, 4);
    m_digits->setCurrentIndex(int(m_choices.amountDigit) - 1);
    column->addWidget(m_digits);
    column->addSpacing(4);

    // Each entry ties a translation key, which is also the checkbox's object name, to the field it
    // edits. The order is the one checkbox(index) promises in the header, so a new order here
    // changes what each index means.
    const std::array<std::pair<const char *, std::int64_t CopyInvoiceChoices::*>, 4> switches{{
        {"copy_show_header", &CopyInvoiceChoices::showHeader},
        {"copy_show_prices", &CopyInvoiceChoices::showPrices},
        {"copy_show_totals_qr", &CopyInvoiceChoices::showTotalsWithQr},
        {"hide_unit_in_invoice", &CopyInvoiceChoices::hideUnit},
    }};
    for (std::size_t i = 0; i < switches.size(); ++i) {
        const char *key = switches[i].first;
        std::int64_t CopyInvoiceChoices::*member = switches[i].second;
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        // Only the value 1 counts as on; anything else shows an unchecked box and stays as it is
        // in m_choices until the box is tapped.
        auto *box = new CustomCheckbox(m_choices.*member == 1, this);
        box->setObjectName(QString::fromLatin1(key));
        m_boxes[i] = box;
        row->addWidget(box);
        row->addWidget(label(localized(key), AppTypography::body(500).withSize(14), this), 1);
        column->addLayout(row);
        // The handler flips the box itself and then writes 1 or 0 through the member pointer, so
        // one lambda serves all four fields. The pointer is captured by value because the loop
        // variable is gone when the tap comes.
        connect(box, &CustomCheckbox::tapped, this, [this, box, member] {
            const bool checked = !box->checkedValue();
            box->setCheckedValue(checked);
            m_choices.*member = checked ? 1 : 0;
        });
    }
    column->addSpacing(8);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    const QColor brand = AppColors::color(AppColors::brand);
    const QColor grey = AppColors::color(AppColors::lightGrey);
    m_cancel = new LoginButton(localized("cancel"), {Qt::white, brand, grey, LoginButton::defaultHeight}, this);
    m_cancel->setObjectName(QStringLiteral("copySettingsCancel"));
    m_save = new LoginButton(localized("save"), {brand, Qt::white, brand, LoginButton::defaultHeight}, this);
    m_save->setObjectName(QStringLiteral("copySettingsSave"));
    buttons->addWidget(m_cancel, 1);
    buttons->addWidget(m_save, 1);
    column->addLayout(buttons);

    // activated reports only choices made by the user, not setCurrentIndex calls. The row without
    // data gives an invalid QVariant and so clears the printer id.
    connect(m_printer, &QComboBox::activated, this, [this](int index) {
        const QVariant data = m_printer->itemData(index);
        m_choices.printerId = data.isValid() ? std::optional<std::int64_t>(data.value<std::int64_t>()) : std::nullopt;
    });
    connect(m_digits, &QComboBox::activated, this,
            [this](int index) { m_choices.amountDigit = m_digits->itemData(index).toInt(); });
    connect(m_cancel, &LoginButton::tapped, this, [this] {
        // The form is a plain widget, so it looks for the dialog through its top-level window;
        // outside a QDialog, cancel does nothing.
        if (auto *dialog = qobject_cast<QDialog *>(window()))
            dialog->reject();
    });
    // The dialog stays open after this signal, so closing it is left to the receiver.
    connect(m_save, &LoginButton::tapped, this, [this] { Q_EMIT saveRequested(m_choices); });
}

} // namespace tallyra
