#pragma once

#include "core/services/fiscal_year_upload_policy.h"
#include "models/data/fiscal_year_db.h"
#include "repository/upload_destination.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tallyra {

class FiscalYearDbDatabase;
class FiscalYearRepository;
class InvoicesDatabase;
class ReceiptsDatabase;
class RefundsDatabase;

struct FiscalYearDiscoveryResult {
    bool succeeded = false; // the server's list was read and stored
    std::optional<FiscalYearDb> suggested;

    static FiscalYearDiscoveryResult failed() { return {}; }
    bool operator==(const FiscalYearDiscoveryResult &) const = default;
};

struct FiscalYearUploadPreparation {
    FiscalYearDiscoveryResult discovery;
    FiscalYearUploadPolicy policy;
};

// Why a change of the destination year is refused: a translation key and the texts of its placeholders.
struct FiscalYearGuard {
    QString key;
    QStringList args;

    bool operator==(const FiscalYearGuard &) const = default;
};

// The fiscal-year rules of the uploads: the server's tenant databases kept in the fiscal-year table with the
// first-time choice of a destination, the upload policy of a run (kept from its preparation until the run clears
// it), the "db_name" of the envelope, the date-window filters, the guard against leaving a year that still has
// documents to upload and the year to suggest switching to. One instance serves the process. Its operations
// never throw: server and database failures are logged and answered as the safe outcome named at each.
class FiscalYearSyncService final : public UploadDestination {
public:
    static inline const QString changeBlockedPendingKey = QStringLiteral("fiscal_year_change_blocked_pending");
    static inline const QString inventoryClosedKey = QStringLiteral("fiscal_year_inventory_closed");
    static inline const QString notFoundKey = QStringLiteral("fiscal_year_not_found");

    struct Stores {
        FiscalYearDbDatabase &years;
        InvoicesDatabase &invoices;
        RefundsDatabase &refunds;
        ReceiptsDatabase &receipts;
    };

    FiscalYearSyncService(FiscalYearRepository &repository, Stores stores);

    // Reads the server's list into the table (a failed read or a failing store keeps the table and answers the
    // failure value) and suggests a year that newly became selectable, else the server's current one.
    QCoro::Task<FiscalYearDiscoveryResult> discoverAndPersist();
    // A single selectable year after a successful discovery, or no destination: everything is sent; several
    // selectable years with a destination: filtered to its window. A failing read sends everything.
    QCoro::Task<FiscalYearUploadPolicy> resolveUploadPolicy(FiscalYearDiscoveryResult discovery);
    // Discovery and policy; the policy is kept for the run's filters and "db_name".
    QCoro::Task<FiscalYearUploadPolicy> prepareForUpload();
    QCoro::Task<FiscalYearUploadPreparation> prepareForUploadWithDiscovery();

    // The kept policy of the run in progress; the run clears it on every way out.
    const std::optional<FiscalYearUploadPolicy> &storedPolicy() const { return m_policy; }
    void clearStoredPolicy() { m_policy.reset(); }

    // The kept policy's year, else the destination; none without either.
    QCoro::Task<std::optional<QString>> resolveDatabaseNameForUpload() const override;

    // The documents dated inside the window of the given policy (the kept one when none is given), in order; all
    // of them when the policy does not filter or has no year.
    std::vector<Invoice> filterInvoices(std::vector<Invoice> invoices,
                                        const std::optional<FiscalYearUploadPolicy> &policy) const;
    std::vector<Refund> filterRefunds(std::vector<Refund> refunds,
                                      const std::optional<FiscalYearUploadPolicy> &policy) const;
    std::vector<Receipt> filterReceipts(std::vector<Receipt> receipts,
                                        const std::optional<FiscalYearUploadPolicy> &policy) const;
    std::vector<Invoice> filterInvoices(std::vector<Invoice> invoices) const override;
    std::vector<Refund> filterRefunds(std::vector<Refund> refunds) const override;
    std::vector<Receipt> filterReceipts(std::vector<Receipt> receipts) const override;

    // Calendar days, both ends included; a text that does not read is outside every window.
    static bool isDateInRange(const QString &text, const FiscalYearDb &year) { return year.holdsDate(text); }

    // Any invoice, refund or receipt waiting for upload, whatever its date. A failing read counts as waiting.
    QCoro::Task<bool> hasAnyPendingUploads();
    // A waiting document dated inside the year. A failing read counts as one.
    QCoro::Task<bool> hasPendingInFiscalYear(FiscalYearDb year);
    // "fiscal_year_change_blocked_pending" with the destination's label while it has waiting documents.
    QCoro::Task<std::optional<FiscalYearGuard>> changeBlockedByPendingInCurrentYear();
    // Makes the year the only destination, or answers why not ("fiscal_year_change_blocked_pending",
    // "fiscal_year_inventory_closed", "fiscal_year_not_found").
    QCoro::Task<std::optional<FiscalYearGuard>> trySetCurrentFiscalYear(QString databaseName);
    // A year to suggest switching to: the suggestion unless disabled or closed, else the best other selectable
    // year; only when today is inside it and the destination has nothing waiting in its own window.
    QCoro::Task<std::optional<FiscalYearDb>> findAutoSwitchCandidate(std::optional<FiscalYearDb> suggested);

private:
    QCoro::Task<std::optional<FiscalYearDb>> currentOrNone() const;
    const std::optional<FiscalYearUploadPolicy> &chosen(const std::optional<FiscalYearUploadPolicy> &given) const {
        return given ? given : m_policy;
    }

    FiscalYearRepository &m_repository;
    Stores m_stores;
    std::optional<FiscalYearUploadPolicy> m_policy;
};

// Clears the service's kept upload policy when an upload run ends, however it ends.
class FiscalYearPolicyReset {
public:
    explicit FiscalYearPolicyReset(FiscalYearSyncService &service)
        : m_service(service) {}
    ~FiscalYearPolicyReset() { m_service.clearStoredPolicy(); }
    FiscalYearPolicyReset(const FiscalYearPolicyReset &) = delete;
    FiscalYearPolicyReset &operator=(const FiscalYearPolicyReset &) = delete;

private:
    FiscalYearSyncService &m_service;
};

} // namespace tallyra
