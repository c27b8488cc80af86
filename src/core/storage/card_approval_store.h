#pragma once

#include "core/storage/key_value_store.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace tallyra {

// A card payment the terminal approved for an invoice that is not saved yet: the invoice number sent to the
// terminal as its reference, the amount charged and when; and, once a save of the sale starts, the number and the
// time of the invoice it saves, so a retry can tell that sale from another invoice under the same number. Kept
// already while the terminal is asked (`pending`), so that a register stopped before the answer was kept leaves
// its retry a charge whose outcome the cashier must tell, never an unknown second charge. While pending, the
// terminal may still answer it until `answerableUntil` (invalid in a record kept before that was noted).
struct CardApproval {
    QString reference;
    double amount = 0;
    QString approvedAt; // "yyyy-MM-dd HH:mm:ss", local time; empty while pending
    QString saleNumber; // empty until a save starts
    QString saleAt;     // the invoice's own time, as stored
    bool pending = false;
    QDateTime answerableUntil{};

    bool operator==(const CardApproval &) const = default;
};

// A charge the cashier took off the record ("not approved"), or said approved, while the terminal's answer to it had
// not come: the terminal may still answer it until `until`, and a result names no request.
struct TakenOffCharge {
    QString reference;
    double amount = 0;
    QDateTime until;
    bool approved = false; // said approved on the slip's word, rather than taken off

    bool operator==(const TakenOffCharge &) const = default;
};

// Remembers card approvals until their invoice is saved, so that money taken is never charged twice nor lost
// when the save fails or the register stops in between. Kept in the preferences file under its own key, apart
// from the sync log. Errors of the preferences file reach the caller.
class CardApprovalStore {
public:
    static constexpr std::string_view key = "keyCardApprovals";

    explicit CardApprovalStore(std::shared_ptr<KeyValueStore> preferences);

    // Every approval kept, oldest first; an unreadable stored value counts as none.
    std::vector<CardApproval> all() const;
    // The approval of that reference for that amount (to the hundredth the terminal charges in).
    std::optional<CardApproval> find(const QString &reference, double amount) const;
    // The first approval of that reference, whatever its amount.
    std::optional<CardApproval> ofReference(const QString &reference) const;
    void record(const CardApproval &approval);
    // The terminal approved the pending charge of that reference and amount at `approvedAt`.
    void confirm(const QString &reference, double amount, const QString &approvedAt);
    // The terminal may answer the pending charge of that reference and amount until `until`, and no longer.
    void keepAnswerableUntil(const QString &reference, double amount, const QDateTime &until);
    // The approval of that reference and amount pays the invoice `saleNumber` made at `saleAt`.
    void tieToSale(const QString &reference, double amount, const QString &saleNumber, const QString &saleAt);
    // The invoice of that reference and amount is saved: one such approval goes, any other stays on record.
    void remove(const QString &reference, double amount);

    // The last charge taken off or said approved while its answer could still come, under a key of its own; none
    // when unreadable.
    static constexpr std::string_view takenOffKey = "keyCardTakenOff";
    std::optional<TakenOffCharge> takenOff() const;
    void keepTakenOff(const TakenOffCharge &charge);

private:
    void write(const std::vector<CardApproval> &approvals);

    std::shared_ptr<KeyValueStore> m_preferences;
};

} // namespace tallyra
