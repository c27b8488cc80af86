#pragma once

#include "core/utils/timer_source.h"
#include "models/data/kitchen_print_job.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <memory>

namespace tallyra {

class KitchenPrintQueueDatabase;

struct KitchenPrintQueueOptions {
    std::chrono::milliseconds flushInterval{15000};
    // How long a network printer may take to accept the probe before its tickets wait for the next flush.
    std::chrono::milliseconds probeLimit{2000};
};

// What one flush did.
struct KitchenQueueFlush {
    bool ran = false;     // false: a flush was already running, or a print job was
    int printed = 0;      // tickets sent and removed from the queue
    int failed = 0;       // sends that failed; each ended its printer's turn
    int skipped = 0;      // printers left alone: no address, or the probe found nothing
    bool yielded = false; // stopped between printers for a print job
    QString error;        // what ended the flush early; empty otherwise
};

// Prints the kitchen tickets that could not be sent when they were made. Every 15 s it sends the waiting
// tickets again, printer by printer, in the order they were queued; a printed ticket is removed, a failed one
// waits for the next flush with one more attempt, and the printer's later tickets wait behind it. Live printing
// goes first: the queue does not start, and stops between printers, while a print job runs; its own resends go
// through the same print-job chain. GUI thread only.
class KitchenPrintQueue {
public:
    explicit KitchenPrintQueue(KitchenPrintQueueDatabase &store, KitchenPrintQueueOptions options = {});
    ~KitchenPrintQueue();
    KitchenPrintQueue(const KitchenPrintQueue &) = delete;
    KitchenPrintQueue &operator=(const KitchenPrintQueue &) = delete;

    // The register's queue, over the register's database.
    static KitchenPrintQueue &instance();

    // Starts the periodic flush (with the current timer source) and runs one flush at once, not awaited. Only
    // the first call does anything. Called once at start-up.
    void start();
    bool isStarted() const { return m_timer != nullptr; }
    bool isFlushing() const { return m_flushing; }

    // One pass over the waiting tickets; returns at once when a flush or a print job is running. Never throws:
    // an error ends the flush with a console line, and a ticket it caught mid-send is sent again next time.
    QCoro::Task<KitchenQueueFlush> flush();

    // The tickets of one printer share this key: kind, address, vendor id and product id (not the device name).
    static QString groupKey(const KitchenPrintJob &job);

private:
    KitchenPrintQueueDatabase &m_store;
    KitchenPrintQueueOptions m_options;
    std::unique_ptr<TimerSource::Timer> m_timer;
    bool m_flushing = false;
};

} // namespace tallyra
