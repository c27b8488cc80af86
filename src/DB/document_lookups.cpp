/*
 * Fills the maps that turn stored ids into records, querying each distinct id of a table once
 * however many rows name it. `load` walks the line rows and then the header rows, and `read` does
 * one lookup through DocumentRows. With 200 lines naming 3 products, the products table is queried
 * 3 times.
 */
#include "DB/document_lookups.h"

#include "DB/document_rows.h"
#include "models/json_readers.h"

namespace tallyra {

template <class Record>
void DocumentLookups::read(DocumentRows &rows, Records<Record> &records, std::string_view table, const Json &id) {
    const std::optional<std::int64_t> key = jsonInteger(id);
    if (!key || records.contains(*key))
        return;
    std::optional<Json> row = rows.rowById(table, id);
    if (!row) {
        // The empty entry records that the row is missing, so later rows naming the same id do not
        // query again.
        records.emplace(*key, std::nullopt);
        return;
    }
    // The category chain has to be in the row before fromJson turns it into a record.
    if constexpr (std::is_same_v<Record, Product>)
        rows.addCategoryChain(*row, true);
    records.emplace(*key, Record::fromJson(*row));
}

void DocumentLookups::load(DocumentRows &rows, const std::vector<Json> &headers, const std::vector<Json> &lines) {
    for (const Json &line : lines) {
        read(rows, m_products, "products", line.value("productId", Json()));
        read(rows, m_units, "units", line.value("unitId", Json()));
    }
    for (const Json &header : headers) {
        read(rows, m_currencies, "currencies", header.value("currencyId", Json()));
        read(rows, m_users, "users", header.value("userId", Json()));
        read(rows, m_customers, "customers", header.value("customerId", Json()));
        read(rows, m_taxes, "taxes", header.value("taxId", Json()));
        read(rows, m_paymentMethods, "paymentMethods", header.value("paymentMethodId", Json()));
        read(rows, m_visaTypes, "visaType", header.value("visa_id", Json()));
    }
}

} // namespace tallyra
