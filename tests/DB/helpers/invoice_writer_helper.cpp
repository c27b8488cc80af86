// Opens the database in the application-support folder given as the only argument, prints "ready", then saves
// sales with product and modifier lines, each taking its lines out of the stock, until it is killed. Before each
// save it prints "saving <number>", after it returns "saved <number> <lines>". Invoice "K-<start>-<round>" holds
// 1 + round % 5 product lines of products 100, 101, …, each of 1 + round % 4 pieces of unit size 1 + round % 2,
// and each followed by round % 3 modifier lines of one piece of products 900, 901, …. Every third sale is then
// refunded whole, its lines going back into the stock, as "R-<start>-<round>" between "saving" and "saved" lines.
#include "DB/desktop_database_factory.h"
#include "DB/invoices_database.h"
#include "DB/refunds_database.h"
#include "support/fork_rounds.h"
#include "support/helper_program.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

using namespace tallyra;

namespace {

Invoice invoiceNumbered(const QString &number, int round) {
    Invoice invoice;
    invoice.invoiceId = number;
    invoice.dailyInvoiceId = round;
    invoice.invoiceDateTime = QStringLiteral("2025-01-01 12:00:00");
    invoice.total = round;
    invoice.status = 1;
    std::vector<InvoiceDetails> lines;
    for (int product = 0; product < 1 + round % 5; ++product) {
        InvoiceDetails line;
        line.productId = 100 + product;
        line.price = 5;
        line.quantity = 1 + round % 4;
        line.unitSize = 1 + round % 2;
        lines.push_back(line);
        for (int modifier = 0; modifier < round % 3; ++modifier) {
            InvoiceDetails choice;
            choice.productId = 900 + modifier;
            choice.parentId = -1;
            choice.subGroupId = 1;
            choice.quantity = 1;
            lines.push_back(choice);
        }
    }
    invoice.invoiceDetails = std::move(lines);
    return invoice;
}

QCoro::Task<void> saveForever() {
    try {
        auto factory = initDesktopDatabaseFactory();
        co_await std::move(factory);
        auto maxId = InvoicesDatabase::instance().getMaxId();
        const std::int64_t start = co_await std::move(maxId);
        test::say("ready");
        for (int round = 1;; ++round) {
            const Invoice invoice = invoiceNumbered(QStringLiteral("K-%1-%2").arg(start).arg(round), round);
            std::printf("saving %s\n", invoice.invoiceId->toUtf8().constData());
            std::fflush(stdout);
            auto save = InvoicesDatabase::instance().createAllInvoice(invoice, StockEffect::byLines);
            co_await std::move(save);
            std::printf("saved %s %zu\n", invoice.invoiceId->toUtf8().constData(), invoice.invoiceDetails->size());
            std::fflush(stdout);
            if (round % 3 != 0)
                continue;
            Refund refund = Refund::fromCheckoutInvoice(invoice, 1);
            refund.refundId = QStringLiteral("R-%1-%2").arg(start).arg(round);
            std::printf("saving %s\n", refund.refundId->toUtf8().constData());
            std::fflush(stdout);
            auto refunding = RefundsDatabase::instance().createAllRefund(refund, StockEffect::byLines);
            co_await std::move(refunding);
            std::printf("saved %s %zu\n", refund.refundId->toUtf8().constData(), refund.refundDetails->size());
            std::fflush(stdout);
        }
    } catch (const std::exception &e) {
        test::failRound(e);
    }
}

} // namespace

int run(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (!test::hasArguments(argc, 1, "invoice_writer_helper <application-support folder>"))
        return 2;
    test::useApplicationSupportFolder(QString::fromLocal8Bit(argv[1]));
    QTimer::singleShot(0, &app, [] { saveForever(); });
    return app.exec();
}

int main(int argc, char **argv) {
    return tallyra::test::runInRounds(argc, argv, run);
}
