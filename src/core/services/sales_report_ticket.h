#pragma once

#include "models/data/invoice_type.h"
#include "models/data/price_group.h"
#include "models/data/report_document.h"
#include "models/data/setting.h"
#include "models/data/user_data.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tallyra {

// What a sales report is made of: the range the documents were chosen by, the confirmed invoices and refunds of
// that range with their lines, the register's price lists (to name groups), whether sales by main category are
// wanted, and the products and units the lines name.
struct SalesReportInput {
    QDateTime start;
    QDateTime end;
    std::vector<ReportDocument> invoices;
    std::vector<ReportDocument> refunds;
    std::vector<PriceGroup> priceGroups;
    bool includeByCategory = false;
    std::shared_ptr<const LineCatalogue> catalogue = std::make_shared<const LineCatalogue>();
};

// Cancelled (status 2) and waiting (status 0) call invoices of the range, counted in the database.
struct CallInvoiceCounts {
    std::int64_t canceled = 0;
    std::int64_t pending = 0;
};

// Everything the report ticket shows, already looked up.
struct SalesReportTicketContent {
    SalesReportInput input;
    QString companyName;
    std::optional<Setting> settings;
    std::optional<UserData> user;
    std::optional<QImage> logo;
    CallInvoiceCounts callInvoices; // printed only with the price-list form of the sales
    // The service types named on the ticket, by id; none for a type that could not be found.
    std::map<std::int64_t, std::optional<InvoiceType>> invoiceTypes;
};

// One printed piece of the report before it becomes pictures and printer commands.
struct ReportTicketLine {
    enum class Kind {
        logo,    // `picture`
        title,   // texts {text}, sizes {size}
        pair,    // texts {label, value}: the value flush left, the label flush right
        columns, // texts from the left in `widths`, `alignRight` for the wrapped lines
        rule,    // texts {the printer-text line}
        feed,    // `lines` blank lines
        cut,     // the paper cut between the two papers
    };
    Kind kind = Kind::title;
    std::vector<QString> texts;
    std::vector<int> sizes;
    std::vector<double> widths;
    bool alignRight = false;
    int lines = 0;
    QImage picture;
};

// The sales report ticket on two papers: the header, the sales (by price list when any invoice has one, else by
// payment method), the refunds and the final totals; then the net sold products and, when asked for, the sales
// by main category. The figures come from the documents given; only the call-invoice counts are read.
class SalesReportTicket {
public:
    static inline const QString ruleUnderscores = QString(47, QLatin1Char('_'));
    static inline const QString ruleHyphens = QString(47, QLatin1Char('-'));
    static inline const QString ruleGap = QStringLiteral("------------                      ------------");

    // The sales print by price list (and with the call-invoice counts) when any invoice has one.
    static bool salesByPriceGroup(const SalesReportInput &input);
    // The date is present, readable and between start - 1 s and end + 1 s, both excluded.
    static bool isInvoiceInSelectedRange(const ReportDocument &invoice, const QDateTime &start, const QDateTime &end);
    // Uploaded invoices (isSynced 1) dated in the range.
    static std::int64_t syncedInvoiceCount(const SalesReportInput &input);
    // The service types whose names the ticket prints, in first-appearance order.
    static std::vector<std::int64_t> serviceTypeIds(const SalesReportInput &input);

    // The ticket, piece by piece. Pure: the same content gives the same lines.
    static std::vector<ReportTicketLine> lines(const SalesReportTicketContent &content);
    // Code table and centred normal text first, then the pieces. Throws when a picture cannot be made, except
    // for a logo that cannot be encoded, which is left out with a console line.
    static QByteArray encode(const std::vector<ReportTicketLine> &lines);
    // encode(lines(content)): the stream without the final cut.
    static QByteArray build(const SalesReportTicketContent &content);
};

} // namespace tallyra
