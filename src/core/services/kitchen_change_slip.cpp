/*
 * Builds one change slip as printer bytes, with its texts drawn as pictures by TicketRenderer. The
 * build function writes the heading block, then walks the lines, getting each printed name from
 * lineName and passing it to the small row helpers. The helpers append to the same encoder, so the
 * order of calls is the order on paper. Nothing is kept between calls.
 */
#include "core/services/kitchen_change_slip.h"

#include "core/services/app_helpers.h"
#include "core/services/ticket_renderer.h"
#include "core/utils/esc_pos_encoder.h"

namespace tallyra {

namespace {

using R = TicketRenderer;
using Separator = EscPosEncoder::Separator;

// A missing text becomes an empty one, so a modifier without a unit still prints its parentheses,
// as " ()".
QString trimmedOrEmpty(const std::optional<QString> &text) {
    return text ? text->trimmed() : QString();
}

// The two column widths add up to 560, the width label() uses for its single column, so rows and
// labels line up.
void quantityRow(EscPosEncoder &out, double quantity, const QString &name) {
    out.picture(R::arabicTextToImageRowFixedColumns(
        {100, 460}, {30, 30},
        {R::ltr(QStringLiteral("x ") + AppHelpers::formatNumber(quantity) + QStringLiteral(" x")), name}));
}

// A modifier's quantity counts for one unit of its line, so it is multiplied by the quantity
// passed in: 2 per unit on a line of 3 prints 6. The caller passes the same quantity it gave
// quantityRow; a re-counted line comes through twice, once with each quantity. A line without
// modifiers adds nothing.
void modifierRows(EscPosEncoder &out, const KitchenChangeLine &line, double quantity) {
    if (!line.modifiers)
        return;
    for (const BagSubGroupDetailData &modifier : *line.modifiers) {
        const QString text = QStringLiteral("  • ") + trimmedOrEmpty(modifier.detail.productName) +
                             QStringLiteral(" (") + trimmedOrEmpty(modifier.detail.unitName) + QLatin1Char(')');
        out.picture(R::arabicTextToImageRowFixedColumns(
            {100, 460}, {26, 26}, {R::ltr(AppHelpers::formatNumber(modifier.quantity * quantity)), text}));
    }
}

void label(EscPosEncoder &out, const QString &text) {
    out.picture(R::arabicTextToImageRowFixedColumns({560}, {25}, {text}));
}

void lineEnd(EscPosEncoder &out) {
    out.separator(Separator::hyphens);
    out.feed(1);
}

// The arrow in these labels points up at the rows they describe, so a label has to be written
// after its quantity and modifier rows.
const QString canceledLabel = QStringLiteral("صنف ملغي من الطلب .↑. Canceled Item");
const QString oldValueLabel = QStringLiteral("القيمة السابقة .↑. Old Value");
const QString newValueLabel = QStringLiteral("القيمة الجديدة .↑. New Value");

} // namespace

// A missing product or name counts as empty text instead of failing. An unset print language
// equals neither 1 nor 2 and so takes the joined form: names "A" and "B" with unit "kg" give "A -
// B (kg)".
QString KitchenChangeSlip::lineName(const KitchenChangeLine &line, const QString &unitName,
                                    std::optional<std::int64_t> printLang) {
    const Product product = line.product.value_or(Product());
    const QString name = product.name.value_or(QString());
    const QString nameEn = product.nameEn.value_or(QString());
    QString text;
    if (printLang == 1)
        text = name;
    else if (printLang == 2)
        text = nameEn;
    else
        text = name + QStringLiteral(" - ") + nameEn;
    return text + QStringLiteral(" (") + unitName + QLatin1Char(')');
}

QByteArray KitchenChangeSlip::build(const KitchenChangeSlipHeader &header, const QString &categoryName,
                                    const std::vector<KitchenChangeSlipLine> &lines,
                                    std::optional<std::int64_t> printLang, bool uncategorised) {
    EscPosEncoder out;
    out.codeTable();
    out.picture(R::arabicTextToImage(QStringLiteral("اشعار تغيير في بيانات طلب"), 26));
    out.separator(Separator::underscores);
    out.picture(R::arabicTextToImageRow({23, 24}, {QStringLiteral("رقم الفاتورة : ") + R::ltr(header.invoiceNumber),
                                                   QStringLiteral("المستخدم : ") + header.user}));
    out.picture(R::arabicTextToImageRow(
        {20, 20}, {QStringLiteral("العميل : ") + header.customer, QStringLiteral("تاريخ : ") + R::ltr(header.date)}));
    // An invoice without a table (an edit) names none.
    if (!header.tableLabel.isEmpty())
        out.picture(R::arabicTextToImageRowFixedColumns({560}, {36}, {header.tableLabel}));
    out.separator(Separator::underscores);
    if (!uncategorised && !categoryName.isEmpty()) {
        out.picture(R::arabicTextToImage(categoryName, 25));
        out.separator(Separator::underscores);
    }
    out.picture(
        R::arabicTextToImageRowFixedColumns({100, 460}, {26, 26}, {QStringLiteral("الكمية"), QStringLiteral("الصنف")}));
    out.separator(Separator::underscores);

    for (const KitchenChangeSlipLine &entry : lines) {
        // The pointer is followed without a check and defaults to null, so the caller must set it
        // in every entry and keep the line alive until build returns.
        const KitchenChangeLine &line = *entry.line;
        // Lines without a main category print their first-language name whatever the print language.
        const QString name = lineName(line, entry.unitName, uncategorised ? std::optional<std::int64_t>(1) : printLang);
        // Only the old quantity is printed here; any other type falls through to the old and new
        // pair below.
        if (line.type == KitchenChangeType::canceled) {
            quantityRow(out, line.oldQuantity, name);
            modifierRows(out, line, line.oldQuantity);
            label(out, canceledLabel);
            lineEnd(out);
            continue;
        }
        quantityRow(out, line.oldQuantity, name);
        modifierRows(out, line, line.oldQuantity);
        label(out, oldValueLabel);
        // A line going from 2 to 3 prints the rows for 2 with the old label, this separator, then
        // the rows for 3 with the new label.
        if (!uncategorised)
            lineEnd(out);
        quantityRow(out, line.newQuantity, name);
        modifierRows(out, line, line.newQuantity);
        label(out, newValueLabel);
        lineEnd(out);
    }
    return out.take();
}

} // namespace tallyra
