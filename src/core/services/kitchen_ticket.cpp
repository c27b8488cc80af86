/*
 * Splits an invoice into kitchen tickets by main category and draws each one as an ESC/POS stream,
 * with its text rendered to pictures. plan groups the lines and hands on positions in the lines
 * vector, not copies, so build needs that same vector with its order unchanged. Both take a line
 * without parentId as a main line and one with it as a modifier, where -1 ties it to the main line
 * before it. Nothing is kept between calls.
 */
#include "core/services/kitchen_ticket.h"

#include "core/services/app_helpers.h"
#include "core/services/invoice_ticket.h"
#include "core/services/ticket_renderer.h"
#include "core/utils/esc_pos_encoder.h"

#include <algorithm>

namespace tallyra {

namespace {

using R = TicketRenderer;
using Separator = EscPosEncoder::Separator;

// A line without a quantity prints 0.
QString quantityText(const InvoiceDetails &line) {
    return R::ltr(AppHelpers::formatNumber(line.quantity.value_or(0)));
}

// A line without a product is named from a default Product, so its row still prints and the
// quantity column stays in place. The prefix lets build mark modifiers with a bullet.
QString lineName(const InvoiceDetails &line, const Setting &settings, const QString &prefix = {}) {
    const Product product = line.product.value_or(Product());
    const std::optional<QString> unitName = line.unit ? line.unit->name : std::nullopt;
    return InvoiceTicket::lineProductName(settings.hideUnitInInvoice == 1, product.name, product.nameEn,
                                          settings.printLang, unitName, prefix);
}

// The two styles share no rows: the table style returns early, so the daily number and the invoice
// type below it print on standard tickets only.
void appendHeader(EscPosEncoder &out, const KitchenTicketHeader &header) {
    if (header.tableStyle) {
        out.picture(R::arabicTextToImageRow({23, 24}, {QStringLiteral("رقم الفاتورة : ") + R::ltr(header.invoiceNumber),
                                                       QStringLiteral("المستخدم : ") + header.creator}));
        out.picture(R::arabicTextToImageRow({20, 20}, {QStringLiteral("العميل : ") + header.customer,
                                                       QStringLiteral("تاريخ : ") + R::ltr(header.date)}));
        // For table orders the note is the table's label.
        if (R::hasVisibleText(header.note))
            out.picture(R::arabicTextToImageRowFixedColumns({560}, {36}, {*header.note}));
        return;
    }
    out.picture(R::arabicTextToImageRow({23, 28}, {QStringLiteral("رقم الفاتورة : ") + R::ltr(header.invoiceNumber),
                                                   QStringLiteral("رقم الطلب : ") + R::ltr(header.dailyNumber)}));
    out.picture(R::arabicTextToImageRow(
        {20, 20}, {QStringLiteral("المستخدم : ") + header.creator, QStringLiteral("تاريخ : ") + R::ltr(header.date)}));
    out.picture(R::arabicTextToImage2Col(QStringLiteral("العميل :"), header.customer, 20, 20));
    if (!header.invoiceType.isEmpty())
        out.picture(
            R::arabicTextToImageRowFixedColumns({560}, {26}, {QStringLiteral("نوع الفاتورة : ") + header.invoiceType}));
    if (header.note && !header.note->isEmpty())
        out.picture(R::arabicTextToImageRowFixedColumns({560}, {26}, {*header.note}));
}

} // namespace

// The result points into the product's own category data, so it is valid only while that product
// lives and stays unchanged. Callers may read its id without a check, since a parent without one
// gives null.
const Category *KitchenTicket::mainCategoryOf(const std::optional<Product> &product) {
    if (!product || !product->category || !product->category->parent)
        return nullptr;
    const Category *parent = product->category->parent.get();
    return parent->id ? parent : nullptr;
}

std::vector<KitchenTicketPlan> KitchenTicket::plan(const std::vector<InvoiceDetails> &lines) {
    const std::size_t count = lines.size();
    std::vector<const Category *> mainOf(count, nullptr);
    std::vector<std::optional<std::size_t>> nearestMain(count);
    std::optional<std::size_t> lastMain;
    for (std::size_t i = 0; i < count; ++i) {
        if (lines[i].parentId) {
            nearestMain[i] = lastMain;
        } else {
            mainOf[i] = mainCategoryOf(lines[i].product);
            // Set even when this line has no main category, so that a -1 modifier after it stays
            // off every ticket instead of joining an earlier product's.
            lastMain = i;
        }
    }
    // False for a modifier's own position too, as mainOf is filled for main lines only; the loops
    // below can therefore pass any index.
    const auto belongs = [&](std::optional<std::size_t> main, std::int64_t category) {
        return main && mainOf[*main] && *mainOf[*main]->id == category;
    };

    std::vector<KitchenTicketPlan> tickets;
    std::vector<std::int64_t> started;
    for (std::size_t i = 0; i < count; ++i) {
        // The first main line of a category has already gathered all of that category's lines, so
        // a later one must not open a second ticket.
        if (!mainOf[i] || std::find(started.begin(), started.end(), *mainOf[i]->id) != started.end())
            continue;
        const std::int64_t category = *mainOf[i]->id;
        started.push_back(category);
        // Ids of this category's main lines, collected before the selection because a modifier may
        // stand ahead of the line it names.
        std::vector<std::int64_t> mainIds;
        for (std::size_t j = 0; j < count; ++j)
            if (belongs(j, category) && lines[j].id)
                mainIds.push_back(*lines[j].id);
        // The category is copied, since mainOf points into the invoice lines and the ticket may
        // outlive them.
        KitchenTicketPlan ticket{*mainOf[i], {}};
        for (std::size_t j = 0; j < count; ++j) {
            const std::optional<std::int64_t> &parent = lines[j].parentId;
            const bool selected = !parent         ? belongs(j, category)
                                  : *parent == -1 ? belongs(nearestMain[j], category)
                                                  : std::find(mainIds.begin(), mainIds.end(), *parent) != mainIds.end();
            if (selected)
                ticket.lines.push_back(j);
        }
        tickets.push_back(std::move(ticket));
    }
    return tickets;
}

QByteArray KitchenTicket::build(const KitchenTicketHeader &header, const std::vector<InvoiceDetails> &lines,
                                const KitchenTicketPlan &ticket, const std::optional<Setting> &settings) {
    const Setting setting = settings.value_or(Setting());
    EscPosEncoder out;
    out.codeTable();
    appendHeader(out, header);
    out.separator(Separator::underscores);
    out.picture(R::arabicTextToImage(ticket.mainCategory.name.value_or(QString()), 25));
    out.separator(Separator::underscores);
    if (header.tableStyle) {
        // The columns of 100 and 460 add up to the 560 of the full-width rows, and the product
        // rows below repeat them to stay under these headings.
        out.picture(R::arabicTextToImageRowFixedColumns({100, 460}, {26, 26},
                                                        {QStringLiteral("الكمية"), QStringLiteral("الصنف")}));
        out.separator(Separator::underscores);
    }
    const std::vector<std::size_t> &selected = ticket.lines;
    for (std::size_t k = 0; k < selected.size(); ++k) {
        const InvoiceDetails &main = lines[selected[k]];
        // Modifiers are printed by the inner loop under their main line; without this skip they
        // would print again as products.
        if (main.parentId)
            continue;
        out.picture(
            R::arabicTextToImageRowFixedColumns({100, 460}, {30, 30}, {quantityText(main), lineName(main, setting)}));
        // k is a position in selected, while the indices returned are positions in lines; the two
        // must not be mixed up.
        for (const std::size_t index : InvoiceTicket::modifiersUnder(lines, selected, k)) {
            const InvoiceDetails &modifier = lines[index];
            out.picture(R::arabicTextToImageRowFixedColumns(
                {100, 460}, {28, 28}, {quantityText(modifier), lineName(modifier, setting, QStringLiteral("  • "))}));
        }
        if (R::hasVisibleText(main.note))
            out.picture(R::arabicTextToImageRowFixedColumns({560}, {25}, {*main.note}));
        out.separator(Separator::hyphens);
        out.feed(1);
    }
    return out.take();
}

} // namespace tallyra
