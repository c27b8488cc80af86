/*
 * Turns an invoice, or a refund carried in an invoice's form, into the ESC/POS bytes of a paper
 * ticket. A builder made for one call appends to a single encoder from top to bottom, so the order
 * of its calls is the order on the paper. Text is drawn as pictures by the renderer and handed to
 * the encoder as images. The rules behind the figures and wording (ways paid, line totals,
 * modifiers, totals, product names) are static functions without state, and some of them also word
 * the payment for the screen.
 */
#include "core/services/invoice_ticket.h"

#include "core/services/app_helpers.h"
#include "core/services/sales_figures.h"
#include "core/services/ticket_renderer.h"
#include "core/utils/date_time_text.h"
#include "core/utils/esc_pos_encoder.h"
#include "core/utils/number_text.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tallyra {

namespace {

using Separator = EscPosEncoder::Separator;
using R = TicketRenderer;

// Goes through ltr because the figure stands inside right-to-left text.
QString amount(std::optional<double> value) {
    return R::ltr(AppHelpers::formatCurrency2(value));
}

QString number(std::optional<double> value) {
    return R::ltr(AppHelpers::formatNumber(value));
}

// The percent sign is joined before ltr is applied, so that it stays with its digits in Arabic
// text.
QString percent(double value) {
    return R::ltr(AppHelpers::formatNumber(value, 2) + QLatin1Char('%'));
}

// A missing id gives an empty text, which leaves its label standing with nothing after it.
QString idText(const std::optional<std::int64_t> &id) {
    return id ? R::ltr(QString::number(*id)) : QString();
}

QString idText(const std::optional<QString> &id) {
    return id ? R::ltr(*id) : QString();
}

// The invoice date as local time; the print time when it is missing or unreadable.
QDateTime invoiceDate(const InvoiceTicketContent &content) {
    if (const auto &text = content.invoice.invoiceDateTime) {
        // Only a time that carries a zone is converted. On a register at UTC+3, 10:00 marked as
        // UTC prints as 13:00, while 10:00 without a zone prints as 10:00.
        if (const std::optional<ParsedDateTime> parsed = tryParseDateTime(*text))
            return parsed->hasZone ? parsed->toLocal() : parsed->value;
    }
    return content.printedAt;
}

// See InvoiceTicket::paymentWays; a refund's are what it paid back each way.
template <class Document>
std::vector<PaymentWay> paymentWaysOf(const Document &document) {
    const std::int64_t method = document.paymentMethodId.value_or(0);
    // With neither a cash nor a card amount, the method id alone names the way. Its amount is
    // given as 0, which is not printed, since paymentText leaves out the amount of a single way.
    // An id outside 1 to 3 gives no way at all.
    if (document.cashAmount.value_or(0) == 0 && document.spanAmount.value_or(0) == 0) {
        if (method >= 1 && method <= 3)
            return {{method, 0}};
        return {};
    }
    // Once a cash or card amount is stored, the ways come from the split and no longer from the id
    // read above.
    const PaymentBreakdown paid = SalesFigures::paymentOf(document);
    std::vector<PaymentWay> ways;
    // The order is fixed as cash, card, credit. The test uses the amount as shown, so a remainder
    // too small to appear, such as 0.001 at two digits, adds no way.
    for (const PaymentWay &way : {PaymentWay{1, paid.cash}, PaymentWay{2, paid.card}, PaymentWay{3, paid.credit}})
        if (AppHelpers::shownAmount(way.amount) != 0)
            ways.push_back(way);
    return ways;
}

// A way as the checkout's buttons name it, in the screen's language.
QString shownWayName(std::int64_t method) {
    // An id without a name gives an empty text.
    return AppHelpers::getPaymentPrint(method).value_or(QString());
}

// The ticket is Arabic whatever the screen's language.
QString ticketPaymentName(std::int64_t method) {
    switch (method) {
    case 1:
        return QStringLiteral("نقدي");
    case 2:
        return QStringLiteral("شبكة");
    case 3:
        return QStringLiteral("آجل");
    default:
        return {};
    }
}

// "10.00%" for a percentage discount with a percent above 0, else the amount; and whether it was the percentage.
std::pair<QString, bool> discountText(std::optional<std::int64_t> type, std::optional<double> discountPercent,
                                      double discount) {
    // Type 1 alone is not enough. Type 1 with percent 10 and discount 5 gives "10.00%" and true;
    // with percent 0 it gives the amount 5 and false. Callers use the flag to leave the currency
    // picture off a percentage.
    if (type == 1 && discountPercent.value_or(0) > 0)
        return {percent(*discountPercent), true};
    return {amount(discount), false};
}

// Writes one ticket. It refers to the content it was given instead of copying it, so the content
// must outlive the builder.
class InvoiceTicketBuilder {
public:
    explicit InvoiceTicketBuilder(const InvoiceTicketContent &content)
        : m_content(content)
        , m_invoice(content.invoice)
        , m_options(content.options)
        , m_settings(content.settings.value_or(Setting())) {}

    // The steps append to m_out and must stay in paper order. typeAndPayment also draws the column
    // headings, so it has to come directly before lines.
    QByteArray build() {
        m_out.codeTable();
        if (m_options.isInvoiceCopy) {
            m_out.picture(R::arabicTextToImage(isRefund() ? QStringLiteral("نسخة من المرتجع")
                                                          : QStringLiteral("نسخة من الفاتورة"),
                                               32, {.center = true, .wrap = true}));
            m_out.separator(Separator::underscores);
        }
        if (m_options.showHeader)
            header();
        documentBlock();
        typeAndPayment();
        lines();
        if (m_options.showTotalsWithQr)
            totals();
        return m_out.take();
    }

private:
    void header() {
        if (m_content.logo) {
            // A logo that throws a std::exception is logged and the ticket goes on without it.
            try {
                m_out.picture(*m_content.logo);
            } catch (const std::exception &e) {
                qDebug().noquote() << "Error decoding logo in print: " + QString::fromUtf8(e.what());
            }
        }
        m_out.picture(R::arabicTextToImage(m_content.companyName, 36, {.center = true, .wrap = true}));
        // The value decides whether a tax row appears; a label without a value prints nothing.
        if (R::hasText(m_settings.taxNumber1))
            m_out.picture(taxLine(m_settings.taxLable1, QStringLiteral("الرقم الضريبي"), m_settings.taxNumber1));
        if (R::hasText(m_settings.taxNumber2))
            m_out.picture(taxLine(m_settings.taxLable2, QStringLiteral("السجل التجاري"), m_settings.taxNumber2));
        if (R::hasVisibleText(m_settings.address))
            m_out.picture(R::arabicTextToImage(*m_settings.address, 24));
        if (R::hasVisibleText(m_settings.phone))
            m_out.picture(R::arabicTextToImage(*m_settings.phone, 24));
        m_out.separator(Separator::underscores);
        // A refund gives money back: its paper must not read as a sale.
        m_out.picture(R::arabicTextToImage(isRefund() ? QStringLiteral("إشعار دائن (مرتجع) | Credit Note (Refund)")
                                                      : QStringLiteral("فاتورة ضريبية مبسطة | Simplified Tax Invoice"),
                                           25));
        m_out.separator(Separator::underscores);
    }

    // The fallback stands in only for a missing label. A stored empty label stays empty, and the
    // row then starts with the colon.
    static QImage taxLine(const std::optional<QString> &label, const QString &fallback,
                          const std::optional<QString> &value) {
        return R::arabicTextToImage(label.value_or(fallback) + QLatin1Char(':') + value.value_or(QString()), 26);
    }

    // Having a refundOf is the only mark of a refund. The copy mark, title, number label, date
    // label and the original-invoice row all depend on it.
    bool isRefund() const { return m_invoice.refundOf.has_value(); }

    // The document's number under its own name: a refund's is the refund's, not an invoice's.
    QString numberText() const {
        return (isRefund() ? QStringLiteral("رقم المرتجع : ") : QStringLiteral("رقم الفاتورة : ")) +
               idText(m_invoice.invoiceId);
    }

    // The sale a refund takes back, in both languages.
    void refundedSale() {
        // Prints nothing for a sale, so both layouts can call it unconditionally.
        if (isRefund())
            m_out.picture(R::arabicTextToImage(QStringLiteral("الفاتورة الأصلية | Original invoice : ") +
                                                   idText(m_invoice.refundOf),
                                               24, {.wrap = true}));
    }

    void documentBlock() {
        const QDateTime date = invoiceDate(m_content);
        // The table layout puts the user beside the number, leaves out the daily order number and
        // uses a 12-hour clock. It returns here, so nothing of the standard layout below is added.
        if (m_options.tableStyleHeader) {
            m_out.picture(
                R::arabicTextToImageRow({28, 20}, {numberText(), QStringLiteral("المستخدم : ") + m_content.creator}));
            refundedSale();
            m_out.separator(Separator::underscores);
            const QString when = AppHelpers::formatDateTime(date, QStringLiteral("dd/MM/yyyy hh:mm:ss AP"));
            m_out.picture(R::arabicTextToImageRow({22, 20}, {QStringLiteral("العميل : ") + m_content.customer,
                                                             QStringLiteral("تاريخ : ") + R::ltr(when)}));
            return;
        }
        // The standard layout leads with the daily order number and prints the time on a 24-hour
        // clock.
        m_out.picture(R::arabicTextToImageRow(
            {28, 26}, {QStringLiteral("رقم الطلب : ") + idText(m_invoice.dailyInvoiceId), numberText()}));
        refundedSale();
        m_out.separator(Separator::underscores);
        m_out.picture(R::arabicTextToImage(QStringLiteral("المستخدم : ") + m_content.creator, 24));
        m_out.picture(R::arabicTextToImage2Col(QStringLiteral("العميل :"), m_content.customer, 23, 23));
        const QString when = AppHelpers::formatDateTime(date, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        m_out.picture(R::arabicTextToImage2Col(
            isRefund() ? QStringLiteral("تاريخ المرتجع :") : QStringLiteral("تاريخ الفاتورة :"), R::ltr(when), 23, 23));
    }

    // One of the three is enough. typeAndPayment leaves out the ways of payment for such an
    // invoice.
    bool isTableInvoice() const {
        return m_options.tableStyleHeader || m_invoice.table_session_id || m_invoice.tableId;
    }

    void typeAndPayment() {
        // Left wholly empty without a type name, so that no bare label is printed and the test
        // below can skip the row.
        const QString type = m_content.invoiceTypeName.isEmpty()
                                 ? QString()
                                 : QStringLiteral("نوع الفاتورة : ") + m_content.invoiceTypeName;
        const std::vector<PaymentWay> ways =
            isTableInvoice() ? std::vector<PaymentWay>{} : InvoiceTicket::paymentWays(m_invoice);
        // The amounts are money: they go where the totals go.
        std::function<QString(double)> wayAmount;
        // Without totals the function stays empty and paymentText gives names only: "cash + card"
        // where the full ticket has "cash 50.00 + card 30.00".
        if (m_options.showTotalsWithQr)
            wayAmount = [](double value) { return R::ltr(AppHelpers::formatCurrency2(value).trimmed()); };
        const QString payment = ways.empty() ? QString()
                                             : QStringLiteral("طريقة الدفع : ") +
                                                   InvoiceTicket::paymentText(ways, ticketPaymentName, wayAmount);
        if (ways.size() > 1) {
            // Several ways with their amounts do not fit beside the type.
            if (!type.isEmpty())
                m_out.picture(R::arabicTextToImage2Col(type, QString(), 23, 23));
            // Flush right as the rows above it; wrapped, should it be wider than the paper.
            const QImage alone = R::arabicTextToImage(payment, 23);
            // The first picture shows how wide the text is. Below the paper width it is drawn
            // again as a two-column row to get the alignment; otherwise the first picture is used
            // as it is.
            m_out.picture(alone.width() < R::width ? R::arabicTextToImage2Col(payment, QString(), 23, 23) : alone);
        } else {
            m_out.picture(R::arabicTextToImage2Col(type, payment, 23, 23));
        }

        // Looks at the stored method id and not at the ways above, so the card's name is printed
        // on a table invoice too, but not for a split payment stored under another id. The English
        // name is used only when the other has no text.
        if (m_invoice.paymentMethodId == 2 && m_invoice.visaType) {
            const VisaType &card = *m_invoice.visaType;
            const QString name = R::hasText(card.name) ? *card.name : card.nameEn.value_or(QString());
            if (!name.isEmpty())
                m_out.picture(R::arabicTextToImage(QStringLiteral("نوع الشبكة : ") + name, 23));
        }
        // The note takes a single column over the full row, in larger type on the table layout.
        if (R::hasText(m_invoice.invoiceNote))
            m_out.picture(R::arabicTextToImageRowFixedColumns({560}, {m_options.tableStyleHeader ? 36 : 26},
                                                              {*m_invoice.invoiceNote}));
        m_out.separator(Separator::underscores);
        // These headings follow the same option as mainRow and modifierRow. A column added or
        // moved in one place must be changed in all three.
        if (m_options.showPrices)
            m_out.picture(
                R::arabicTextToImageRowFixedColumns({150, 100, 100, 260}, {26, 26, 26, 26},
                                                    {QStringLiteral("المجموع"), QStringLiteral("السعر"),
                                                     QStringLiteral("الكمية"), QStringLiteral("تفاصيل الصنف  ")}));
        else
            m_out.picture(R::arabicTextToImageRowFixedColumns(
                {120, 440}, {26, 26}, {QStringLiteral("الكمية"), QStringLiteral("تفاصيل الصنف  ")}));
        m_out.separator(Separator::underscores);
    }

    // A line without a product or unit is treated as one with empty names. Only a setting of
    // exactly 1 hides the unit.
    QString lineName(const InvoiceDetails &line, const QString &prefix = {}) const {
        const bool hideUnit = m_settings.hideUnitInInvoice == 1;
        const std::optional<QString> unitName = line.unit ? line.unit->name : std::nullopt;
        const Product product = line.product.value_or(Product());
        return InvoiceTicket::lineProductName(hideUnit, product.name, product.nameEn, m_settings.printLang, unitName,
                                              prefix);
    }

    void lines() {
        const std::vector<InvoiceDetails> details = m_invoice.invoiceDetails.value_or(std::vector<InvoiceDetails>());
        std::vector<std::size_t> order(details.size());
        // The paper keeps the stored order, so a position in this list equals the index of the
        // line. modifiersUnder asks for such a list and would also accept another order.
        std::iota(order.begin(), order.end(), std::size_t{0});
        for (std::size_t i = 0; i < details.size(); ++i) {
            const InvoiceDetails &main = details[i];
            // A line with a parent gets no turn of its own here; it is printed by the inner loop
            // of its main line.
            if (main.parentId)
                continue;
            mainRow(main);
            for (const std::size_t modifier : InvoiceTicket::modifiersUnder(details, order, i))
                modifierRow(details[modifier]);
            // The note follows the modifiers and stays above the hyphens, so it reads as part of
            // the same item.
            if (R::hasVisibleText(main.note))
                m_out.picture(R::arabicTextToImageRowFixedColumns({560}, {20}, {*main.note}));
            m_out.separator(Separator::hyphens);
        }
    }

    void mainRow(const InvoiceDetails &line) {
        const QString name = lineName(line);
        const QString quantity = number(line.quantity.value_or(0));
        if (!m_options.showPrices) {
            m_out.picture(R::arabicTextToImageRowFixedColumns({120, 440}, {26, 22}, {quantity, name}, true));
            return;
        }
        // This is the amount before the line's discount, which is not taken off here but shown in
        // a row of its own below.
        const double total = InvoiceTicket::lineTotal(line);
        m_out.picture(R::arabicTextToImageRowFixedColumns({150, 100, 80, 230}, {26, 26, 26, 22},
                                                          {amount(total), amount(line.price), quantity, name}, true));
        const double discount = line.discount.value_or(0);
        // For 10 percent off a line of 50, the label carries "10.00%" and the other column the
        // amount 5. A discount given as an amount shows that amount in both places.
        if (discount > 0) {
            const auto [text, isPercent] = discountText(line.discountType, line.discountPercent, discount);
            m_out.picture(R::arabicTextToImage2ColWithSvg(
                QStringLiteral("خصم الصنف : ") + text, amount(discount),
                {.fontSize1 = 22, .fontSize2 = 20, .showSvgNextToText1 = !isPercent, .showSvgNextToText2 = true}));
        }
    }

    // Follows mainRow in smaller type, with a bullet before the name and plain numbers in place of
    // currency amounts. Changes to the columns of one usually belong in the other.
    void modifierRow(const InvoiceDetails &line) {
        const QString name = lineName(line, QStringLiteral("  • "));
        const QString quantity = number(line.quantity.value_or(0));
        if (!m_options.showPrices) {
            m_out.picture(R::arabicTextToImageRowFixedColumns({120, 440}, {22, 18}, {quantity, name}, true));
            return;
        }
        const double total = InvoiceTicket::lineTotal(line);
        m_out.picture(
            R::arabicTextToImageRowFixedColumns({150, 100, 80, 230}, {22, 22, 22, 18},
                                                {number(total), number(line.price.value_or(0)), quantity, name}, true));
        const double discount = line.discount.value_or(0);
        if (discount > 0) {
            const auto [text, isPercent] = discountText(line.discountType, line.discountPercent, discount);
            // The amount comes first and the label second, the reverse of mainRow, so the two
            // picture flags are swapped as well.
            m_out.picture(
                R::arabicTextToImage2ColWithSvg(amount(discount), QStringLiteral("  • خصم الصنف : ") + text,
                                                {.showSvgNextToText1 = true, .showSvgNextToText2 = !isPercent}));
        }
    }

    // A missing value is printed as zero.
    void totalRow(const QString &label, std::optional<double> value) {
        m_out.picture(
            R::arabicTextToImage2ColWithSvg(label, amount(value.value_or(0)), {.fontSize1 = 26, .fontSize2 = 26}));
    }

    void totals() {
        // The rows below take their figures from here and not from the invoice's own fields, so
        // that the printed, rounded amounts add up.
        const InvoiceTicketTotals shown = InvoiceTicket::totals(m_invoice);
        totalRow(QStringLiteral("المجموع :"), shown.sum);
        // The stored PriceNoTax is the net before the discounts; on a tax invoice this row must add up with the VAT.
        totalRow(QStringLiteral("المجموع قبل الضريبة :"), shown.beforeTax);
        // The stored discount decides whether the row appears, while the amount printed is the
        // settled one.
        if (m_invoice.productsDiscount.value_or(0) > 0)
            totalRow(QStringLiteral("خصم الأصناف :"), shown.productsDiscount);
        const double invoiceDiscount = m_invoice.invoiceDiscount.value_or(0);
        if (invoiceDiscount > 0) {
            // The percentage goes into the label under the same conditions as in discountText; the
            // row's value is the amount either way.
            const QString d = m_invoice.invoiceDiscountType == 1 && m_invoice.invoiceDiscountPercent.value_or(0) > 0
                                  ? percent(*m_invoice.invoiceDiscountPercent)
                                  : amount(invoiceDiscount);
            totalRow(QStringLiteral("خصم الفاتورة (") + d + QStringLiteral(") :"), shown.invoiceDiscount);
        }
        // The fallback applies only when the tax or its name is missing, not when the name is
        // empty.
        const QString taxName =
            m_settings.tax && m_settings.tax->name ? *m_settings.tax->name : QStringLiteral("الضريبة");
        totalRow(taxName + QStringLiteral(" :"), shown.rows.tax);
        totalRow(QStringLiteral("الإجمالي :"), shown.rows.total);
        m_out.separator(Separator::hyphens);
        // Paid and remaining are printed as stored, side by side in one row; they take no part in
        // the settling of the totals.
        m_out.picture(R::arabicTextToImage2ColWithSvg(
            QStringLiteral("المدفوع : ") + amount(m_invoice.paidAmount),
            QStringLiteral("الباقي : ") + amount(m_invoice.remainAmount),
            {.fontSize1 = 26, .fontSize2 = 26, .showSvgNextToText1 = true, .showSvgNextToText2 = true}));
        m_out.separator(Separator::hyphens);
        m_out.feed(2);
        // toLatin1 can carry only Latin-1 characters, so the text made for the code must hold no
        // others.
        m_out.qrCode(AppHelpers::genrateQRcode(m_invoice).toLatin1());
        m_out.feed(3);
    }

    // The two references point into the caller's content, while the options and settings below are
    // copies.
    const InvoiceTicketContent &m_content;
    const Invoice &m_invoice;
    const InvoiceTicketOptions m_options;
    // Missing settings become a default Setting, so the code can read each field without asking
    // first whether settings exist.
    const Setting m_settings;
    // All sections append to this one encoder, and build takes the finished bytes out at the end.
    EscPosEncoder m_out;
};

} // namespace

// The builder lives only for this call, so its references into the content cannot outlast it.
QByteArray InvoiceTicket::build(const InvoiceTicketContent &content) {
    return InvoiceTicketBuilder(content).build();
}

std::vector<PaymentWay> InvoiceTicket::paymentWays(const Invoice &invoice) {
    return paymentWaysOf(invoice);
}

std::vector<PaymentWay> InvoiceTicket::paymentWays(const Refund &refund) {
    return paymentWaysOf(refund);
}

// Without ways the result is empty. One way gives its name alone, even when an amount function was
// passed, because the total already tells the amount. Several are joined with a plus sign, each
// with its amount if the function is set.
QString InvoiceTicket::paymentText(const std::vector<PaymentWay> &ways,
                                   const std::function<QString(std::int64_t)> &name,
                                   const std::function<QString(double)> &amount) {
    if (ways.size() == 1)
        return name(ways.front().method);
    QStringList parts;
    for (const PaymentWay &way : ways)
        parts << (amount ? name(way.method) + QLatin1Char(' ') + amount(way.amount) : name(way.method));
    return parts.join(QStringLiteral(" + "));
}

// The empty amount function makes this list names only, however many ways there are.
QString InvoiceTicket::shownPaymentNames(const Invoice &invoice) {
    return paymentText(paymentWays(invoice), shownWayName, {});
}

QString InvoiceTicket::shownPaymentNames(const Refund &refund) {
    return paymentText(paymentWays(refund), shownWayName, {});
}

// A missing quantity counts as 1 and a missing price as 0. A price of 12.5 without a quantity
// gives 12.5, while a stored quantity of 0 gives 0.
double InvoiceTicket::lineTotal(const InvoiceDetails &line) {
    return line.price.value_or(0) * line.quantity.value_or(1);
}

// Amounts appear only when there are several ways. Each is brought to its shown value, written
// with the configured number of digits and isolated, so that it keeps its order in right-to-left
// text.
QString InvoiceTicket::shownPaymentText(const Invoice &invoice) {
    return paymentText(paymentWays(invoice), shownWayName, [](double value) {
        return AppHelpers::isolateLeftToRight(
            AppHelpers::formatNumber(AppHelpers::shownAmount(value), AppHelpers::configuredAmountDigits()));
    });
}

// Works back from the stored total to the amount before discounts. With tax added, a total of
// 97.75 with tax 12.75 and discounts 15 gives 97.75 + 15 - 12.75 = 100. With tax included, a total
// of 100 and discounts 15 gives 115, as the tax is already inside.
InvoiceTicketTotals InvoiceTicket::totals(const Invoice &invoice) {
    // Differences of shown amounts, cleaned of binary noise.
    const auto settled = [](double value) { return std::isfinite(value) ? roundTo9(value) : value; };
    // A negative stored discount counts as none, so it cannot lower the amount before discounts.
    const double productsDiscount = std::max(invoice.productsDiscount.value_or(0), 0.0);
    const double invoiceDiscount = std::max(invoice.invoiceDiscount.value_or(0), 0.0);
    const double total = invoice.total.value_or(0);
    const double tax = invoice.taxAmount.value_or(0);
    const bool included = invoice.taxIncluded == 1;
    InvoiceTicketTotals shown;
    // With tax added, the amount before the discounts is net of the tax, as the cart showed it.
    shown.rows = AppHelpers::shownTotals({
        .beforeDiscounts = total + productsDiscount + invoiceDiscount - (included ? 0.0 : tax),
        .discounts = productsDiscount + invoiceDiscount,
        .tax = tax,
        .total = total,
        .taxIncluded = included,
    });
    // Taken from the shown total and shown tax, so the row plus the tax row gives the printed
    // total.
    shown.beforeTax = settled(shown.rows.total - shown.rows.tax);
    // The cart's subtotal: with tax added it is net, as the lines print their prices, never the net plus a tax.
    shown.sum = shown.rows.subtotal;
    // Rounding both discounts separately could miss the combined one. The invoice's is rounded and
    // the products' gets the rest: if the combined discount shows as 3.01 and the invoice's 2.004
    // as 2.00, the products' row reads 1.01.
    if (productsDiscount > 0 && invoiceDiscount > 0) {
        shown.invoiceDiscount = AppHelpers::shownAmount(invoiceDiscount);
        shown.productsDiscount = settled(shown.rows.discount - shown.invoiceDiscount);
    } else if (productsDiscount > 0) {
        shown.productsDiscount = shown.rows.discount;
    } else if (invoiceDiscount > 0) {
        shown.invoiceDiscount = shown.rows.discount;
    }
    return shown;
}

// Finds the modifiers of the main line at position, which must lie within order. The results are
// indexes into lines, listed in the sequence of order, and not positions in order.
std::vector<std::size_t> InvoiceTicket::modifiersUnder(const std::vector<InvoiceDetails> &lines,
                                                       const std::vector<std::size_t> &order, std::size_t position) {
    const std::optional<std::int64_t> &mainId = lines[order[position]].id;
    std::vector<std::size_t> modifiers;
    bool followsMain = false;
    // Goes through the whole order, because a modifier linked by id may stand anywhere, even
    // before its main line.
    for (std::size_t k = 0; k < order.size(); ++k) {
        const InvoiceDetails &line = lines[order[k]];
        if (!line.parentId) {
            // Each main line sets this anew, so a parent of -1 refers to the nearest main line
            // above. With A, a modifier of -1, B, and another of -1, asking for B gives only the
            // last.
            followsMain = k == position;
            continue;
        }
        const std::int64_t parent = *line.parentId;
        // A main line without an id can gather modifiers only through -1.
        if ((mainId && parent == *mainId) || (parent == -1 && followsMain))
            modifiers.push_back(order[k]);
    }
    return modifiers;
}

// Language 2 prints the English name, 3 both names with a dash between, and anything else, a
// missing setting included, the first name. No name stands in for a missing one, so 3 without an
// English name ends in the dash.
QString InvoiceTicket::lineProductName(bool hideUnit, const std::optional<QString> &name,
                                       const std::optional<QString> &nameEn, std::optional<std::int64_t> printLang,
                                       const std::optional<QString> &unitName, const QString &prefix) {
    QString text;
    if (printLang == 2)
        text = nameEn.value_or(QString());
    else if (printLang == 3)
        text = name.value_or(QString()) + QStringLiteral(" - ") + nameEn.value_or(QString());
    else
        text = name.value_or(QString());
    // A blank unit adds no empty brackets. Tea with the unit cup becomes "Tea (cup)".
    if (!hideUnit && unitName && !unitName->trimmed().isEmpty())
        text += QStringLiteral(" (") + *unitName + QLatin1Char(')');
    return prefix + text;
}

} // namespace tallyra
