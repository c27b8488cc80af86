/*
 * Retries stored kitchen tickets, printer by printer, on a timer and once at start. A flush reads
 * the waiting jobs from the store, groups them by printer and sends each group in order, recording
 * every step in the store so that an interrupted run can be picked up by the next. It gives way to
 * other print jobs, and m_flushing keeps two flushes from overlapping.
 */
#include "core/services/kitchen_print_queue.h"

#include "DB/kitchen_print_queue_database.h"
#include "core/network/network_printer_probe.h"
#include "core/services/print_service.h"
#include "core/utils/async.h"

#include <QDebug>

#include <algorithm>
#include <utility>
#include <vector>

namespace tallyra {

namespace {

void log(const QString &line) {
    qDebug().noquote() << line;
}

// A group is created together with its first job and so is never empty, which flush relies on when
// it takes the front one.
struct PrinterGroup {
    QString key;
    std::vector<KitchenPrintJob> jobs;
};

// Groups in the order of their oldest ticket, tickets in queue order.
std::vector<PrinterGroup> groupByPrinter(std::vector<KitchenPrintJob> jobs) {
    std::vector<PrinterGroup> groups;
    for (KitchenPrintJob &job : jobs) {
        // The key has to be taken before the job is moved into a group, since the move may empty
        // the fields it is built from.
        const QString key = KitchenPrintQueue::groupKey(job);
        auto group = std::find_if(groups.begin(), groups.end(), [&](const PrinterGroup &g) { return g.key == key; });
        if (group == groups.end())
            groups.push_back(PrinterGroup{key, {std::move(job)}});
        else
            group->jobs.push_back(std::move(job));
    }
    return groups;
}

bool printJobRunning() {
    return PrintService::activePrintJobs() > 0;
}

} // namespace

KitchenPrintQueue::KitchenPrintQueue(KitchenPrintQueueDatabase &store, KitchenPrintQueueOptions options)
    : m_store(store)
    , m_options(options) {}

KitchenPrintQueue::~KitchenPrintQueue() = default;

KitchenPrintQueue &KitchenPrintQueue::instance() {
    static KitchenPrintQueue queue(KitchenPrintQueueDatabase::instance());
    return queue;
}

// A second call does nothing while the timer exists. The timer's callback holds this object's
// pointer, so the queue must outlive the timer. The extra flush saves waiting a whole interval for
// the first try.
void KitchenPrintQueue::start() {
    if (m_timer)
        return;
    m_timer = TimerSource::current().startPeriodic(m_options.flushInterval,
                                                   [this] { spawn(flush(), QStringLiteral("kitchen print queue")); });
    spawn(flush(), QStringLiteral("kitchen print queue"));
}

// Missing parts count as empty but keep their bars, so type "t" at address "a" without ids gives
// "t|a||". Jobs that differ in any of the four parts land in separate groups.
QString KitchenPrintQueue::groupKey(const KitchenPrintJob &job) {
    return job.printerType + QLatin1Char('|') + job.address.value_or(QString()) + QLatin1Char('|') +
           job.vendorId.value_or(QString()) + QLatin1Char('|') + job.productId.value_or(QString());
}

QCoro::Task<KitchenQueueFlush> KitchenPrintQueue::flush() {
    KitchenQueueFlush result;
    // There is no suspension between this test and setting the flag, so a flush started on the
    // same thread while another waits returns at once with ran still false.
    if (m_flushing || printJobRunning())
        co_return result;
    m_flushing = true;
    result.ran = true;
    try {
        // Tickets left "printing" by a run that ended mid-send are waiting again.
        auto resetting = m_store.resetInterrupted();
        co_await std::move(resetting);
        // Read after the reset, so the tickets it put back are part of this list.
        auto reading = m_store.pending();
        std::vector<KitchenPrintJob> jobs = co_await std::move(reading);
        for (const PrinterGroup &group : groupByPrinter(std::move(jobs))) {
            if (printJobRunning()) {
                result.yielded = true;
                break;
            }
            // The type and address are part of the group key, so the first job speaks for the
            // whole group.
            const KitchenPrintJob &first = group.jobs.front();
            const PrinterKind kind = printerKindFromText(first.printerType);
            if (kind == PrinterKind::network) {
                // One short probe per printer rather than a full connection time-out per ticket.
                if (!first.address || first.address->trimmed().isEmpty()) {
                    // Counts the printer, not its tickets: five tickets for one such printer add
                    // 1, and their attempts stay as they were.
                    ++result.skipped;
                    continue;
                }
                auto probing = networkPrinterReachable(*first.address, m_options.probeLimit);
                const bool reachable = co_await std::move(probing);
                if (!reachable) {
                    ++result.skipped;
                    continue;
                }
                // Another print may have started while the probe was awaited, so the check is
                // repeated before the first ticket is sent.
                if (printJobRunning()) {
                    result.yielded = true;
                    break;
                }
            }
            for (std::size_t i = 0; i < group.jobs.size(); ++i) {
                const KitchenPrintJob &job = group.jobs[i];
                const KitchenPrintJob *next = i + 1 < group.jobs.size() ? &group.jobs[i + 1] : nullptr;
                // Later tickets were marked as their predecessor was removed: one commit per ticket.
                if (i == 0) {
                    auto marking = m_store.markPrinting(job.id);
                    co_await std::move(marking);
                }
                const BluetoothPrinter printer{job.deviceName, job.address, job.vendorId, job.productId, kind};
                auto sending = PrintService::retryQueuedTicket(job.payload, printer);
                const PrintResult sent = co_await std::move(sending);
                if (sent.printed) {
                    // With jobs A, B and C the store sees: mark A, delete A and mark B, delete B
                    // and mark C, delete C. The last one has no successor and is only deleted.
                    auto deleting =
                        next ? m_store.deleteJobAndMarkPrinting(job.id, next->id) : m_store.deleteJob(job.id);
                    co_await std::move(deleting);
                    ++result.printed;
                    log(QStringLiteral("Queued kitchen ticket %1 printed on %2")
                            .arg(job.id)
                            .arg(printer.displayName()));
                    continue;
                }
                // The job goes back to waiting with its count raised, say from 2 to 3. Only this
                // group stops; the next printer still gets its turn.
                auto unmarking = m_store.markPending(job.id, job.attempts + 1);
                co_await std::move(unmarking);
                ++result.failed;
                break; // this printer's later tickets keep their place behind it
            }
        }
    } catch (const std::exception &e) {
        // The error is handed back in the result beside the counts reached so far. A ticket still
        // marked as printing is put back by the reset at the start of the next flush.
        result.error = QString::fromUtf8(e.what());
        log(QStringLiteral("kitchen print queue flush failed: ") + result.error);
    } catch (...) {
        result.error = QStringLiteral("unknown error");
        log(QStringLiteral("kitchen print queue flush failed: ") + result.error);
    }
    // Both handlers above end here too; if the flag stayed set, every later flush would return
    // without running.
    m_flushing = false;
    co_return result;
}

} // namespace tallyra
