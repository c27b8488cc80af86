/*
 * Reads a sale line's own two keys, the row id and the invoice's row id, and leaves the remaining
 * fields and both output forms to shared document-line helpers.
 */
#include "models/data/invoice_details.h"

#include "models/data/document_forms.h"
#include "models/json_readers.h"

namespace tallyra {

InvoiceDetails InvoiceDetails::fromJson(const Json &map) {
    const JsonFields in(map, "InvoiceDetails");
    InvoiceDetails line;
    line.id = in.strictInt("_id");
    line.invoiceId = in.strictInt("invoiceId");
    readDocumentLine(in, line);
    return line;
}

Json InvoiceDetails::toJson() const {
    return documentLineJson(*this);
}

Json InvoiceDetails::toJsonApi() const {
    return documentLineUploadItem(*this);
}

} // namespace tallyra
