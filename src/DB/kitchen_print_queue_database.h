#pragma once

#include "models/data/kitchen_print_job.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tallyra {

// Kitchen tickets whose sending failed, kept until the kitchen print queue prints them (table
// `kitchen_print_queue`). A ticket is "pending" or "printing"; a printed ticket is deleted. Each operation is one
// job on the database thread.
class KitchenPrintQueueDatabase {
public:
    static inline const QString statusPending = QStringLiteral("pending");
    static inline const QString statusPrinting = QStringLiteral("printing");

    static KitchenPrintQueueDatabase &instance();

    // Queues a ticket as "pending". Never throws: true when the ticket is in the queue, false when nothing was
    // stored (an empty payload, or a failed write, which is logged), so the caller can tell the cashier that
    // the ticket is lost.
    QCoro::Task<bool> enqueue(std::optional<QString> address, QByteArray payload, std::optional<QString> deviceName,
                              QString printerType, std::optional<QString> productId, std::optional<QString> vendorId);
    // The "pending" tickets with a payload, oldest first.
    QCoro::Task<std::vector<KitchenPrintJob>> pending();
    QCoro::Task<void> markPrinting(std::int64_t id);
    // Back to "pending" after a failed retry, with the new count of attempts.
    QCoro::Task<void> markPending(std::int64_t id, std::int64_t attempts);
    // Removes a printed ticket.
    QCoro::Task<void> deleteJob(std::int64_t id);
    // Removes a printed ticket and marks the next one of its printer "printing", in one transaction: the same
    // states as deleteJob then markPrinting, for one commit instead of two.
    QCoro::Task<void> deleteJobAndMarkPrinting(std::int64_t printedId, std::int64_t nextId);
    // Tickets left "printing" by a crash or an exit become "pending" again, attempts unchanged.
    QCoro::Task<void> resetInterrupted();

private:
    KitchenPrintQueueDatabase() = default;
};

} // namespace tallyra
