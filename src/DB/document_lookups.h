#pragma once

#include "core/utils/json.h"
#include "core/utils/parallel_for.h"
#include "models/data/currency.h"
#include "models/data/customer.h"
#include "models/data/payment_method.h"
#include "models/data/product.h"
#include "models/data/tax.h"
#include "models/data/unit.h"
#include "models/data/user_data.h"
#include "models/data/visa_type.h"
#include "models/json_readers.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tallyra {

class DocumentRows;

// What many stored documents look up, read and made into records once for a whole read: the lines' products
// (with their category, its parent and their printers) and units, and the headers' currency, user, customer,
// tax, payment method and card type. Each record is the one DocumentRows::hydratedLine and addHeaderLookups give.
// Once `load` has run the lookups only read, so several threads may use them at once.
class DocumentLookups {
public:
    // Reads everything the header rows and the line rows name.
    void load(DocumentRows &rows, const std::vector<Json> &headers, const std::vector<Json> &lines);

    std::optional<Product> product(const Json &id) const { return find(m_products, id); }
    std::optional<Unit> unit(const Json &id) const { return find(m_units, id); }

    // The six header lookups of an invoice or a refund row.
    template <class Document>
    void setHeaderLookups(Document &document, const Json &row) const {
        document.currency = find(m_currencies, row.value("currencyId", Json()));
        document.user = find(m_users, row.value("userId", Json()));
        document.customer = find(m_customers, row.value("customerId", Json()));
        document.tax = find(m_taxes, row.value("taxId", Json()));
        document.paymentMethod = find(m_paymentMethods, row.value("paymentMethodId", Json()));
        document.visaType = find(m_visaTypes, row.value("visa_id", Json()));
    }

private:
    template <class Record>
    using Records = std::unordered_map<std::int64_t, std::optional<Record>>;

    template <class Record>
    static std::optional<Record> find(const Records<Record> &records, const Json &id) {
        const std::optional<std::int64_t> key = jsonInteger(id);
        if (!key)
            return std::nullopt;
        const auto found = records.find(*key);
        return found == records.end() ? std::nullopt : found->second;
    }
    template <class Record>
    static void read(DocumentRows &rows, Records<Record> &records, std::string_view table, const Json &id);

    Records<Product> m_products;
    Records<Unit> m_units;
    Records<Currency> m_currencies;
    Records<UserData> m_users;
    Records<Customer> m_customers;
    Records<Tax> m_taxes;
    Records<PaymentMethod> m_paymentMethods;
    Records<VisaType> m_visaTypes;
};

// Many documents at once, in the order of `headers`: each header row with its own line rows (`lines` hold each
// owner's lines together, in line order, the owner named by `ownerColumn`) and its lookups, made into records on
// several threads. The records are those of one header's own hydration.
template <class Document, class Line>
std::vector<Document> documentsInBulk(const std::vector<Json> &headers, const std::vector<Json> &lines,
                                      std::string_view ownerColumn, const DocumentLookups &lookups,
                                      std::optional<std::vector<Line>> Document::*linesOf) {
    std::unordered_map<std::int64_t, std::pair<std::size_t, std::size_t>> linesOfOwner;
    for (std::size_t l = 0; l < lines.size();) {
        const std::optional<std::int64_t> owner = jsonInteger(lines[l].value(ownerColumn, Json()));
        std::size_t end = l + 1;
        while (end < lines.size() && jsonInteger(lines[end].value(ownerColumn, Json())) == owner)
            ++end;
        if (owner)
            linesOfOwner.emplace(*owner, std::pair(l, end));
        l = end;
    }
    std::vector<Document> documents(headers.size());
    parallelFor(headers.size(), [&](std::size_t i) {
        Document document = Document::fromJson(headers[i]);
        lookups.setHeaderLookups(document, headers[i]);
        std::vector<Line> own;
        const std::optional<std::int64_t> id = jsonInteger(headers[i].value("_id", Json()));
        const auto range = id ? linesOfOwner.find(*id) : linesOfOwner.end();
        if (range != linesOfOwner.end()) {
            own.reserve(range->second.second - range->second.first);
            for (std::size_t l = range->second.first; l < range->second.second; ++l) {
                Line line = Line::fromJson(lines[l]);
                line.product = lookups.product(lines[l].value("productId", Json()));
                line.unit = lookups.unit(lines[l].value("unitId", Json()));
                own.push_back(std::move(line));
            }
        }
        document.*linesOf = std::move(own);
        documents[i] = std::move(document);
    });
    return documents;
}

} // namespace tallyra
