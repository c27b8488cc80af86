/*
 * Lays out a payment receipt as an ESC/POS byte stream, with its text drawn as pictures instead of
 * sent as characters. TicketRenderer turns each line into an image and EscPosEncoder appends it,
 * so the order of the calls is the layout on paper. The content arrives complete and nothing is
 * looked up here; missing values either drop their line or leave a bare label. The test ticket
 * takes the other road and sends plain text, so it needs no rendering.
 */
#include "core/services/receipt_ticket.h"

#include "core/services/app_helpers.h"
#include "core/services/ticket_renderer.h"
#include "core/utils/esc_pos_encoder.h"

#include <QDebug>

namespace tallyra {

namespace {

using R = TicketRenderer;
using Separator = EscPosEncoder::Separator;

// Falls back to the second name when the first has no text. The second is not checked, so the
// result can still be empty.
QString firstNonEmpty(const std::optional<QString> &first, const std::optional<QString> &second) {
    return R::hasText(first) ? *first : second.value_or(QString());
}

} // namespace

QByteArray ReceiptTicket::build(const ReceiptTicketContent &content) {
    const Receipt &receipt = content.receipt;
    // Missing settings become a default Setting, so the code below tests single fields and not the
    // settings as a whole.
    const Setting settings = content.settings.value_or(Setting());
    const QImage company = R::arabicTextToImage(content.companyName, 36);
    // The default label, Arabic for "tax number", replaces only an absent one; a label stored as
    // empty text stays empty. The picture is made in any case but is printed further down only
    // when there is a number.
    const QImage taxLine = R::arabicTextToImage(settings.taxLable1.value_or(QStringLiteral("الرقم الضريبي")) +
                                                    QLatin1Char(':') + settings.taxNumber1.value_or(QString()),
                                                26);
    const QImage registrationLine = R::arabicTextToImage(settings.taxLable2.value_or(QStringLiteral("السجل التجاري")) +
                                                             QLatin1Char(':') + settings.taxNumber2.value_or(QString()),
                                                         26);

    EscPosEncoder out;
    // Centring is set once and holds for the whole receipt, since no later call changes it.
    out.codeTable().align(EscPosEncoder::Alignment::center);
    // A logo that cannot be encoded is logged and skipped, because the receipt is still valid
    // without it. Other pictures have no such guard, and their exceptions leave build.
    if (content.logo) {
        try {
            out.picture(*content.logo);
        } catch (const std::exception &e) {
            qDebug().noquote() << "Error decoding logo in receipt print: " + QString::fromUtf8(e.what());
        }
    }
    out.picture(company);
    if (R::hasText(settings.taxNumber1))
        out.picture(taxLine);
    if (R::hasText(settings.taxNumber2))
        out.picture(registrationLine);
    // Trimming serves only the test for blank text; the address is printed as stored.
    if (settings.address && !settings.address->trimmed().isEmpty())
        out.picture(R::arabicTextToImage(*settings.address, 24));
    if (settings.phone && !settings.phone->trimmed().isEmpty())
        out.picture(R::arabicTextToImage(*settings.phone, 24));
    out.separator(Separator::underscores);
    out.picture(R::arabicTextToImage(QStringLiteral("سند قبض | Payment Receipt"), 28));
    out.separator(Separator::underscores);

    const QString number = receipt.receiptId ? R::ltr(*receipt.receiptId) : QString();
    const QString user = receipt.user ? receipt.user->firstname.value_or(QString()) : QString();
    // Two texts side by side in one picture, each at size 26. A missing number or user leaves its
    // label with nothing after it.
    out.picture(R::arabicTextToImageRow(
        {26, 26}, {QStringLiteral("رقم السند : ") + number, QStringLiteral("المستخدم : ") + user}));
    const QString customer = receipt.customer ? receipt.customer->name.value_or(QString()) : QString();
    out.picture(R::arabicTextToImage(QStringLiteral("العميل : ") + customer, 26));
    const QString date = receipt.date ? R::ltr(*receipt.date) : QString();
    const QString method =
        receipt.paymentMethod ? firstNonEmpty(receipt.paymentMethod->name, receipt.paymentMethod->en_name) : QString();
    out.picture(R::arabicTextToImageRow(
        {26, 26}, {QStringLiteral("التاريخ : ") + date, QStringLiteral("طريقة الدفع : ") + method}));
    // The card line needs both a card type and a name in one of its two languages; otherwise it is
    // left out instead of printing a bare label.
    if (receipt.visaType) {
        const QString card = firstNonEmpty(receipt.visaType->name, receipt.visaType->nameEn);
        if (!card.isEmpty())
            out.picture(R::arabicTextToImage(QStringLiteral("نوع الشبكة : ") + card, 26));
    }
    if (receipt.note && !receipt.note->trimmed().isEmpty())
        out.picture(R::arabicTextToImage(QStringLiteral("ملاحظة : ") + *receipt.note, 24));
    out.separator(Separator::underscores);
    out.picture(R::amountBoxToImage(R::ltr(AppHelpers::formatCurrency2(receipt.amount))));
    // The feed moves the amount box clear of the print head before the stream is handed over.
    out.feed(2);
    return out.take();
}

QByteArray ReceiptTicket::testTicket() {
    EscPosEncoder out;
    out.align(EscPosEncoder::Alignment::center).normalTextSize().textLine(QStringLiteral("THIS IS TEST PRINT"));
    return out.take();
}

} // namespace tallyra
