/*
 * Shows the device id in a box, with buttons to copy it and to show it as a QR code in a dialog.
 * An empty id appears as a dash, gets no buttons and makes both actions do nothing. The copy
 * button, a click on the id and the dialog's own copy button all lead to copyDeviceId(). Each
 * resize sets anew how many lines the id may take.
 */
#include "presentation/pages/auth/device_id_panel.h"

#include "core/storage/localization.h"
#include "core/utils/qr_code_image.h"
#include "presentation/components/app_alerts.h"
#include "presentation/components/app_dialog.h"
#include "presentation/components/login_button.h"
#include "presentation/theme/app_colors.h"
#include "presentation/theme/app_icons.h"
#include "presentation/theme/app_layout.h"
#include "presentation/theme/app_typography.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace tallyra {

namespace {

QFont monospace(int pixelSize, int weight) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The hint matters when the system's fixed font cannot be matched: Qt then looks for another
    // monospaced family.
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    return font;
}

QToolButton *iconButton(char32_t glyph, const QString &tooltip, const QString &name, QWidget *parent) {
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(AppIcons::icon(glyph, AppColors::color(AppColors::brand), 20));
    button->setIconSize(QSize(20, 20));
    button->setToolTip(tooltip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(32, 32);
    return button;
}

} // namespace

// m_id is created inside m_box, so m_box has to be declared before it in the class: members are
// initialised in the order of their declaration, not in the order written here.
DeviceIdPanel::DeviceIdPanel(const QString &deviceId, QWidget *parent)
    : QWidget(parent)
    , m_deviceId(deviceId)
    , m_box(new QWidget(this))
    , m_id(new QLabel(deviceId.isEmpty() ? QStringLiteral("—") : deviceId, m_box)) {
    setObjectName(QStringLiteral("deviceIdPanel"));
    auto *caption = new QLabel(localized("device_id_label"), this);
    caption->setObjectName(QStringLiteral("deviceIdCaption"));
    caption->setAlignment(Qt::AlignCenter);
    caption->setFont(AppTypography::label(AppColors::color(AppColors::grey)).withSize(12).font());
    QPalette captionPalette = caption->palette();
    // A QFont carries no colour, so the grey passed to the typography above does not reach the
    // label; the palette sets it.
    captionPalette.setColor(QPalette::WindowText, AppColors::color(AppColors::grey));
    caption->setPalette(captionPalette);

    m_box->setObjectName(QStringLiteral("deviceIdBox"));
    m_box->setAttribute(Qt::WA_StyledBackground);
    // A style sheet also applies to child widgets, so the selector by object name keeps the border
    // and the background off the label and the buttons inside the box.
    m_box->setStyleSheet(QStringLiteral("#deviceIdBox { background: white; border: 1px solid #E6E6E6;"
                                        " border-radius: 10px; }"));
    m_id->setObjectName(QStringLiteral("deviceIdText"));
    m_id->setFont(monospace(13, 600));
    m_id->setAlignment(Qt::AlignCenter);
    m_id->setWordWrap(true);
    m_id->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The label handles the mouse itself to select text, so the panel watches its events through a
    // filter to notice a click.
    m_id->installEventFilter(this);
    // The id is written left to right in both languages.
    m_id->setLayoutDirection(Qt::LeftToRight);

    auto *row = new QHBoxLayout(m_box);
    row->setContentsMargins(12, 6, 6, 6);
    row->setSpacing(2);
    row->addWidget(m_id, 1);
    // m_copy and m_qr are created only in this branch, so code that uses them has to allow for an
    // empty id.
    if (!deviceId.isEmpty()) {
        m_id->setCursor(Qt::PointingHandCursor);
        m_copy = iconButton(AppIcons::contentCopy, localized("device_id_copy"), QStringLiteral("copyDeviceId"), m_box);
        m_qr = iconButton(AppIcons::qrCode, localized("device_id_qr_title"), QStringLiteral("showDeviceQr"), m_box);
        row->addWidget(m_copy);
        row->addWidget(m_qr);
        connect(m_copy, &QToolButton::clicked, this, &DeviceIdPanel::copyDeviceId);
        connect(m_qr, &QToolButton::clicked, this, &DeviceIdPanel::showBarcodeDialog);
    }

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(caption);
    column->addWidget(m_box);
}

void DeviceIdPanel::copyDeviceId() {
    if (m_deviceId.isEmpty())
        return;
    QApplication::clipboard()->setText(m_deviceId);
    AppAlerts::showSnackBar(this, localized("device_id_copied"), false, true);
}

// Builds a new dialog on each call and returns it while it is still open, since open() does not
// block. For an empty id it returns null and shows nothing.
QWidget *DeviceIdPanel::showBarcodeDialog() {
    if (m_deviceId.isEmpty())
        return nullptr;
    const QSize window = AppLayout::windowSize(this);
    const int qrSide = AppLayout::deviceQrImageSize(window);

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("deviceQrDialog"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(10);
    auto *title = new QLabel(localized("device_id_qr_title"), content);
    title->setFont(AppTypography::dialogTitle().withSize(AppTypography::dialogTitleLargeSize).font());
    title->setAlignment(Qt::AlignCenter);
    auto *code = new QLabel(content);
    code->setObjectName(QStringLiteral("deviceQrImage"));
    // The image is made from the same m_deviceId that copyDeviceId() puts on the clipboard, with
    // nothing added here, so both ways hand over the same id.
    code->setPixmap(QPixmap::fromImage(QrCodeImage::render(m_deviceId, qrSide, 10)));
    code->setAlignment(Qt::AlignCenter);
    auto *hint = new QLabel(localized("device_id_qr_hint"), content);
    hint->setFont(AppTypography::body().withSize(AppTypography::smallBodySize).font());
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    auto *id = new QLabel(m_deviceId, content);
    id->setFont(monospace(11, 400));
    id->setAlignment(Qt::AlignCenter);
    id->setWordWrap(true);
    id->setTextInteractionFlags(Qt::TextSelectableByMouse);
    id->setLayoutDirection(Qt::LeftToRight);

    auto *copy =
        new LoginButton(localized("device_id_copy"),
                        {Qt::white, AppColors::color(AppColors::brand), AppColors::color(AppColors::brand)}, content);
    copy->setObjectName(QStringLiteral("qrCopy"));
    auto *close = new LoginButton(localized("close"), {AppColors::color(AppColors::brand), Qt::white, {}}, content);
    close->setObjectName(QStringLiteral("qrClose"));
    auto *actions = new QHBoxLayout;
    actions->setSpacing(10);
    actions->addWidget(copy);
    actions->addWidget(close);

    column->addWidget(title);
    column->addWidget(code);
    column->addWidget(hint);
    column->addWidget(id);
    column->addSpacing(4);
    column->addLayout(actions);

    AppDialog::Options options;
    options.width = int(AppLayout::deviceQrDialogWidth(window));
    auto *dialog = new AppDialog(this, content, options);
    // Copying leaves the dialog open, so the code can still be scanned afterwards; only the close
    // button is connected to accept(). The receiver is the panel, so the snack bar is shown for
    // the panel and not for the dialog.
    connect(copy, &LoginButton::tapped, this, &DeviceIdPanel::copyDeviceId);
    connect(close, &LoginButton::tapped, dialog, &QDialog::accept);
    dialog->open();
    return dialog;
}

// The release is examined and not the press, because only by then is it known whether the mouse
// has selected text. The event is passed on after a copy as well, so the label still finishes its
// own mouse handling.
bool DeviceIdPanel::eventFilter(QObject *watched, QEvent *event) {
    // A tap on the id copies it; a drag selects part of it instead.
    if (watched == m_id && event->type() == QEvent::MouseButtonRelease && !m_deviceId.isEmpty() &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && !m_id->hasSelectedText())
        copyDeviceId();
    return QWidget::eventFilter(watched, event);
}

void DeviceIdPanel::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The new limit can change the layout and bring another resize. For the same window size and
    // font that one computes the same limit, so it settles.
    fitLines();
}

void DeviceIdPanel::fitLines() {
    // At most 2 lines, 4 on compact windows.
    const int lines = AppLayout::isCompactPosScreen(AppLayout::windowSize(this)) ? 4 : 2;
    // With a line spacing of 16 pixels the limit is 36 for two lines and 68 for four. It is only a
    // maximum, so a short id is not stretched to it.
    m_id->setMaximumHeight(m_id->fontMetrics().lineSpacing() * lines + 4);
}

} // namespace tallyra
