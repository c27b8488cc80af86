/*
 * Draws a rounded chip with an icon and a title, and on a click shows an invoice page in a dialog.
 * The page comes from one function shared by all the buttons: setPreviewPage stores it,
 * makePreviewPage hands its result to other callers, and openPreview calls it with the button's
 * own copy of the invoice. Until that function is set, a click does nothing.
 */
#include "presentation/components/invoice_download.h"

#include "core/storage/localization.h"
#include "presentation/components/animation_button_effect.h"
#include "presentation/theme/app_icons.h"
#include "presentation/theme/app_typography.h"
#include "presentation/theme/screen_scaler.h"

#include <QDialog>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tallyra {

namespace {

// The local static is built on first use, so the function can be set before any button exists.
InvoiceDownload::PreviewPage &previewPage() {
    static InvoiceDownload::PreviewPage page;
    return page;
}

constexpr QRgb chipColor = 0xFF57A8D5;
constexpr char32_t pdfGlyph = 0xE415; // picture_as_pdf

} // namespace

void InvoiceDownload::setPreviewPage(PreviewPage page) {
    previewPage() = std::move(page);
}

bool InvoiceDownload::hasPreviewPage() {
    return bool(previewPage());
}

QWidget *InvoiceDownload::makePreviewPage(const Invoice &invoice, QWidget *parent) {
    return previewPage() ? previewPage()(invoice, parent) : nullptr;
}

InvoiceDownload::InvoiceDownload(Invoice invoice, QWidget *parent)
    : QAbstractButton(parent)
    , m_invoice(std::move(invoice)) {
    setCursor(Qt::PointingHandCursor);
    setFont(AppTypography::body(600).withSize(13).font());
    setText(localized("print_invoice"));
    connect(this, &QAbstractButton::clicked, this, &InvoiceDownload::openPreview);
    new AnimationButtonEffect(this);
}

QSize InvoiceDownload::sizeHint() const {
    const ScreenScaler &scaler = ScreenScaler::instance();
    // The last 28 px leave about 14 on either side, because paintEvent centres the content. The
    // sum must match the content width computed there.
    return {int(scaler.r(18) + scaler.w(8) + fontMetrics().horizontalAdvance(text()) + 28),
            qMax(36, fontMetrics().height() + 12)};
}

void InvoiceDownload::paintEvent(QPaintEvent *) {
    const ScreenScaler &scaler = ScreenScaler::instance();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), scaler.r(12), scaler.r(12));
    painter.fillPath(path, QColor::fromRgba(chipColor));
    const qreal icon = scaler.r(18);
    const qreal gap = scaler.w(8);
    const qreal content = icon + gap + fontMetrics().horizontalAdvance(text());
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // With a width of 160 and content of 100, x is 30: the icon starts 30 px from the left edge,
    // or ends 30 px from the right edge in a right-to-left layout.
    const qreal x = (width() - content) / 2;
    painter.setPen(Qt::white);
    painter.setFont(AppIcons::font(icon));
    painter.drawText(QRectF(rtl ? width() - x - icon : x, (height() - icon) / 2, icon, icon), Qt::AlignCenter,
                     AppIcons::glyph(pdfGlyph));
    painter.setFont(font());
    painter.drawText(QRectF(rtl ? x : x + icon + gap, 0, content - icon - gap, height()), Qt::AlignCenter, text());
}

void InvoiceDownload::openPreview() {
    if (!previewPage())
        return;
    const ScreenScaler &scaler = ScreenScaler::instance();
    auto *dialog = new QDialog(window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(dialog);
    QWidget *page = previewPage()(m_invoice, dialog);
    page->setFixedSize(int(scaler.w(300)), int(0.7 * window()->height()));
    layout->addWidget(page);
    // open() returns at once, so previewOpened goes out while the dialog is still showing.
    dialog->open();
    Q_EMIT previewOpened(dialog);
}

} // namespace tallyra
