/*
 * Builds a small price form and runs it as a dialog that a coroutine can wait for. The constructor
 * lays out the widgets and wires them to two signals: confirm emits confirmed with the parsed
 * price, while cancel and the header lead to closeRequested. ask puts the form into an AppDialog,
 * turns those signals into accept and reject, and returns the price once the dialog has closed.
 * The two free functions at the end call ask for their own uses. An empty optional means that no
 * price was given.
 */
#include "presentation/pages/main/widgets/add_product/open_price_dialog.h"

#include "core/services/app_helpers.h"
#include "core/storage/localization.h"
#include "presentation/components/app_alerts.h"
#include "presentation/components/app_dialog.h"
#include "presentation/components/dialog_header.h"
#include "presentation/components/login_button.h"
#include "presentation/components/outlined_border_text_field.h"
#include "presentation/components/scan_burst_guard.h"
#include "presentation/theme/app_colors.h"
#include "presentation/theme/app_typography.h"

#include "presentation/theme/text_alignment.h"
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace tallyra {

namespace {

constexpr int dialogWidth = 400;
// The pattern is compiled once, on the first call, and shared by later dialogs. It needs a leading
// digit: "12", "12." and "12.50" match, while ".5" and "12.505" do not.
const QRegularExpression &priceRule() {
    static const QRegularExpression rule(QStringLiteral("\\d+\\.?\\d{0,2}"));
    return rule;
}

} // namespace

OpenPriceDialog::OpenPriceDialog(const Options &options)
    : m_validator(new QRegularExpressionValidator(priceRule(), this)) {
    setObjectName(QStringLiteral("OpenPriceDialog"));
    setFixedWidth(dialogWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto *header = new DialogHeader(options.title.isEmpty() ? localized("open_price") : options.title, true, this);
    connect(header, &DialogHeader::closeRequested, this, &OpenPriceDialog::closeRequested);
    column->addWidget(header);
    if (!options.productName.isEmpty()) {
        auto *name = new QLabel(options.productName, this);
        name->setObjectName(QStringLiteral("priceProductName"));
        name->setFont(AppTypography::body(500).withSize(14).font());
        name->setStyleSheet(QStringLiteral("color: #898989;"));
        name->setWordWrap(true);
        name->setAlignment(startAligned(name->layoutDirection()));
        column->addWidget(name);
    }
    OutlinedBorderTextField::Options fieldOptions;
    fieldOptions.label = localized("price_label");
    fieldOptions.keyboardType = Qt::ImhFormattedNumbersOnly;
    fieldOptions.validator = m_validator;
    m_field = new OutlinedBorderTextField(fieldOptions, this);
    m_field->setObjectName(QStringLiteral("priceField"));
    m_field->field()->setPlaceholderText(localized("enter_price"));
    // A missing or zero price leaves the field empty, so the placeholder shows instead of a 0 that
    // confirm would refuse.
    if (options.price && *options.price > 0)
        m_field->setText(AppHelpers::formatNumber(*options.price));
    new ScanBurstGuard(m_field->field());
    column->addWidget(m_field);
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("priceError"));
    m_error->setFont(AppTypography::body(500).withSize(13).font());
    m_error->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::color(AppColors::danger).name()));
    m_error->hide();
    column->addWidget(m_error);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch();
    auto *cancel = new TextActionButton(localized("cancel"), QColor(), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    connect(cancel, &QAbstractButton::clicked, this, &OpenPriceDialog::closeRequested);
    buttons->addWidget(cancel);
    m_confirm = new LoginButton(options.confirmLabel.isEmpty() ? localized("add") : options.confirmLabel,
                                {AppColors::color(AppColors::brand), Qt::white, {}}, this);
    m_confirm->setObjectName(QStringLiteral("priceConfirm"));
    m_confirm->setFixedWidth(120);
    connect(m_confirm, &LoginButton::tapped, this, &OpenPriceDialog::confirm);
    buttons->addWidget(m_confirm);
    column->addLayout(buttons);

    // textEdited reports the user's edits but not setText, so the error goes away as soon as the
    // user changes the refused price.
    connect(m_field->field(), &QLineEdit::textEdited, this, [this] { showError(false); });
    connect(m_field->field(), &QLineEdit::returnPressed, this, &OpenPriceDialog::confirm);
}

// isVisibleTo asks whether the label would show if this form were shown, so the message can be
// read even while the dialog is not on screen.
QString OpenPriceDialog::error() const {
    return m_error->isVisibleTo(const_cast<OpenPriceDialog *>(this)) ? m_error->text() : QString();
}

void OpenPriceDialog::showError(bool shown) {
    // isHidden tells whether the label itself was hidden, whatever its parents do, so it serves as
    // the current state; a call that changes nothing leaves the border alone.
    if (shown == !m_error->isHidden())
        return;
    m_error->setText(shown ? localized("price_must_be_greater_than_zero") : QString());
    m_error->setVisible(shown);
    m_field->setBorderColor(shown ? AppColors::color(AppColors::danger) : QColor::fromRgba(0xFFE6E6E6));
}

void OpenPriceDialog::confirm() {
    bool readable = false;
    const double price = m_field->text().trimmed().toDouble(&readable);
    // The pattern does not rule out a price of "0.00", and the button can be tapped with an empty
    // field, so both are refused here. The negated comparison also refuses a NaN.
    if (!readable || !(price > 0)) {
        showError(true);
        return;
    }
    Q_EMIT confirmed(price);
}

QCoro::Task<std::optional<double>> OpenPriceDialog::ask(QWidget *context, Options options) {
    auto answer = std::make_shared<std::optional<double>>();
    auto *content = new OpenPriceDialog(options);
    auto *dialog = new AppDialog(context, content);
    connect(content, &OpenPriceDialog::closeRequested, dialog, &QDialog::reject);
    // The answer is stored before accept, because closing the dialog ends the wait below. It is
    // shared between this handler and the coroutine, and stays empty on reject.
    connect(content, &OpenPriceDialog::confirmed, dialog, [dialog, answer](double price) {
        *answer = price;
        dialog->accept();
    });
    dialog->open();
    QLineEdit *field = content->priceField()->field();
    field->setFocus(Qt::OtherFocusReason);
    // The starting price is selected, so the first key typed replaces it.
    field->selectAll();
    auto closing = AppAlerts::untilClosed(dialog);
    co_await std::move(closing);
    co_return *answer;
}

QCoro::Task<std::optional<double>> showOpenPriceDialogIfNeeded(QWidget *context, bool needed, QString productName,
                                                               std::optional<double> price) {
    if (!needed)
        co_return std::nullopt;
    // The short list fills Options in its declared order, so title and confirm label stay empty
    // and take their defaults.
    auto asking = OpenPriceDialog::ask(context, {std::move(productName), price});
    co_return co_await std::move(asking);
}

QCoro::Task<std::optional<double>> showEditItemPriceDialog(QWidget *context, QString productName,
                                                           std::optional<double> currentPrice) {
    auto asking = OpenPriceDialog::ask(
        context, {std::move(productName), currentPrice, localized("edit_item_price"), localized("apply")});
    co_return co_await std::move(asking);
}

} // namespace tallyra
