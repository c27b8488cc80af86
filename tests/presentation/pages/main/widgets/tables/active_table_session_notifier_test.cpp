/*
 * Checks how changes to a cart reach the session of a restaurant table, using a local server that
 * can be told to refuse, fail or answer late. bind() opens a table through a second register and
 * hands the session to the notifier; a test then runs sync calls and compares the requests sent,
 * the items the server holds and the notifier's own state. Versions tie it together: a change to
 * the items carries the version last seen, the server refuses an outdated one, and the change is
 * worked out again on the server's newer copy. Paths are built from the bound session, so they
 * must be taken before the binding ends.
 */
#include "presentation/pages/main/widgets/tables/active_table_session_notifier.h"

#include "presentation/providers/service_providers.h"
#include "repository/impl/server_repository_test.h"
#include "repository/impl/table_session_repository_impl.h"
#include "repository/table_session_item_update.h"

#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <string>

using namespace tallyra;
using namespace tallyra::test;
using namespace std::chrono_literals;
using localserver::FailureRule;
using ServerJson = localserver::Json;

namespace {

// QUuid::createUuid() makes random, version 4 ids, the kind isUuidV4() accepts. A new one per call
// keeps the server from taking two requests for the same one.
QString newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Text that is no UUID turns into a null QUuid and is refused. The type is checked first, because
// reading a string out of another JSON type throws.
bool isUuidV4(const tallyra::Json &value) {
    if (!value.is_string())
        return false;
    const QUuid uuid(QString::fromStdString(value.get<std::string>()));
    return !uuid.isNull() && uuid.version() == QUuid::Random;
}

// An item as the server already holds it: product 7 unless said, no variation, unit 1.
TableSessionItem held(double quantity, double price, const QString &note = {}, std::int64_t product = 7) {
    TableSessionItem item;
    // Every item gets its own client id, so two items alike in product, price and note still stay
    // two items on the server.
    item.client_item_uuid = newId();
    item.product_id = product;
    item.unit_id = 1;
    item.product_name = QStringLiteral("شاي");
    item.quantity = quantity;
    item.unit_price = price;
    // An empty note stays unset instead of becoming an empty text, so "no note" has one form.
    // line() does the same.
    if (!note.isEmpty())
        item.note = note;
    return item;
}

// A cart line of product 7 unless said.
BagProductData line(double quantity, double price, const QString &note = {}, double discount = 0,
                    std::int64_t discountType = 0, std::int64_t product = 7) {
    BagProductData line;
    Product record;
    record.id = product;
    record.name = QStringLiteral("شاي");
    line.product = record;
    line.productId = product;
    // The same unit as in held(), so a line and an item made with the defaults differ only in what
    // a test sets.
    line.unitId = 1;
    line.quantity = quantity;
    line.price = price;
    line.discount = discount;
    // Type 0 is an amount and type 1 a percentage, as the rows of the first test use them.
    line.discountType = discountType;
    if (!note.isEmpty())
        line.note = note;
    return line;
}

// The session bound to the cart, against the local server.
class ActiveTableSessionNotifierTest : public LocalServerTest {
protected:
    TableSessionRepositoryImpl repository{http, connectivity, deviceIdSource()};
    // Another register of the branch, on the same server.
    HttpService otherHttp{settingsFor(QString::fromStdString(server.baseUrl())),
                          [this] { return QString::fromStdString(token); }};
    // Shares the server and the token but has another device id, so its changes count as another
    // register's.
    TableSessionRepositoryImpl otherRegister{otherHttp, connectivity, [] { return QStringLiteral("dev-2"); }};
    // Held by pointer so that a test can replace or drop it. Declared after `repository`, which it
    // uses, so it is destroyed before it.
    std::unique_ptr<ActiveTableSessionNotifier> notifier = std::make_unique<ActiveTableSessionNotifier>(repository);

    // Opens table 1 on the server with these items (closing a session an earlier step left open on it) and binds
    // its session; the requests so far are forgotten.
    TableSession bind(std::vector<TableSessionItem> items = {}) {
        // A copy of the store taken before the loop, so closing sessions does not disturb the list
        // being walked.
        const ServerJson store = server.store();
        for (const auto &session : store.at("table_sessions"))
            if (session.at("status") == "open")
                resultOf(otherRegister.closeSession(newId(), session.at("version").get<std::int64_t>(),
                                                    session.at("id").get<std::int64_t>()));
        // Opened by the other register, so the notifier starts with nothing sent and nothing
        // queued.
        auto opened = resultOf(otherRegister.openTable(newId(), 1));
        TableSession session = *opened.data();
        // Adding items raises the version: a bare session is at version 1, one bound with items at
        // 2. The returned copy is kept because it has the new version and the ids the server gave.
        if (!items.empty())
            session = *resultOf(otherRegister.addItems(session.version, items, session.id)).data();
        notifier->setSession(session, QStringLiteral("T1"));
        // Forgets the set-up requests, so the counts and bodies a test reads are its own.
        server.clearRequests();
        return session;
    }
    // A task that throws or times out gives false, but is also reported here. A test that expects
    // false therefore still fails when the task did not finish properly.
    bool run(QCoro::Task<bool> task) {
        auto outcome = runTask(std::move(task));
        EXPECT_TRUE(outcome.ok()) << outcome.error.value_or("timed out");
        return outcome.value.value_or(false);
    }
    // Needs a bound session, as it reads the id from the state. A test that ends the binding takes
    // the path before, or builds it from the id bind() returned.
    std::string pathOf(const char *suffix) const {
        return "/api/table-sessions/" + std::to_string(notifier->state().session->id) + suffix;
    }
    // Bodies come in the order they arrived, so index 0 is the first try and index 1 the next
    // request to the same path.
    std::vector<tallyra::Json> bodiesTo(const std::string &path) const {
        std::vector<tallyra::Json> bodies;
        for (const auto &request : requestsTo(path))
            bodies.push_back(parseJson(request.body));
        return bodies;
    }
    // Keeps the last part of each path: "/api/table-sessions/5/items" becomes "items".
    std::vector<std::string> pathsSent() const {
        std::vector<std::string> paths;
        for (const auto &request : server.requests())
            paths.push_back(request.path.substr(request.path.rfind('/') + 1));
        return paths;
    }
    // The server's active items of a session: "<product>|<price>|<note>" with the quantity held under it.
    std::map<std::string, double> serverLines(std::int64_t sessionId) const {
        // Adds up items alike in product, price and note, so a test states how much is held and
        // not over how many items. Two items of product 7 at 5 with quantities 1 and 2 read as
        // "7|5|" with 3.
        std::map<std::string, double> lines;
        const ServerJson store = server.store();
        for (const auto &session : store.at("table_sessions")) {
            if (session.at("id") != sessionId)
                continue;
            for (const auto &item : session.at("items")) {
                // Items taken off the order stay in the session under another status and must not
                // be counted.
                if (item.at("status") != "active")
                    continue;
                const std::string note = item.at("note").is_string() ? item.at("note").get<std::string>() : "";
                // QString::number() writes no trailing zeros, so a price of 6.5 reads "6.5" and
                // 12.0 reads "12", the form the tests write in their keys.
                const std::string key = std::to_string(item.at("product_id").get<std::int64_t>()) + "|" +
                                        QString::number(item.at("unit_price").get<double>()).toStdString() + "|" + note;
                lines[key] += item.at("quantity").get<double>();
            }
        }
        return lines;
    }
};

} // namespace

TEST_F(ActiveTableSessionNotifierTest, eachChangeIsSentWithTheBodyTheServerReads) {
    struct Row {
        const char *name;
        std::vector<TableSessionItem> items;
        std::function<QCoro::Task<bool>(ActiveTableSessionNotifier &)> change;
        const char *path; // nullptr: nothing may be sent
        // JSON pointers into the body with the value expected there; fields not listed are not
        // checked.
        std::vector<std::pair<const char *, tallyra::Json>> sent;
    };
    // These two are markers, not values: the loop compares with them first and then checks for any
    // version 4 id, or for a key that is not there.
    const tallyra::Json uuid = "<a version 4 uuid>";
    const tallyra::Json absent = "<absent>";
    // The amounts follow from quantities. A line of 4 with 10 off, of which 2 are added, sends 10
    // * 2 / 4 = 5. Ten over three single items gives 3.3333 twice and 3.3334 for the last, so the
    // sum stays 10. Eight over items of 1 and 3 gives 2 and 6. A percentage is not split: it goes
    // out as 10 with an amount of 0.
    const Row rows[] = {
        {"an add carries the held version and new ids",
         {held(1, 5)},
         [](auto &n) { return n.syncAddedProduct(line(1, 5), std::nullopt, 1, {}); },
         "/items",
         {{"/expected_version", 2},
          {"/client_batch_uuid", uuid},
          {"/items/0/client_item_uuid", uuid},
          {"/items/0/quantity", 1.0},
          {"/items/0/unit_price", 5.0},
          {"/items/0/note", nullptr}}},
        {"an amount discount is the added quantity's share",
         {},
         [](auto &n) { return n.syncAddedProduct(line(4, 5, {}, 10, 0), 3, 2, {}); },
         "/items",
         {{"/items/0/quantity", 2.0},
          {"/items/0/discount", 5.0},
          {"/items/0/discount_type", 0},
          {"/items/0/discount_value", 5.0}}},
        {"a percentage stays whole",
         {},
         [](auto &n) { return n.syncAddedProduct(line(4, 5, {}, 10, 1), 3, 2, {}); },
         "/items",
         {{"/items/0/discount", 0.0}, {"/items/0/discount_type", 1}, {"/items/0/discount_value", 10.0}}},
        {"an amount splits over the items, the last taking the rest",
         {held(1, 5), held(1, 5), held(1, 5)},
         [](auto &n) { return n.syncProductDiscount(line(3, 5), 0, 10); },
         "/item-discounts",
         {{"/expected_version", 2},
          {"/updates/0/discount_value", 3.3333},
          {"/updates/1/discount", 3.3333},
          {"/updates/2/discount_value", 3.3334},
          {"/updates/2/discount", 3.3334}}},
        {"an amount is shared by quantity, not by item",
         {held(1, 5), held(3, 5)},
         [](auto &n) { return n.syncProductDiscount(line(4, 5), 0, 8); },
         "/item-discounts",
         {{"/updates/0/discount", 2.0}, {"/updates/1/discount", 6.0}, {"/updates/1/discount_value", 6.0}}},
        {"each item goes to the first line that matches it",
         {held(1, 5), held(1, 5)},
         [](auto &n) {
             // Both lines match both items. The first takes them and spreads its 4 as 2 and 2;
             // nothing is left for the second line, so its 6 is not sent and there is no third
             // update.
             return n.syncBagProductDiscounts({line(2, 5, {}, 4), line(2, 5, {}, 6)});
         },
         "/item-discounts",
         {{"/updates/0/discount", 2.0}, {"/updates/1/discount", 2.0}, {"/updates/2", absent}}},
        {"notes are matched without them, and a cleared one is null",
         {held(1, 5, QStringLiteral("بدون سكر"))},
         [](auto &n) { return n.syncBagProductNotes({line(1, 5)}); },
         "/item-notes",
         {{"/updates/0/note", nullptr}}},
        {"an unchanged note sends nothing",
         {held(1, 5, QStringLiteral("x"))},
         [](auto &n) { return n.syncProductNote(line(1, 5, QStringLiteral(" x ")), QStringLiteral("x")); },
         nullptr,
         {}},
        {"the meta carries no version and a percentage no amount",
         {},
         [](auto &n) {
             // The flag decides whether the discount is sent at all. For a percentage the body has
             // the type but no "discount" key, and no version either.
             TableSessionMeta meta;
             meta.updateDiscount = true;
             meta.discountType = 1;
             meta.discountValue = 10;
             return n.syncSessionMeta(meta);
         },
         "/meta",
         {{"/expected_version", absent}, {"/discount", absent}, {"/discount_type", 1}}},
        {"a meta without a flag sends nothing", {}, [](auto &n) { return n.syncSessionMeta({}); }, nullptr, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        bind(row.items);
        EXPECT_TRUE(run(row.change(*notifier)));
        // A change with nothing to send still answers true, as when the item already has the note
        // "x". True thus means that the server is up to date, not that a request was made.
        if (!row.path) {
            EXPECT_EQ(server.requestCount(), 0u);
            continue;
        }
        const auto bodies = bodiesTo(pathOf(row.path));
        // Exactly one request, so a change that is correct but sent twice fails too.
        ASSERT_EQ(bodies.size(), 1u) << "to " << row.path;
        for (const auto &[pointer, expected] : row.sent) {
            const auto at = tallyra::Json::json_pointer(pointer);
            // A key sent as null is not an absent key: a cleared note must be there with null,
            // while the meta's version must not be there at all.
            if (expected == absent)
                EXPECT_FALSE(bodies[0].contains(at)) << pointer;
            else if (expected == uuid)
                EXPECT_TRUE(bodies[0].contains(at) && isUuidV4(bodies[0].at(at))) << pointer;
            else
                EXPECT_EQ(bodies[0].value(at, tallyra::Json("<missing>")), expected) << pointer;
        }
    }
}

// Goes through three states: no session at all, a session held as closed, and the same session
// after a refresh.
TEST_F(ActiveTableSessionNotifierTest, withoutAnOpenSessionNothingIsSentAndAClosedOneIsStillReadOnRefresh) {
    EXPECT_FALSE(run(notifier->syncAddedProduct(line(1, 5), std::nullopt, 1, {})));
    EXPECT_FALSE(run(notifier->syncSessionMeta({})));
    EXPECT_EQ(notifier->state().tableLabel(), QString());

    TableSession closed = bind();
    // Only the copy given to the notifier is closed; on the server the table stays open. That
    // difference is what the refresh below brings to light.
    closed.status = QStringLiteral("closed");
    notifier->setSession(closed, QStringLiteral("  "));
    EXPECT_FALSE(notifier->hasActiveSession());
    EXPECT_EQ(notifier->state().tableLabel(), QStringLiteral("طاولة 1")) << "a blank name falls back to the id";
    EXPECT_FALSE(run(notifier->syncAddedProduct(line(1, 5), std::nullopt, 1, {})));
    EXPECT_FALSE(run(notifier->syncRemovedQuantity(7, std::nullopt, 1, {})));
    EXPECT_FALSE(run(notifier->syncBagProductNotes({line(1, 5)})));
    EXPECT_FALSE(run(notifier->syncSessionMeta({})));
    // Covers both the calls above and the label, none of which may ask the server.
    EXPECT_EQ(server.requestCount(), 0u);

    const auto refreshed = runTask(notifier->refreshSession());
    ASSERT_TRUE(refreshed.ok() && *refreshed.value);
    EXPECT_TRUE((*refreshed.value)->isOpen()) << "the server's copy replaces the held one";
    EXPECT_TRUE(notifier->hasActiveSession());
    // The refresh replaces the session but not the baseline, which remains the copy given to
    // setSession().
    EXPECT_EQ(notifier->state().baselineSession->status, QStringLiteral("closed")) << "the baseline stays as bound";

    // From here reads of a session are answered with 500, so the refresh has to fall back on what
    // it holds.
    server.failWith(FailureRule::answering("/api/table-sessions/*", 500));
    const auto failed = runTask(notifier->refreshSession());
    ASSERT_TRUE(failed.ok() && *failed.value);
    EXPECT_EQ(**failed.value, *notifier->state().session) << "a failed read keeps the held session";
}

TEST_F(ActiveTableSessionNotifierTest, twoChangesStartedTogetherGoOneAfterTheOtherOnTheLastAnswersVersion) {
    const TableSession bound = bind();
    // All three are started before any is waited for. On a session at version 1 they must go out
    // with versions 1, 2 and 3 and leave it at 4; sent side by side, they would all carry 1.
    auto first = notifier->syncAddedProduct(line(1, 5), std::nullopt, 1, {});
    auto second = notifier->syncAddedProduct(line(1, 6, {}, 0, 0, 8), std::nullopt, 1, {});
    auto third = notifier->syncRemovedQuantity(7, std::nullopt, 1, {});
    EXPECT_TRUE(run(std::move(first)));
    EXPECT_TRUE(run(std::move(second)));
    EXPECT_TRUE(run(std::move(third)));

    const auto adds = bodiesTo(pathOf("/items"));
    ASSERT_EQ(adds.size(), 2u) << "no conflict, so no retry";
    EXPECT_EQ(adds[0].at("expected_version"), bound.version);
    EXPECT_EQ(adds[1].at("expected_version"), bound.version + 1);
    EXPECT_NE(adds[0].at("client_batch_uuid"), adds[1].at("client_batch_uuid"));
    EXPECT_EQ(bodiesTo(pathOf("/reduce-quantity")).at(0).at("expected_version"), bound.version + 2);
    // The third change takes back the product 7 the first one added, so product 8 alone remains.
    // This holds only if the changes kept their order.
    EXPECT_EQ(serverLines(bound.id), (std::map<std::string, double>{{"8|6|", 1}}));
    EXPECT_EQ(notifier->state().session->version, bound.version + 3);
    // Changes move the session on but not the baseline.
    EXPECT_EQ(*notifier->state().baselineSession, bound);
}

TEST_F(ActiveTableSessionNotifierTest, aChangeRefusedForAnotherRegistersChangeIsWorkedOutAgainOnceThenGivenUp) {
    // Counts the changes given up. A refusal that the second try gets over must not show up here.
    QSignalSpy refused(notifier.get(), &ActiveTableSessionNotifier::changeRefused);
    const TableSession bound = bind({held(3, 5)});
    // The other register adds a line: the held version is now stale.
    ASSERT_TRUE(resultOf(otherRegister.addItems(bound.version, {held(1, 9, {}, 8)}, bound.id)).isSuccess());
    server.clearRequests();

    // The session was bound at version 2 and the other register moved it to 3. The first try goes
    // out with 2 and is refused, the second with 3 is taken, and the 3 teas become 2.
    EXPECT_TRUE(run(notifier->syncRemovedQuantity(7, std::nullopt, 1, {})));
    const auto reduces = bodiesTo(pathOf("/reduce-quantity"));
    ASSERT_EQ(reduces.size(), 2u);
    EXPECT_EQ(reduces[0].at("expected_version"), bound.version);
    EXPECT_EQ(reduces[1].at("expected_version"), bound.version + 1) << "the conflict's session gave the version";
    EXPECT_EQ(serverLines(bound.id), (std::map<std::string, double>{{"7|5|", 2}, {"8|9|", 1}}));
    EXPECT_EQ(refused.count(), 0);
    EXPECT_FALSE(notifier->state().session->versionConflict);

    // The server refuses the notes twice: the change is given up and the screen is told.
    ServerJson current = server.store().at("table_sessions").at(0);
    // Two refusals use up the first try and the one repeat, so the change fails although the
    // server would accept a third.
    server.failWith(FailureRule::answering(pathOf("/item-notes"), 409, ServerJson{{"data", current}}, 2));
    server.clearRequests();
    EXPECT_FALSE(run(notifier->syncProductNote(line(2, 5), QStringLiteral("حار"))));
    EXPECT_EQ(bodiesTo(pathOf("/item-notes")).size(), 2u);
    EXPECT_EQ(refused.count(), 1);
    // Giving up one change does not end the binding; the next change can still be sent.
    EXPECT_TRUE(notifier->hasActiveSession());
}

// A reduction without an answer in time, or answered with an error, may still have been made: the session read
// again tells, and only one the server did not make is told as not saved.
TEST_F(ActiveTableSessionNotifierTest, aReductionWithoutAnAnswerIsReadAgainAndCountsWhenTheServerMadeIt) {
    // The one-second limit is shorter than the delay of 2500 ms set below, so in those rows the
    // answer comes too late for the register.
    HttpService impatientHttp{settingsFor(QString::fromStdString(server.baseUrl())),
                              [this] { return QString::fromStdString(token); }, HttpTimeouts{60s, 60s, 1s}};
    TableSessionRepositoryImpl impatient{impatientHttp, connectivity, deviceIdSource()};
    // Replaces the fixture's notifier by one over the impatient connection; bind() and pathOf() go
    // through the member and so use the new one.
    notifier = std::make_unique<ActiveTableSessionNotifier>(impatient);
    using NotSaved = ActiveTableSessionNotifier::NotSaved;
    struct Row {
        const char *name;
        bool made;                 // the server makes the reduction before it fails
        std::optional<int> status; // its answer; none: later than the register waits
        double held;               // what the server then holds
        std::optional<NotSaved> told;
    };
    const Row rows[] = {
        {"no answer in time, made", true, std::nullopt, 2, std::nullopt},
        {"no answer in time, not made", false, std::nullopt, 3, NotSaved::noConnection},
        {"an error after making it", true, 500, 2, std::nullopt},
        {"an error without making it", false, 500, 3, NotSaved::refused},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The rule of the previous row must not hit the requests bind() makes.
        server.clearFailures();
        const TableSession bound = bind({held(3, 5)});
        FailureRule failure =
            FailureRule::answering(pathOf("/reduce-quantity"), row.status.value_or(500), std::nullopt, 1);
        // With this set the server first carries out the reduction and then fails, so its data and
        // its answer disagree.
        failure.afterHandling = row.made;
        // A late answer is the normal one if the reduction was made and an error if not. The
        // register has stopped waiting in either case, so it has to find out by reading the
        // session.
        if (!row.status) {
            failure.delay = 2500ms;
            failure.answerNormally = row.made;
        }
        server.failWith(failure);
        QSignalSpy told(notifier.get(), &ActiveTableSessionNotifier::changeNotSaved);

        // The result follows what the server did and not what it answered: 3 teas less 1 are 2 if
        // it was made, otherwise 3 remain.
        EXPECT_EQ(run(notifier->syncRemovedQuantity(7, std::nullopt, 1, {})), row.made);
        EXPECT_EQ(serverLines(bound.id), (std::map<std::string, double>{{"7|5|", row.held}}));
        // A reduction found to have been made is not reported, even though its request failed.
        ASSERT_EQ(told.count(), row.told ? 1 : 0);
        if (row.told) {
            EXPECT_EQ(told.at(0).at(0).value<NotSaved>(), *row.told);
        }
        // The confirmed session must match the server in every row, including those where the
        // change was not saved.
        const TableSession confirmed = notifier->confirmedSession();
        ASSERT_EQ(confirmed.items.size(), 1u);
        EXPECT_EQ(confirmed.items[0].quantity, row.held) << "what the kitchen will hear of";
    }
}

// A reduction the server made whose answer is lost: the session read again is compared with the one the reduction
// was sent on, with the reduction made on it as the server makes it. Nothing else changed: the cart has nothing to
// follow. The other register put a note on the remaining teas meanwhile: the cart is told to follow, though the
// change is of the product this register reduced.
TEST_F(ActiveTableSessionNotifierTest, aChangeOfTheProductWhoseReductionLostItsAnswerIsStillFollowed) {
    const struct {
        const char *name;
        bool noteMeanwhile;
    } rows[] = {{"nothing else changed", false}, {"the other register notes the teas meanwhile", true}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        server.clearFailures();
        const TableSession bound = bind({held(3, 5)});
        FailureRule failure = FailureRule::answering(pathOf("/reduce-quantity"), 500, std::nullopt, 1);
        failure.afterHandling = true;
        // Leaves a second between the reduction being made and its failing answer. The other
        // register's note has to arrive within that time.
        failure.delay = 1s;
        server.failWith(failure);
        QSignalSpy changedElsewhere(notifier.get(), &ActiveTableSessionNotifier::orderChangedElsewhere);

        // Started but not waited for, because the other register has to act while it is still
        // under way.
        auto reducing = notifier->syncRemovedQuantity(7, std::nullopt, 1, {});
        // Waits on the server's own data for 3 to become 2. A note sent earlier would change the
        // version and have the reduction refused instead of losing its answer.
        ASSERT_TRUE(processEventsUntil([&] {
            return serverLines(bound.id) == std::map<std::string, double>{{"7|5|", 2}};
        }));
        if (row.noteMeanwhile) {
            // Reads the session again for its current version, since the reduction has raised it
            // and the bound copy is outdated.
            const TableSession now = *resultOf(otherRegister.getSession(bound.id)).data();
            std::vector<tallyra::Json> notes;
            for (const TableSessionItem &item : now.items)
                notes.push_back(TableSessionItemUpdate::note(*item.id, QStringLiteral("no sugar")));
            ASSERT_TRUE(resultOf(otherRegister.updateItemNotes(now.version, now.id, notes)).data());
        }
        EXPECT_TRUE(run(std::move(reducing))) << "made";
        // Gives a signal sent late the time to arrive, so that a count of 0 means something.
        processEventsFor(50ms);
        // A reduction by this register alone is no change from elsewhere. A note on the same
        // product is, although the reduction touched that product too.
        EXPECT_EQ(changedElsewhere.count(), row.noteMeanwhile ? 1 : 0);
        EXPECT_EQ(notifier->followPending(), row.noteMeanwhile);
    }
}

TEST_F(ActiveTableSessionNotifierTest, twoRegistersEditingOneTableLoseAndDoubleNoLine) {
    TableSessionRepositoryImpl secondRepository{otherHttp, connectivity, [] { return QStringLiteral("dev-2"); }};
    ActiveTableSessionNotifier second(secondRepository);
    const TableSession bound = bind({held(2, 5)});
    // Both notifiers start from the same copy at version 2, so from the second change on each one
    // works with a version the other has made outdated.
    second.setSession(bound, QStringLiteral("T1"));
    QSignalSpy refused(&second, &ActiveTableSessionNotifier::changeRefused);

    EXPECT_TRUE(run(notifier->syncAddedProduct(line(1, 6, {}, 0, 0, 8), std::nullopt, 1, {})));
    // The second register still holds the first version: its add is refused, read again and sent once more.
    EXPECT_TRUE(run(second.syncAddedProduct(line(1, 4, {}, 0, 0, 9), std::nullopt, 2, {})));
    EXPECT_TRUE(run(notifier->syncRemovedQuantity(7, std::nullopt, 1, {})));
    EXPECT_TRUE(run(second.syncProductNote(line(2, 4, {}, 0, 0, 9), QStringLiteral("بدون ثلج"))));
    EXPECT_TRUE(run(notifier->syncBagProductPrices({line(1, 6.5, {}, 0, 0, 8)}, std::nullopt)));

    const auto secondAdds = bodiesTo(pathOf("/items"));
    // Product 8 from the first register, then the refused try and the repeat from the second.
    ASSERT_EQ(secondAdds.size(), 3u);
    // The same client id on both tries marks them as one item, so the repeat cannot stand for
    // another one.
    EXPECT_EQ(secondAdds[1].at("items").at(0).at("client_item_uuid"),
              secondAdds[2].at("items").at(0).at("client_item_uuid"))
        << "the retry keeps the item's client id";
    // Product 7 went from 2 to 1, product 8 from 6 to 6.5, and product 9 has its quantity of 2 and
    // its note, whichever register made the change.
    EXPECT_EQ(serverLines(bound.id), (std::map<std::string, double>{{"7|5|", 1}, {"8|6.5|", 1}, {"9|4|بدون ثلج", 2}}));
    EXPECT_EQ(refused.count(), 0);
}

TEST_F(ActiveTableSessionNotifierTest, anAnswerArrivingAfterTheTableWasLeftIsDropped) {
    const TableSession bound = bind();
    FailureRule slow;
    // Taken while the session is bound; after clear() there is none to read the id from.
    slow.path = pathOf("/items");
    slow.delay = 300ms;
    // The add succeeds on the server and is merely late, so the answer dropped here is a good one
    // and not an error.
    slow.answerNormally = true;
    server.failWith(slow);

    auto adding = notifier->syncAddedProduct(line(1, 5), std::nullopt, 1, {});
    auto queued = notifier->syncAddedProduct(line(1, 6, {}, 0, 0, 8), std::nullopt, 1, {});
    // At this point the first add is on its way and the second waits behind it. Both end with
    // false, and the late answer must not bring the session back.
    notifier->clear();
    EXPECT_FALSE(run(std::move(adding)));
    EXPECT_FALSE(run(std::move(queued)));
    EXPECT_FALSE(notifier->hasActiveSession());
    EXPECT_EQ(notifier->state(), ActiveTableSessionState{});

    // The cart is a walk-in sale now: its lines never reach the table.
    EXPECT_FALSE(run(notifier->syncAddedProduct(line(1, 5), std::nullopt, 1, {})));
    // The path comes from the id bind() returned, since nothing is bound any more. One request
    // means that neither the queued add nor the one made after leaving went out.
    EXPECT_EQ(bodiesTo("/api/table-sessions/" + std::to_string(bound.id) + "/items").size(), 1u)
        << "only the add already on its way was sent";
}

TEST_F(ActiveTableSessionNotifierTest, aRefusedRepriceReplacesTheItemsAndNeverLosesThem) {
    struct Row {
        const char *name;
        int addFailures; // answers of 500 to the re-add
        bool answer;
        // Re-adds still waiting after the sync. One is kept because the old items are already off
        // the order, and without it they would be lost.
        std::size_t pending;
    };
    const Row rows[] = {
        {"the re-add goes through", 0, true, 0},
        {"the re-add fails once and is tried again", 1, true, 0},
        {"the re-add keeps failing and waits for the next sync", 4, false, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        server.clearFailures();
        const TableSession bound = bind({held(2, 10), held(1, 3, {}, 8)});
        // Refusing the new price makes the notifier take the items off at the old price and add
        // them again at the new one.
        server.failWith(FailureRule::answering(pathOf("/item-prices"), 422, ServerJson{{"message", "Price locked"}}));
        if (row.addFailures)
            server.failWith(FailureRule::answering(pathOf("/items"), 500, std::nullopt, row.addFailures));

        // The cart has product 7 at 12 instead of 10 and product 8 still at 3, so only the first
        // needs replacing. False means the server does not match the cart yet.
        EXPECT_EQ(run(notifier->syncBagProductPrices({line(2, 12), line(1, 3, {}, 0, 0, 8)}, std::nullopt)),
                  row.answer);
        EXPECT_EQ(pathsSent().at(0), "item-prices");
        EXPECT_EQ(pathsSent().at(1), "reduce-quantity") << "the re-priced line only: product 8 kept its price";
        EXPECT_EQ(pathsSent().at(2), "items");
        EXPECT_EQ(notifier->pendingReAdds(), row.pending);
        if (row.pending) {
            // With the server working again, a sync about another product is enough to send what
            // was waiting.
            server.clearFailures();
            EXPECT_TRUE(run(notifier->syncProductNote(line(1, 3, {}, 0, 0, 8), QStringLiteral("x"))))
                << "the next sync sends the waiting re-add first";
            EXPECT_EQ(notifier->pendingReAdds(), 0u);
        }
        std::map<std::string, double> cart{{"7|12|", 2}, {"8|3|", 1}};
        // In this row the sync that sent the waiting re-add also put the note "x" on product 8, so
        // that line is expected with it.
        if (row.pending)
            cart = {{"7|12|", 2}, {"8|3|x", 1}};
        EXPECT_EQ(serverLines(bound.id), cart) << "the server ends equal to the cart";
    }

    // Refused while every item already has the line's price: nothing to replace.
    const TableSession unchanged = bind({held(1, 10)});
    server.clearFailures();
    server.failWith(FailureRule::answering(pathOf("/item-prices"), 422));
    // 10.00001 counts as the price of 10 already held. The refusal then changes nothing, the
    // answer is true, and no item is taken off and added again.
    EXPECT_TRUE(run(notifier->syncBagProductPrices({line(1, 10.00001)}, std::nullopt)));
    EXPECT_EQ(pathsSent(), std::vector<std::string>{"item-prices"});
    EXPECT_EQ(serverLines(unchanged.id), (std::map<std::string, double>{{"7|10|", 1}}));
}

// The close of a paid order goes under the caller's close id. A conflict's open copy stays bound; the close made ends
// the binding; the same id sent again for the order no longer bound is answered as the close already made, while
// another id is refused as another register's.
TEST_F(ActiveTableSessionNotifierTest, closingForPaymentUnderOneCloseIdIsThisRegistersAtEveryTry) {
    const TableSession bound = bind({held(1, 5)});
    // Taken now because the close that works ends the binding, and pathOf() needs one.
    const std::string closePath = pathOf("/close");
    server.failWith(
        FailureRule::answering(closePath, 409, ServerJson{{"data", server.store().at("table_sessions").at(0)}}, 1));
    // One id for the whole payment. Trying again under it is what lets the server tell a repeat
    // from another close.
    const QString closeId = newId();
    auto kept = runTask(notifier->closeForPayment(bound.id, closeId, QStringLiteral("INV-1-000007")));
    ASSERT_TRUE(kept.ok() && *kept.value && (*kept.value)->data());
    EXPECT_TRUE((*kept.value)->data()->isOpen());
    EXPECT_TRUE(notifier->hasActiveSession()) << "a session still open stays bound";
    // Unlike a change to the items, a refused close is not repeated by the notifier; the caller
    // has to ask again.
    EXPECT_EQ(requestsTo(closePath).size(), 1u) << "a close is never sent again by itself";

    // The refusal was set for one answer, so this try reaches the server and closes the order.
    auto closed = runTask(notifier->closeForPayment(bound.id, closeId, QStringLiteral("INV-1-000007")));
    ASSERT_TRUE(closed.ok() && *closed.value && (*closed.value)->data());
    EXPECT_FALSE((*closed.value)->data()->isOpen());
    EXPECT_FALSE((*closed.value)->data()->versionConflict);
    EXPECT_EQ(notifier->state(), ActiveTableSessionState{});
    EXPECT_EQ(server.store().at("table_sessions").at(0).at("invoice_ref"), "INV-1-000007");

    // Nothing is bound here, so the order is found by the id passed in. The server knows the close
    // id and gives back the closed session without a conflict.
    auto again = runTask(notifier->closeForPayment(bound.id, closeId, QStringLiteral("INV-1-000007")));
    ASSERT_TRUE(again.ok() && *again.value && (*again.value)->data());
    EXPECT_FALSE((*again.value)->data()->versionConflict) << "the close already made is this register's";
    auto other = runTask(notifier->closeForPayment(bound.id, newId(), QStringLiteral("INV-2-000001")));
    ASSERT_TRUE(other.ok() && *other.value && (*other.value)->data());
    EXPECT_TRUE((*other.value)->data()->versionConflict) << "another close of the paid order";
    // The refused close carried another invoice, and the order must keep the reference of the one
    // that paid it.
    EXPECT_EQ(server.store().at("table_sessions").at(0).at("invoice_ref"), "INV-1-000007");
}

TEST_F(ActiveTableSessionNotifierTest, theProvidersNotifierIsTheBridgesUntilTheContainerGoes) {
    auto container = std::make_unique<ProviderContainer>();
    // Set before the first read, so that the notifier the provider makes works against the test's
    // server.
    container->overrideWithValue(tableSessionRepositoryProvider, repository);
    // The fixture's own notifier goes first, leaving the provider's as the only one.
    notifier.reset();
    ActiveTableSessionNotifier &made = container->read(activeTableSessionProvider);
    EXPECT_EQ(ActiveTableSessionBridge::holder(), &made);
    // Having a holder is not having a session: the bridge answers false until a table is bound.
    EXPECT_FALSE(ActiveTableSessionBridge::hasActiveSession());
    made.setSession(*resultOf(otherRegister.openTable(newId(), 2)).data());
    EXPECT_TRUE(ActiveTableSessionBridge::hasActiveSession());
    EXPECT_EQ(ActiveTableSessionBridge::activeSession(), &made);
    // `made` refers to the notifier that goes with the container and must not be used after this.
    // The bridge has to let go of it as well, or it would hand out a pointer to a destroyed
    // object.
    container.reset();
    EXPECT_EQ(ActiveTableSessionBridge::holder(), nullptr);
    EXPECT_FALSE(ActiveTableSessionBridge::hasActiveSession());
}
