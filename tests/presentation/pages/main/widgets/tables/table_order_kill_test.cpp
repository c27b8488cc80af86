// A register stopped dead while it changes a table order: on its next start it is bound to the table again, and
// what going back to the tables tells the kitchen is exactly what the server holds.
#include "repository/impl/server_repository_test.h"
#include "repository/impl/table_session_repository_impl.h"

#include "core/services/ticket_renderer.h"
#include "core/storage/app_assets.h"
#include "support/esc_pos_decoder.h"
#include "support/forking_helper.h"
#include "support/printer_listener.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QScopeGuard>
#include <QUuid>

#include <random>
#include <thread>

using namespace tallyra;
using namespace tallyra::test;

namespace {

class TableOrderKillTest : public LocalServerTest {
protected:
    void plan(const QString &shop, std::int64_t sessionId, const QString &round, const QString &printer = {}) {
        QFile file(tempPath(QStringLiteral("round")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QStringList lines{shop, QString::fromStdString(server.baseUrl()), QString::fromStdString(token),
                          QString::number(sessionId), round};
        if (!printer.isEmpty())
            lines << printer;
        file.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    }
    std::int64_t openTable(std::int64_t tableId) {
        auto opened = runTask(sessions.openTable(QUuid::createUuid().toString(QUuid::WithoutBraces), tableId));
        EXPECT_TRUE(opened.ok() && opened.value->data()) << opened.error.value_or("no session");
        return opened.ok() && opened.value->data() ? opened.value->data()->id : 0;
    }
    std::string serverStatus(std::int64_t sessionId) const {
        const localserver::Json store = server.store();
        for (const auto &session : store.at("table_sessions"))
            if (session.at("id") == sessionId)
                return session.at("status").get<std::string>();
        return "missing";
    }
    // The server's active quantity of the product in the session.
    double serverQuantity(std::int64_t sessionId) const {
        double quantity = 0;
        const localserver::Json store = server.store();
        for (const auto &session : store.at("table_sessions"))
            if (session.at("id") == sessionId)
                for (const auto &item : session.at("items"))
                    if (item.at("product_id") == 8 && item.at("status") == "active")
                        quantity += item.at("quantity").get<double>();
        return quantity;
    }

    TableSessionRepositoryImpl sessions{http, connectivity, deviceIdSource()};
};

// What the restart printed: whether it was bound, and what the kitchen then believes in; -1 when it printed no such
// line.
std::pair<int, double> kitchenAfter(const QByteArray &output) {
    for (const QByteArray &line : output.split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() == 5 && words[0] == "kitchen")
            return {words[2].toInt(), words[4].toDouble()};
    }
    return {-1, -1};
}

// At every moment around an add and a reduction, and at random moments of a register that keeps changing the order,
// the stop is followed by a start on what it left: the cart is bound to the table again, and the kitchen is told of
// the server's quantity, neither less (food billed and never made) nor more (food made and never billed).
TEST_F(TableOrderKillTest, aRegisterStoppedDeadAnywhereInAChangeTellsTheKitchenWhatTheServerHolds) {
    ForkingHelper helper(QStringLiteral(TABLE_ORDER_KILL_HELPER), {tempPath(QStringLiteral("round"))});
    std::vector<QString> moments{QStringLiteral("add-kept"), QStringLiteral("add-taken"), QStringLiteral("added"),
                                 QStringLiteral("cut-kept"), QStringLiteral("cut-taken"), QStringLiteral("cut")};
    constexpr int randomKills = 6;
    for (int i = 0; i < randomKills; ++i)
        moments.push_back(QStringLiteral("working"));
    std::mt19937 random(20251216);

    for (std::size_t round = 0; round < moments.size(); ++round) {
        const QString &moment = moments[round];
        SCOPED_TRACE("stopped at " + moment.toStdString() + " (round " + std::to_string(round) + ")");
        const QString shop = tempPath(QStringLiteral("shop%1").arg(round));
        const std::int64_t sessionId = openTable(std::int64_t(round % 8) + 1);
        plan(shop, sessionId, QStringLiteral("change ") + moment);
        const QByteArray marker =
            moment == QLatin1String("working") ? QByteArray("working\n") : ("at " + moment.toUtf8() + "\n");
        const bool reached = helper.startRound(marker);
        if (reached && moment == QLatin1String("working"))
            std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(20, 400)(random)));
        const QByteArray stopped = helper.killRound();
        ASSERT_TRUE(reached) << stopped.toStdString();
        ASSERT_FALSE(stopped.contains("failed:")) << stopped.toStdString();

        plan(shop, sessionId, QStringLiteral("restart"));
        const bool done = helper.startRound("done\n");
        const QByteArray restarted = helper.killRound();
        ASSERT_TRUE(done) << restarted.toStdString();
        const auto [bound, told] = kitchenAfter(restarted);
        EXPECT_EQ(bound, 1) << restarted.toStdString();
        EXPECT_EQ(told, serverQuantity(sessionId)) << restarted.toStdString();

        // The table is free for a later round.
        auto closing = runTask(sessions.getSession(sessionId));
        ASSERT_TRUE(closing.ok() && closing.value->data());
        ASSERT_TRUE(runTask(sessions.closeSession(QUuid::createUuid().toString(QUuid::WithoutBraces),
                                                  closing.value->data()->version, sessionId))
                        .ok());
    }
}

// The register stops dead right after it handed the order back, let go of an order another register paid, or closed
// the order it sold itself: once the kitchen changes are kept, before the bag or the binding is let go, or as the
// ticket is about to reach the printer. At its next start the kitchen gets that ticket once, and the cart does not take
// up the order it had let go.
TEST_F(TableOrderKillTest, aRegisterStoppedBeforeTheKitchenHeardOfTheOrderItLetGoPrintsItOnceAtItsNextStart) {
    ForkingHelper helper(QStringLiteral(TABLE_ORDER_KILL_HELPER), {tempPath(QStringLiteral("round"))});
    // The ticket's rows are drawn here as the register draws them.
    AppAssets::setDirectory(QStringLiteral(TALLYRA_SOURCE_DIR "/assets"));
    const auto assets = qScopeGuard([] { AppAssets::setDirectory({}); });
    const struct {
        const char *road;
        const char *moment;
        const char *status;
    } rows[] = {{"hand-back", "printer", "open"}, {"paid", "printer", "closed"},    {"hand-back", "kept", "open"},
                {"paid", "kept", "closed"},       {"own-pay", "printer", "closed"}, {"own-pay", "kept", "closed"}};
    std::int64_t tableId = 1;
    for (const auto &row : rows) {
        const QString round =
            QStringLiteral("shop %1 %2").arg(QString::fromUtf8(row.road), QString::fromUtf8(row.moment));
        SCOPED_TRACE(round.toStdString());
        const QString shop =
            tempPath(QStringLiteral("%1-%2").arg(QString::fromUtf8(row.road), QString::fromUtf8(row.moment)));
        const std::int64_t sessionId = openTable(tableId++);
        plan(shop, sessionId, round);
        const bool reached = helper.startRound("at " + QByteArray(row.moment) + "\n");
        const QByteArray stopped = helper.killRound();
        ASSERT_TRUE(reached) << stopped.toStdString();
        ASSERT_FALSE(stopped.contains("failed:")) << stopped.toStdString();

        PrinterListener kitchen;
        plan(shop, sessionId, QStringLiteral("shop restart"), kitchen.address());
        const bool done = helper.startRound("done\n");
        const QByteArray restarted = helper.killRound();
        ASSERT_TRUE(done) << restarted.toStdString();
        EXPECT_TRUE(restarted.contains("shop bound 0 kept 0")) << restarted.toStdString();
        processEventsUntil([&] { return kitchen.jobs().size() > 1; }, std::chrono::milliseconds(500));
        ASSERT_EQ(kitchen.jobs().size(), 1u) << "the ticket of the bread, once";
        const DecodedTicket ticket = decodeEscPos(kitchen.jobs().front());
        EXPECT_TRUE(printsPicture(
            ticket, TicketRenderer::arabicTextToImageRowFixedColumns({560}, {36}, {QStringLiteral("Table")})))
            << "the table's label";
        EXPECT_EQ(serverQuantity(sessionId), 1);
        EXPECT_EQ(serverStatus(sessionId), row.status);
    }
}

// What the restart of a payment round printed: "end invoices <n> number <x> lines <n> claims <n> bound <0|1>".
struct PaymentLeft {
    int invoices = -1;
    QByteArray number;
    int lines = -1, claims = -1, bound = -1;
};
PaymentLeft paymentLeft(const QByteArray &output) {
    PaymentLeft left;
    for (const QByteArray &line : output.split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() == 11 && words[0] == "end") {
            left.invoices = words[2].toInt();
            left.number = words[4];
            left.lines = words[6].toInt();
            left.claims = words[8].toInt();
            left.bound = words[10].toInt();
        }
    }
    return left;
}

// The register stops dead while it takes a table order's payment: once its claim on the order is on disk, once the
// server closed the order for it, around the sale's save and before the end of its hand-off. At its next start, where
// the cashier pays again what the cart still holds, the sale is stored once under the number the server's close
// names, the order was closed once, by this register, another register cannot pay it, and the table is free.
TEST_F(TableOrderKillTest, aTablePaymentStoppedDeadAnywhereIsStoredOnceAndClosesTheOrderOnce) {
    ForkingHelper helper(QStringLiteral(TABLE_PAYMENT_KILL_HELPER), {tempPath(QStringLiteral("round"))});
    const char *moments[] = {"claimed", "closed", "before-save", "saved", "hand-off", "bag-gone"};
    std::int64_t tableId = 1;
    for (const char *moment : moments) {
        SCOPED_TRACE(std::string("stopped at ") + moment);
        const QString shop = tempPath(QStringLiteral("pay-%1").arg(QString::fromLatin1(moment)));
        const std::int64_t sessionId = openTable(tableId);
        TableSessionItem bread;
        bread.client_item_uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        bread.product_id = 8;
        bread.unit_id = 1;
        bread.quantity = 2;
        bread.unit_price = 4;
        const auto opened = runTask(sessions.getSession(sessionId));
        ASSERT_TRUE(opened.ok() && opened.value->data());
        ASSERT_TRUE(runTask(sessions.addItems(opened.value->data()->version, {bread}, sessionId)).ok());

        plan(shop, sessionId, QStringLiteral("pay ") + QString::fromLatin1(moment));
        const bool reached = helper.startRound("at " + QByteArray(moment) + "\n");
        const QByteArray stopped = helper.killRound();
        ASSERT_TRUE(reached) << stopped.toStdString();
        ASSERT_FALSE(stopped.contains("failed:")) << stopped.toStdString();

        plan(shop, sessionId, QStringLiteral("restart"));
        const bool done = helper.startRound("done\n");
        const QByteArray restarted = helper.killRound();
        ASSERT_TRUE(done) << restarted.toStdString();
        const PaymentLeft left = paymentLeft(restarted);
        EXPECT_EQ(left.invoices, 1) << restarted.toStdString();
        EXPECT_EQ(left.lines, 0) << "nothing is left to pay";
        EXPECT_EQ(left.claims, 0);
        EXPECT_EQ(left.bound, 0);

        const localserver::Json store = server.store();
        const localserver::Json keys = store.at("table_session_keys").value("close", localserver::Json::object());
        int closes = 0;
        for (const auto &[uuid, closed] : keys.items())
            closes += closed == sessionId ? 1 : 0;
        EXPECT_EQ(closes, 1) << "the order was closed once";
        for (const auto &session : store.at("table_sessions"))
            if (session.at("id") == sessionId) {
                EXPECT_EQ(session.at("status"), "closed");
                EXPECT_EQ(session.value("invoice_ref", localserver::Json()), left.number.toStdString())
                    << "the close names the stored sale";
            }
        // Another register cannot take the payment again.
        const auto now = runTask(sessions.getSession(sessionId));
        ASSERT_TRUE(now.ok() && now.value->data());
        const auto other =
            runTask(sessions.closeSession(QUuid::createUuid().toString(QUuid::WithoutBraces),
                                          now.value->data()->version, sessionId, QStringLiteral("INV-2-000001")));
        ASSERT_TRUE(other.ok() && other.value->data());
        EXPECT_TRUE(other.value->data()->versionConflict) << "the other register's close is refused";
        // The table is free on the floor.
        const auto polled = runTask(sessions.poll(std::nullopt));
        ASSERT_TRUE(polled.ok() && polled.value->data());
        for (const TableSession &open : polled.value->data()->sessions)
            EXPECT_NE(open.table_id, tableId);
        ++tableId;
    }
}

} // namespace
