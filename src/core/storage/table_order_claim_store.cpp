/*
 * Keeps the table order claims as one JSON list under a single preferences key. Each change reads
 * the whole list, alters it in memory and writes it all back, so nothing is cached between calls
 * and the stored order is the order in which claims were first kept. The closed and dropped flags
 * only ever go from false to true here; a claim loses them only by being removed. Without a
 * preferences store, reads find nothing and writes do nothing.
 */
#include "core/storage/table_order_claim_store.h"

#include "core/utils/json.h"

#include <algorithm>

namespace tallyra {

TableOrderClaimStore::TableOrderClaimStore(std::shared_ptr<KeyValueStore> preferences)
    : m_preferences(std::move(preferences)) {}

std::vector<TableOrderClaim> TableOrderClaimStore::all() const {
    std::vector<TableOrderClaim> claims;
    const Json *stored = m_preferences ? m_preferences->find(key) : nullptr;
    if (!stored || !stored->is_array())
        return claims;
    for (const Json &entry : *stored) {
        // The close id and the session id are the two fields a claim cannot do without, so an
        // entry lacking either is skipped. The other fields fall back to defaults when absent or
        // of another type.
        if (!entry.is_object() || !entry.contains("close_uuid") || !entry["close_uuid"].is_string() ||
            !entry.contains("session_id") || !entry["session_id"].is_number_integer())
            continue;
        const auto text = [&entry](const char *name) {
            return entry.contains(name) && entry[name].is_string() ? toQString(entry[name].get<std::string>())
                                                                   : QString();
        };
        TableOrderClaim claim;
        claim.closeUuid = text("close_uuid");
        claim.sessionId = entry["session_id"].get<std::int64_t>();
        if (entry.contains("table_id") && entry["table_id"].is_number_integer())
            claim.tableId = entry["table_id"].get<std::int64_t>();
        claim.invoiceRef = text("invoice_ref");
        claim.saleAt = text("sale_at");
        claim.amount = entry.contains("amount") && entry["amount"].is_number() ? entry["amount"].get<double>() : 0;
        claim.tableLabel = text("table_label");
        // The presence of the key matters as well as its value: no key means the claim never
        // recorded a price list, while a null means it was recorded that there was none.
        if (entry.contains("price_group_id")) {
            claim.priceGroupKept = true;
            if (entry["price_group_id"].is_number_integer())
                claim.priceGroupId = entry["price_group_id"].get<std::int64_t>();
        }
        const auto flag = [&entry](const char *name) {
            return entry.contains(name) && entry[name].is_boolean() && entry[name].get<bool>();
        };
        claim.closed = flag("closed");
        claim.dropped = flag("dropped");
        claims.push_back(std::move(claim));
    }
    return claims;
}

std::optional<TableOrderClaim> TableOrderClaimStore::find(const QString &closeUuid) const {
    // The list is a temporary of this call, so the match can be moved out of it instead of copied.
    for (TableOrderClaim &claim : all())
        if (claim.closeUuid == closeUuid)
            return std::move(claim);
    return std::nullopt;
}

void TableOrderClaimStore::keep(const TableOrderClaim &claim) {
    std::vector<TableOrderClaim> claims = all();
    const auto found = std::find_if(claims.begin(), claims.end(), [&claim](const TableOrderClaim &kept) {
        return kept.closeUuid == claim.closeUuid;
    });
    if (found == claims.end()) {
        claims.push_back(claim);
    } else {
        // Read before the assignment below overwrites them. If the kept claim is closed and the
        // new one is not, the result is still closed, so a retry that starts from a fresh claim
        // cannot undo the server's close.
        const bool closed = found->closed;
        const bool dropped = found->dropped;
        *found = claim;
        found->closed = found->closed || closed;
        found->dropped = found->dropped || dropped;
    }
    write(claims);
}

void TableOrderClaimStore::markClosed(const QString &closeUuid) {
    std::vector<TableOrderClaim> claims = all();
    const auto found = std::find_if(claims.begin(), claims.end(),
                                    [&closeUuid](const TableOrderClaim &kept) { return kept.closeUuid == closeUuid; });
    // An unknown id or a claim already closed leaves the preferences untouched, so repeating the
    // call costs no write.
    if (found == claims.end() || found->closed)
        return;
    found->closed = true;
    write(claims);
}

void TableOrderClaimStore::markDropped(const QString &closeUuid) {
    std::vector<TableOrderClaim> claims = all();
    const auto found = std::find_if(claims.begin(), claims.end(),
                                    [&closeUuid](const TableOrderClaim &kept) { return kept.closeUuid == closeUuid; });
    if (found == claims.end() || found->dropped)
        return;
    found->dropped = true;
    write(claims);
}

void TableOrderClaimStore::remove(const QString &closeUuid) {
    std::vector<TableOrderClaim> claims = all();
    // Comparing sizes tells whether anything was erased, which spares a write when the id is
    // unknown.
    const auto before = claims.size();
    std::erase_if(claims, [&closeUuid](const TableOrderClaim &kept) { return kept.closeUuid == closeUuid; });
    if (claims.size() != before)
        write(claims);
}

// Replaces the whole stored list, so callers must pass every claim that is to survive and not just
// the changed one.
void TableOrderClaimStore::write(const std::vector<TableOrderClaim> &claims) {
    if (!m_preferences)
        return;
    // An empty list removes the key altogether, which reads back the same as an empty list.
    if (claims.empty()) {
        m_preferences->remove(key);
        return;
    }
    Json list = Json::array();
    for (const TableOrderClaim &claim : claims) {
        Json entry = Json::object();
        entry["close_uuid"] = toStdString(claim.closeUuid);
        entry["session_id"] = claim.sessionId;
        // A missing table id is stored as null, which the integer check in the reader turns back
        // into none.
        entry["table_id"] = claim.tableId ? Json(*claim.tableId) : Json();
        entry["invoice_ref"] = toStdString(claim.invoiceRef);
        entry["sale_at"] = toStdString(claim.saleAt);
        entry["amount"] = claim.amount;
        entry["table_label"] = toStdString(claim.tableLabel);
        // Written only when the price list was recorded, so that an older claim does not come back
        // from a rewrite looking as if it had been closed without one.
        if (claim.priceGroupKept)
            entry["price_group_id"] = claim.priceGroupId ? Json(*claim.priceGroupId) : Json();
        entry["closed"] = claim.closed;
        // Left out when false, since the reader takes a missing flag as false.
        if (claim.dropped)
            entry["dropped"] = true;
        list.push_back(std::move(entry));
    }
    m_preferences->set(key, std::move(list));
}

} // namespace tallyra
