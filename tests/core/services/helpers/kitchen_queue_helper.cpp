// The register's kitchen print queue in a process of its own, for the kill test.
//
//   kitchen_queue_helper enqueue <application-support folder> <printer address> <count> <size>
//       queues <count> tickets of about <size> bytes ("ticket <n>" first) for the network printer, prints
//       "queued <count>" and exits;
//   kitchen_queue_helper flush <application-support folder>
//       prints "ready", starts the queue (a flush at once and every 50 ms) and exits with "drained" once no
//       ticket waits.
#include "DB/desktop_database_factory.h"
#include "DB/kitchen_print_queue_database.h"
#include "core/services/kitchen_print_queue.h"
#include "core/services/print_service.h"
#include "core/utils/timer_source.h"
#include "support/helper_program.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <stdexcept>

using namespace tallyra;
using namespace std::chrono_literals;

namespace {

QCoro::Task<void> enqueueTickets(QString address, int count, int size) {
    try {
        auto opening = initDesktopDatabaseFactory();
        co_await std::move(opening);
        for (int n = 1; n <= count; ++n) {
            QByteArray payload = QByteArray("ticket ") + QByteArray::number(n) + '\n';
            payload += QByteArray(size, char('a' + n % 26));
            auto queueing = KitchenPrintQueueDatabase::instance().enqueue(address, payload, QStringLiteral("Kitchen"),
                                                                          QStringLiteral("network"), {}, {});
            const bool queued = co_await std::move(queueing);
            if (!queued)
                throw std::runtime_error("a ticket was not queued");
        }
        std::printf("queued %d\n", count);
        std::fflush(stdout);
        QCoreApplication::exit(0);
    } catch (const std::exception &e) {
        test::failRound(e);
    }
}

QCoro::Task<void> flushUntilDrained() {
    try {
        auto opening = initDesktopDatabaseFactory();
        co_await std::move(opening);
        PrintServiceHooks hooks;
        hooks.timeouts.connect = 2s;
        hooks.timeouts.stall = 2s;
        hooks.timeouts.closeGrace = 300ms;
        PrintService::setHooks(hooks);
        static KitchenPrintQueue queue(KitchenPrintQueueDatabase::instance(),
                                       {.flushInterval = 50ms, .probeLimit = 1s});
        test::say("ready");
        queue.start();
        for (;;) {
            auto pausing = TimerSource::current().sleep(20ms);
            co_await std::move(pausing);
            auto reading = KitchenPrintQueueDatabase::instance().pending();
            const std::vector<KitchenPrintJob> waiting = co_await std::move(reading);
            if (waiting.empty() && !queue.isFlushing())
                break;
        }
        test::say("drained");
        QCoreApplication::exit(0);
    } catch (const std::exception &e) {
        test::failRound(e);
    }
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2 || (args[0] == QLatin1String("enqueue") && args.size() != 5) ||
        (args[0] != QLatin1String("enqueue") && args[0] != QLatin1String("flush"))) {
        std::fputs("usage: kitchen_queue_helper enqueue <folder> <address> <count> <size>\n"
                   "       kitchen_queue_helper flush <folder>\n",
                   stderr);
        return 2;
    }
    test::useApplicationSupportFolder(args[1]);
    if (args[0] == QLatin1String("enqueue"))
        QTimer::singleShot(0, &app, [args] { enqueueTickets(args[2], args[3].toInt(), args[4].toInt()); });
    else
        QTimer::singleShot(0, &app, [] { flushUntilDrained(); });
    return app.exec();
}
