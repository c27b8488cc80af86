/*
 * Keeps card charges as a JSON list under one preferences key, and a single taken-off charge under
 * another. A change to the list reads all of it through `all`, alters one entry in memory and
 * hands the result to `write`, so no copy is held between calls. Entries that `all` cannot read
 * are skipped, and the next `write` therefore drops them from the file. Without preferences, reads
 * find nothing and writes do nothing.
 */
#include "core/storage/card_approval_store.h"

#include "core/utils/json.h"

#include <algorithm>
#include <cmath>

namespace tallyra {

CardApprovalStore::CardApprovalStore(std::shared_ptr<KeyValueStore> preferences)
    : m_preferences(std::move(preferences)) {}

std::vector<CardApproval> CardApprovalStore::all() const {
    std::vector<CardApproval> approvals;
    const Json *stored = m_preferences ? m_preferences->find(key) : nullptr;
    if (!stored || !stored->is_array())
        return approvals;
    for (const Json &entry : *stored) {
        // Reference and amount identify a charge, so an entry lacking either is passed over while
        // its neighbours still load. `contains` must come before `[]`, since a const lookup needs
        // the name to exist.
        if (!entry.is_object() || !entry.contains("reference") || !entry["reference"].is_string() ||
            !entry.contains("amount") || !entry["amount"].is_number())
            continue;
        CardApproval approval;
        approval.reference = toQString(entry["reference"].get<std::string>());
        approval.amount = entry["amount"].get<double>();
        // A missing or non-text field becomes an empty string, so one absent detail does not cost
        // the whole charge.
        const auto text = [&entry](const char *name) {
            return entry.contains(name) && entry[name].is_string() ? toQString(entry[name].get<std::string>())
                                                                   : QString();
        };
        approval.approvedAt = text("approvedAt");
        approval.saleNumber = text("saleNumber");
        approval.saleAt = text("saleAt");
        approval.pending = entry.contains("pending") && entry["pending"].is_boolean() && entry["pending"].get<bool>();
        // An empty text parses to an invalid time, which `write` leaves out again: a record
        // without a limit stays without one.
        approval.answerableUntil = QDateTime::fromString(text("answerableUntil"), Qt::ISODateWithMs);
        approvals.push_back(std::move(approval));
    }
    return approvals;
}

namespace {

// Amounts are compared as whole hundredths because doubles are inexact: 0.1 + 0.2 and 0.3 both
// round to 30 and match, while 0.30 and 0.31 give 30 and 31 and do not.
bool sameCharge(const CardApproval &approval, const QString &reference, double amount) {
    return approval.reference == reference && std::llround(approval.amount * 100.0) == std::llround(amount * 100.0);
}

} // namespace

std::optional<CardApproval> CardApprovalStore::find(const QString &reference, double amount) const {
    // The loop keeps the temporary list alive until it ends, so the match can be moved out instead
    // of copied. With duplicates the oldest wins.
    for (CardApproval &approval : all())
        if (sameCharge(approval, reference, amount))
            return std::move(approval);
    return std::nullopt;
}

std::optional<CardApproval> CardApprovalStore::ofReference(const QString &reference) const {
    for (CardApproval &approval : all())
        if (approval.reference == reference)
            return std::move(approval);
    return std::nullopt;
}

void CardApprovalStore::record(const CardApproval &approval) {
    std::vector<CardApproval> approvals = all();
    // No look for an equal entry: a second charge of the same reference and amount gets a record
    // of its own.
    approvals.push_back(approval);
    write(approvals);
}

void CardApprovalStore::confirm(const QString &reference, double amount, const QString &approvedAt) {
    std::vector<CardApproval> approvals = all();
    // Requiring `pending` matters with duplicates: if 25.00 was approved once and is being asked
    // for again, the first record is passed over and the second confirmed.
    const auto found = std::find_if(approvals.begin(), approvals.end(), [&](const CardApproval &kept) {
        return kept.pending && sameCharge(kept, reference, amount);
    });
    if (found == approvals.end())
        return;
    found->pending = false;
    found->approvedAt = approvedAt;
    write(approvals);
}

void CardApprovalStore::keepAnswerableUntil(const QString &reference, double amount, const QDateTime &until) {
    std::vector<CardApproval> approvals = all();
    // A charge already confirmed no longer matches, so its limit cannot be moved afterwards.
    const auto found = std::find_if(approvals.begin(), approvals.end(), [&](const CardApproval &kept) {
        return kept.pending && sameCharge(kept, reference, amount);
    });
    if (found == approvals.end())
        return;
    found->answerableUntil = until;
    write(approvals);
}

void CardApprovalStore::tieToSale(const QString &reference, double amount, const QString &saleNumber,
                                  const QString &saleAt) {
    std::vector<CardApproval> approvals = all();
    // Pending or not, the oldest match is tied; a later call for the same charge overwrites the
    // earlier sale number and time.
    const auto found = std::find_if(approvals.begin(), approvals.end(),
                                    [&](const CardApproval &kept) { return sameCharge(kept, reference, amount); });
    if (found == approvals.end())
        return;
    found->saleNumber = saleNumber;
    found->saleAt = saleAt;
    write(approvals);
}

void CardApprovalStore::remove(const QString &reference, double amount) {
    std::vector<CardApproval> approvals = all();
    const auto found = std::find_if(approvals.begin(), approvals.end(),
                                    [&](const CardApproval &kept) { return sameCharge(kept, reference, amount); });
    if (found == approvals.end())
        return;
    // Erasing the last entry hands `write` an empty list, which removes the key.
    approvals.erase(found);
    write(approvals);
}

std::optional<TakenOffCharge> CardApprovalStore::takenOff() const {
    const Json *stored = m_preferences ? m_preferences->find(takenOffKey) : nullptr;
    if (!stored || !stored->is_object() || !stored->contains("reference") || !(*stored)["reference"].is_string() ||
        !stored->contains("amount") || !(*stored)["amount"].is_number() || !stored->contains("until") ||
        !(*stored)["until"].is_string())
        return std::nullopt;
    TakenOffCharge charge{toQString((*stored)["reference"].get<std::string>()), (*stored)["amount"].get<double>(),
                          QDateTime::fromString(toQString((*stored)["until"].get<std::string>()), Qt::ISODateWithMs)};
    // Text that is no ISO time parses to an invalid one, and a charge without a usable limit
    // counts as none.
    if (!charge.until.isValid())
        return std::nullopt;
    charge.approved =
        stored->contains("approved") && (*stored)["approved"].is_boolean() && (*stored)["approved"].get<bool>();
    return charge;
}

void CardApprovalStore::keepTakenOff(const TakenOffCharge &charge) {
    if (!m_preferences)
        return;
    Json entry = Json::object();
    entry["reference"] = toStdString(charge.reference);
    entry["amount"] = charge.amount;
    entry["until"] = toStdString(charge.until.toUTC().toString(Qt::ISODateWithMs));
    if (charge.approved)
        entry["approved"] = true;
    // There is one slot, so a newer charge replaces the one before it.
    m_preferences->set(takenOffKey, std::move(entry));
}

void CardApprovalStore::write(const std::vector<CardApproval> &approvals) {
    if (!m_preferences)
        return;
    if (approvals.empty()) {
        m_preferences->remove(key);
        return;
    }
    Json list = Json::array();
    for (const CardApproval &approval : approvals) {
        Json entry = Json::object();
        entry["reference"] = toStdString(approval.reference);
        entry["amount"] = approval.amount;
        entry["approvedAt"] = toStdString(approval.approvedAt);
        // The sale's number and time are stored as a pair: with an empty number, the time is
        // dropped too.
        if (!approval.saleNumber.isEmpty()) {
            entry["saleNumber"] = toStdString(approval.saleNumber);
            entry["saleAt"] = toStdString(approval.saleAt);
        }
        if (approval.pending)
            entry["pending"] = true;
        // Stored in UTC so that the text names the same instant whatever the register's time zone:
        // 14:00 at +03:00 is written as 11:00:00.000Z.
        if (approval.answerableUntil.isValid())
            entry["answerableUntil"] = toStdString(approval.answerableUntil.toUTC().toString(Qt::ISODateWithMs));
        list.push_back(std::move(entry));
    }
    m_preferences->set(key, std::move(list));
}

} // namespace tallyra
