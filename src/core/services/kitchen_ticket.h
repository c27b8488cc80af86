#pragma once

#include "models/data/category.h"
#include "models/data/invoice_details.h"
#include "models/data/product.h"
#include "models/data/setting.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

namespace tallyra {

// One kitchen ticket of an invoice: its main category and the invoice lines it may print, in invoice order.
struct KitchenTicketPlan {
    Category mainCategory;
    std::vector<std::size_t> lines; // indices into the invoice's lines
};

// The header texts of a kitchen ticket, already looked up.
struct KitchenTicketHeader {
    bool tableStyle = false; // table orders: number and user, customer and 12-hour date, the table label
    QString invoiceNumber;
    QString dailyNumber; // standard header only
    QString creator;
    QString customer;
    QString date;        // standard: the invoice date as stored; table style: "dd/MM/yyyy hh:mm:ss AM"
    QString invoiceType; // standard header only: "name - English name"; empty without a type
    std::optional<QString> note;
};

// The tickets that tell the kitchen what to prepare: one per main category of the sold products (the parent
// of the product's category), so that each goes to that main category's printer.
class KitchenTicket {
public:
    // The parent of the product's category when it is a stored category (it has an id); none for a product
    // without a category or one that sits directly in a main category.
    static const Category *mainCategoryOf(const std::optional<Product> &product);

    // One ticket per main category, in the order the main categories first appear among the main lines. A
    // ticket takes its main lines, the modifier lines that name one of them, and the modifier lines marked -1
    // whose nearest main line before them is one of them. Lines without a main category are on no ticket.
    static std::vector<KitchenTicketPlan> plan(const std::vector<InvoiceDetails> &lines);

    // The ticket as an ESC/POS stream without the final cut. A modifier prints under the main line it names,
    // wherever it stands; one marked -1 under the main line right before it. Throws when a picture cannot be
    // made.
    static QByteArray build(const KitchenTicketHeader &header, const std::vector<InvoiceDetails> &lines,
                            const KitchenTicketPlan &ticket, const std::optional<Setting> &settings);
};

} // namespace tallyra
