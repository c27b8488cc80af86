/*
 * Shrinks full sales and refunds to the few fields a report needs. ReportDocuments::of walks both
 * lists twice: first to make one slim document per record, then to gather the products and units
 * their lines carry into one shared catalogue. Report lines keep only ids, so a reader looks the
 * records up in that catalogue, where an id may have no entry.
 */
#include "models/data/report_document.h"

namespace tallyra {

namespace {

template <class Line>
std::vector<ReportLine> reportLines(const std::optional<std::vector<Line>> &lines) {
    std::vector<ReportLine> result;
    // A document whose lines were not loaded and one with no lines both end up with an empty list.
    if (!lines)
        return result;
    result.reserve(lines->size());
    for (const Line &line : *lines)
        result.push_back({line.productId, line.unitId, line.price, line.quantity, line.discount});
    return result;
}

template <class Document>
ReportDocument reportDocument(const Document &document) {
    // Takes only the fields that sales and refunds name alike; number, time, discount and lines
    // are left for the two `of` overloads to fill.
    ReportDocument made;
    made.id = document.id;
    made.paymentMethodId = document.paymentMethodId;
    made.priceGroupId = document.priceGroupId;
    made.typeOfServiceId = document.typeOfServiceId;
    made.isSynced = document.isSynced;
    made.total = document.total;
    made.cashAmount = document.cashAmount;
    made.spanAmount = document.spanAmount;
    made.remainAmount = document.remainAmount;
    return made;
}

template <class Record>
const Record *found(const std::unordered_map<std::int64_t, Record> &records, std::optional<std::int64_t> id) {
    // Null means either no id or an id without a record, so callers must test the result. The
    // pointer leads into the map and is good only while the catalogue lives.
    if (!id)
        return nullptr;
    const auto at = records.find(*id);
    return at == records.end() ? nullptr : &at->second;
}

template <class Document, class Lines>
void addCarried(LineCatalogue &catalogue, const std::vector<Document> &documents, Lines Document::*linesOf) {
    // `linesOf` picks the member that holds the lines, so one loop serves both document kinds.
    for (const Document &document : documents) {
        if (!(document.*linesOf))
            continue;
        for (const auto &line : *(document.*linesOf)) {
            // A line that has the id but no record is skipped and leaves an earlier line's record
            // in place.
            if (line.productId && line.product)
                catalogue.products.insert_or_assign(*line.productId, *line.product);
            if (line.unitId && line.unit)
                catalogue.units.insert_or_assign(*line.unitId, *line.unit);
        }
    }
}

} // namespace

ReportDocument ReportDocument::of(const Invoice &invoice) {
    ReportDocument made = reportDocument(invoice);
    made.number = invoice.invoiceId;
    made.dateTime = invoice.invoiceDateTime;
    made.discount = invoice.invoiceDiscount;
    made.lines = reportLines(invoice.invoiceDetails);
    return made;
}

ReportDocument ReportDocument::of(const Refund &refund) {
    ReportDocument made = reportDocument(refund);
    made.number = refund.refundId;
    made.dateTime = refund.refundDateTime;
    made.discount = refund.refundDiscount;
    made.lines = reportLines(refund.refundDetails);
    return made;
}

const Product *LineCatalogue::product(std::optional<std::int64_t> id) const {
    return found(products, id);
}

const Unit *LineCatalogue::unit(std::optional<std::int64_t> id) const {
    return found(units, id);
}

ReportDocuments ReportDocuments::of(const std::vector<Invoice> &invoices, const std::vector<Refund> &refunds) {
    ReportDocuments made;
    made.invoices.reserve(invoices.size());
    for (const Invoice &invoice : invoices)
        made.invoices.push_back(ReportDocument::of(invoice));
    made.refunds.reserve(refunds.size());
    for (const Refund &refund : refunds)
        made.refunds.push_back(ReportDocument::of(refund));
    // Sales go in before refunds because the last record wins: if a sale line and a refund line
    // both carry product 7, the refund's copy stays.
    auto catalogue = std::make_shared<LineCatalogue>();
    addCarried(*catalogue, invoices, &Invoice::invoiceDetails);
    addCarried(*catalogue, refunds, &Refund::refundDetails);
    // From here on the catalogue is reachable only as const, and copies of `made` share it instead
    // of duplicating it.
    made.catalogue = std::move(catalogue);
    return made;
}

} // namespace tallyra
