#pragma once

#include "core/utils/password_hash.h"
#include "models/data/invoice.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tallyra {

// What a repair would do: the stored invoices to renumber (ascending local id) and their new range.
struct InvoiceCollisionRepairPreview {
    std::int64_t serverCount = 0; // the user's invoicesCount
    std::vector<Invoice> invoices;
    std::int64_t firstSequence = 0;
    std::int64_t lastSequence = 0;
    QString prefix;                    // branch, device and user id of this register's invoice numbers
    std::optional<QString> messageKey; // none when the repair can run

    std::int64_t count() const { return std::int64_t(invoices.size()); }
    bool canRepair() const { return !messageKey && count() > 0; }
};

struct InvoiceCollisionRepairResult {
    std::int64_t repairedCount = 0;
    std::int64_t firstSequence = 0;
    std::int64_t lastSequence = 0;
    std::optional<QString> messageKey; // none on success

    bool operator==(const InvoiceCollisionRepairResult &) const = default;
};

// Renumbers stored invoices whose numbers the server already holds (reported as duplicates by the uploads), from
// the user's server count on, and marks them unsent again. Guarded by the deployment's repair password.
class InvoiceCollisionRepairService {
public:
    static constexpr std::int64_t syncLogScanLimit = 2000;
    static inline const QString missingUserSettings = QStringLiteral("invoice_repair_missing_user_settings");
    static inline const QString needLoginCount = QStringLiteral("invoice_repair_need_login_count");
    static inline const QString noneFound = QStringLiteral("invoice_repair_none_found");
    static inline const QString passwordWrong = QStringLiteral("invoice_repair_password_wrong");
    static inline const QString failed = QStringLiteral("invoice_repair_failed");
    static inline const QString heldByUpload = QStringLiteral("invoice_repair_held_by_upload");
    static inline const QString openInCart = QStringLiteral("invoice_repair_open_in_cart");

    // Database errors reach the caller.
    static QCoro::Task<InvoiceCollisionRepairPreview> preview(bool forceAllLocal = false);
    // Both passes in one transaction; a failing transaction changes nothing and answers "invoice_repair_failed".
    // Errors of the preview reach the caller.
    static QCoro::Task<InvoiceCollisionRepairResult> repair(bool forceAllLocal, QString enteredPassword);
    // The entered text, trimmed at both ends, against the configured password (case-sensitive). Without a
    // configured password nothing matches. The text is never logged.
    static bool verifyRepairPassword(const QString &entered);

    // The deployment's repair password hash, set at start-up; none refuses every password.
    static void setRepairPassword(std::optional<PasswordHash> hash);
};

} // namespace tallyra
