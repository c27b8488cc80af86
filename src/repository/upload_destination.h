#pragma once

#include "models/data/invoice.h"
#include "models/data/receipt.h"
#include "models/data/refund.h"

#include <QCoroTask>
#include <QString>

#include <optional>
#include <vector>

namespace tallyra {

// Where the document uploads go: which pending documents a run may send and the tenant database named in the
// envelope. The fiscal-year service gives the register's; the uploads only ask.
class UploadDestination {
public:
    virtual ~UploadDestination() = default;

    // The pending documents the run may send, in their order.
    virtual std::vector<Invoice> filterInvoices(std::vector<Invoice> invoices) const = 0;
    virtual std::vector<Refund> filterRefunds(std::vector<Refund> refunds) const = 0;
    virtual std::vector<Receipt> filterReceipts(std::vector<Receipt> receipts) const = 0;
    // The tenant database sent as "db_name"; none or an empty name leaves the key out. Never throws.
    virtual QCoro::Task<std::optional<QString>> resolveDatabaseNameForUpload() const = 0;
};

// Sends every pending document and names no database: the uploads of a register without fiscal-year rules.
class UnfilteredUploadDestination final : public UploadDestination {
public:
    std::vector<Invoice> filterInvoices(std::vector<Invoice> invoices) const override { return invoices; }
    std::vector<Refund> filterRefunds(std::vector<Refund> refunds) const override { return refunds; }
    std::vector<Receipt> filterReceipts(std::vector<Receipt> receipts) const override { return receipts; }
    QCoro::Task<std::optional<QString>> resolveDatabaseNameForUpload() const override { co_return std::nullopt; }
};

} // namespace tallyra
