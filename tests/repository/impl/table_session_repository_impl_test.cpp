/*
 * Drives the table session repository against the local test server and pins the JSON it sends,
 * the way it reads answers and what it makes of conflicts. A session opens at version 1, and
 * adding, reducing or updating items raises the version by one, so a test hands the version of the
 * last answer to the next change. A change sent with an old version is answered with a conflict,
 * which some calls turn into a success holding the current session and others into an error.
 * Bodies are compared as dumped text, so key order and number format count as well as values.
 */
#include "repository/impl/table_session_repository_impl.h"

#include "repository/impl/server_repository_test.h"

#include <gtest/gtest.h>

#include <QUuid>

using namespace tallyra;
using namespace tallyra::test;
using localserver::FailureRule;
using localserver::Shape;
using ServerJson = localserver::Json;

namespace {

// The variation id is the product id times ten, so product 7 has variation 70; calls that name a
// line by product and variation rely on that. Modifiers, discount and note stay unset.
TableSessionItem item(std::int64_t productId, double quantity, const char *uuid) {
    TableSessionItem line;
    line.client_item_uuid = QString::fromLatin1(uuid);
    line.product_id = productId;
    line.variation_id = productId * 10;
    line.unit_id = 1;
    line.product_name = QStringLiteral("منتج %1").arg(productId);
    line.sku = QStringLiteral("SKU-%1").arg(productId);
    line.quantity = quantity;
    line.unit_price = 12.5;
    line.tax = 1.63;
    return line;
}

// A meta change with what `set` sets.
TableSessionMetaChange meta(const std::function<void(TableSessionMetaChange &)> &set) {
    TableSessionMetaChange change;
    set(change);
    return change;
}

// Copies the error out of the result, so that results of different types can be compared in one
// way. A success gives nullopt, which then fails the comparison with an expected error instead of
// dereferencing a missing one.
template <typename T>
std::optional<NetworkExceptions> failureOf(const ApiResult<T> &result) {
    return result.error() ? std::optional(*result.error()) : std::nullopt;
}

class TableSessionRepositoryImplTest : public LocalServerTest {
protected:
    TableSessionRepositoryImpl repository{http, connectivity, deviceIdSource()};

    // The default id is made anew on each call, so two opens count as separate attempts unless a
    // test passes an id. After a failure an empty session is returned, so the caller can go on
    // without a null check.
    TableSession open(std::int64_t tableId, const QString &uuid = QUuid::createUuid().toString()) {
        auto result = resultOf(repository.openTable(uuid, tableId));
        EXPECT_TRUE(result.isSuccess()) << result.toString().toStdString();
        return result.data() ? *result.data() : TableSession{};
    }
    // Gives a session at version 2 with two lines: two of product 7 at index 0 and one of product
    // 8 at index 1. The tests below count on both the version and the order.
    TableSession withItems(std::int64_t tableId) {
        const TableSession opened = open(tableId);
        auto added = resultOf(repository.addItems(opened.version, {item(7, 2, "i-7"), item(8, 1, "i-8")}, opened.id));
        EXPECT_TRUE(added.isSuccess()) << added.toString().toStdString();
        return added.data() ? *added.data() : TableSession{};
    }
    // The JSON body of the last request to a path.
    tallyra::Json lastBody(const std::string &path) {
        // Without a request to the path the result is a null Json, so a comparison with an
        // expected body fails instead of reading from an empty list.
        const auto requests = requestsTo(path);
        return requests.empty() ? tallyra::Json() : parseJson(requests.back().body);
    }
    // The keys come in the order they were sent, and the comparisons are between lists, so a
    // reordered body fails too.
    std::vector<std::string> keysOf(const tallyra::Json &object) {
        std::vector<std::string> keys;
        for (const auto &[key, value] : object.items())
            keys.push_back(key);
        return keys;
    }
};

} // namespace

TEST_F(TableSessionRepositoryImplTest, aTableIsOpenedFilledAndClosedWithTheBodiesTheServerExpects) {
    const QString openId = QStringLiteral("open-1");
    const TableSession opened = open(3, openId);
    EXPECT_EQ(opened.table_id, 3);
    EXPECT_EQ(opened.version, 1);
    EXPECT_EQ(lastBody("/api/table-sessions").dump(),
              R"({"device_id":"dev-1","table_id":3,"client_open_uuid":"open-1"})");

    TableSessionItem withModifiers = item(9, 1, "i-9");
    // Without a variation the line must later be named by its product alone: reduceQuantity()
    // below passes nullopt, and the body carries an explicit null.
    withModifiers.variation_id.reset();
    withModifiers.modifiers = std::vector<tallyra::Json>{tallyra::Json{{"detail_id", 101}, {"quantity", 1.0}}};
    auto added = resultOf(repository.addItems(1, {item(7, 2, "i-7"), withModifiers}, opened.id));
    ASSERT_TRUE(added.isSuccess()) << added.toString().toStdString();
    EXPECT_EQ(added.data()->version, 2);
    ASSERT_EQ(added.data()->items.size(), 2u);
    EXPECT_EQ(added.data()->items[0].client_item_uuid, QStringLiteral("i-7"));
    const std::string itemsPath = "/api/table-sessions/" + std::to_string(opened.id) + "/items";
    const tallyra::Json sent = lastBody(itemsPath);
    EXPECT_EQ(keysOf(sent), (std::vector<std::string>{"device_id", "client_batch_uuid", "expected_version", "items"}));
    // The first line has no modifiers, and its keys show that the modifiers key is then left out,
    // while variation_id and note are among the keys sent for every line checked here.
    EXPECT_EQ(keysOf(sent.at("items").at(0)),
              (std::vector<std::string>{"client_item_uuid", "product_id", "variation_id", "unit_id", "product_name",
                                        "sku", "quantity", "unit_price", "discount", "discount_type", "discount_value",
                                        "tax", "note"}));
    EXPECT_EQ(sent.at("items").at(1).at("modifiers"), withModifiers.toAddPayload().at("modifiers"));
    // A whole quantity is still sent as a decimal number, 2.0 and not 2; only the dumped text
    // shows the difference.
    EXPECT_EQ(sent.at("items").at(0).at("quantity").dump(), "2.0");

    // Product 9 was added with quantity 1, so taking 1 away removes its line and one item is left.
    // The version goes from 2 to 3, the one the close below must send.
    auto reduced = resultOf(repository.reduceQuantity(2, 9, opened.id, std::nullopt, 1.0));
    ASSERT_TRUE(reduced.isSuccess()) << reduced.toString().toStdString();
    EXPECT_EQ(reduced.data()->items_count, 1);
    EXPECT_EQ(lastBody("/api/table-sessions/" + std::to_string(opened.id) + "/reduce-quantity").dump(),
              R"({"device_id":"dev-1","expected_version":2,"product_id":9,"variation_id":null,"quantity":1.0})");

    auto closed = resultOf(repository.closeSession(QStringLiteral("close-1"), reduced.data()->version, opened.id));
    ASSERT_TRUE(closed.isSuccess()) << closed.toString().toStdString();
    EXPECT_FALSE(closed.data()->isOpen());
    EXPECT_EQ(lastBody("/api/table-sessions/" + std::to_string(opened.id) + "/close").dump(),
              R"({"device_id":"dev-1","expected_version":3,"client_close_uuid":"close-1"})");
    server.flush();
    EXPECT_EQ(server.store().at("table_sessions").at(0).at("status"), "closed");
}

TEST_F(TableSessionRepositoryImplTest, aSessionClosedForAnInvoiceNamesIt) {
    // Nothing was added, so the session is closed at version 1. The invoice_ref key appears only
    // because a reference is passed; the close in the test before this one has no such key.
    const TableSession opened = open(4);
    auto closed = resultOf(
        repository.closeSession(QStringLiteral("close-4"), opened.version, opened.id, QStringLiteral("INV-7")));
    ASSERT_TRUE(closed.isSuccess()) << closed.toString().toStdString();
    EXPECT_EQ(closed.data()->invoice_ref, QStringLiteral("INV-7"));
    EXPECT_EQ(lastBody("/api/table-sessions/" + std::to_string(opened.id) + "/close").dump(),
              R"({"device_id":"dev-1","expected_version":1,"client_close_uuid":"close-4","invoice_ref":"INV-7"})");
}

TEST_F(TableSessionRepositoryImplTest, everyItemsRequestHasABatchIdOfItsOwn) {
    const TableSession opened = open(1);
    // Both requests carry the very same line with the same client_item_uuid, so a batch id derived
    // from the items would repeat. The second call needs version 2, because the first raised it.
    ASSERT_TRUE(resultOf(repository.addItems(1, {item(7, 1, "i-7")}, opened.id)).isSuccess());
    ASSERT_TRUE(resultOf(repository.addItems(2, {item(7, 1, "i-7")}, opened.id)).isSuccess());
    const auto sent = requestsTo("/api/table-sessions/" + std::to_string(opened.id) + "/items");
    ASSERT_EQ(sent.size(), 2u);
    const auto batch = [](const localserver::ReceivedRequest &request) {
        return parseJson(request.body).at("client_batch_uuid").get<std::string>();
    };
    EXPECT_NE(batch(sent[0]), batch(sent[1]));
    // QUuid::fromString() gives a null id for text it cannot parse, so this checks the format and
    // not just that the text is there.
    EXPECT_FALSE(QUuid::fromString(QString::fromStdString(batch(sent[0]))).isNull());
}

TEST_F(TableSessionRepositoryImplTest, aMetaChangeSendsOnlyTheGroupsItSets) {
    const TableSession opened = open(2);
    struct Row {
        const char *name;
        TableSessionMetaChange change;
        const char *body;
    };
    // A flag decides whether a group is sent, and its values decide what is sent: a customer flag
    // without values clears the customer with nulls. A discount of type 0 sends its amount twice,
    // as discount_value and discount. With type 1 only the rate of 10.0 goes out and the amount
    // 4.2 is dropped. A discount flag alone sends type 0 with value 0.0, which removes the
    // discount.
    const Row rows[] = {
        {"nothing", {}, R"({"device_id":"dev-1"})"},
        {"price list", meta([](auto &c) {
             c.priceList = true;
             c.priceListId = 2;
         }),
         R"({"device_id":"dev-1","selling_price_group_id":2})"},
        {"customer cleared", meta([](auto &c) { c.customer = true; }),
         R"({"device_id":"dev-1","customer_id":null,"customer_name":null})"},
        {"amount", meta([](auto &c) {
             c.discount = true;
             c.discountType = 0;
             c.discountAmount = 5.0;
         }),
         R"({"device_id":"dev-1","discount_type":0,"discount_value":5.0,"discount":5.0})"},
        {"percentage", meta([](auto &c) {
             c.discount = true;
             c.discountType = 1;
             c.discountValue = 10.0;
             c.discountAmount = 4.2;
         }),
         R"({"device_id":"dev-1","discount_type":1,"discount_value":10.0})"},
        {"no discount", meta([](auto &c) { c.discount = true; }),
         R"({"device_id":"dev-1","discount_type":0,"discount_value":0.0})"},
    };
    const std::string path = "/api/table-sessions/" + std::to_string(opened.id) + "/meta";
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // updateMeta() takes no expected version, so the rows can follow one another on one
        // session without tracking it.
        auto result = resultOf(repository.updateMeta(opened.id, row.change));
        EXPECT_TRUE(result.isSuccess()) << result.toString().toStdString();
        EXPECT_EQ(lastBody(path).dump(), row.body);
    }
    // The server applied the last discount change: none.
    EXPECT_EQ(resultOf(repository.getSession(opened.id)).data()->discount_value, 0.0);
}

TEST_F(TableSessionRepositoryImplTest, itemUpdatesAreSentInTheShapesTheServerReads) {
    const TableSession opened = withItems(1);
    const std::int64_t itemId = *opened.items.at(0).id; // 2 x 12.5
    const std::string id = std::to_string(itemId);
    const std::vector<tallyra::Json> modifiers{tallyra::Json{{"id", 3}, {"quantity", 1.0}}};
    using Update = TableSessionItemUpdate;
    using Call = QCoro::Task<ApiResult<TableSession>> (TableSessionRepository::*)(std::int64_t, std::int64_t,
                                                                                  std::vector<tallyra::Json>);
    // The three update calls share one signature, so a row can name its call by a member pointer.
    // The text in sent is the single entry expected in the updates list, and check looks at the
    // first line of the answer.
    struct Row {
        const char *name;
        Call call;
        const char *suffix;
        tallyra::Json update;
        std::string sent;
        std::function<void(const TableSessionItem &)> check;
    };
    // The rows run on one session and build on each other. The second sets the price to 11.5, so
    // the percentage row expects 10 % of 2 x 11.5 = 23, which is 2.3. Moving or removing a price
    // row changes that figure.
    const Row rows[] = {
        {"price", &TableSessionRepository::updateItemPrices, "/item-prices", Update::price(itemId, 11.0),
         R"({"item_id":)" + id + R"(,"unit_price":11.0})",
         [](const TableSessionItem &item) { EXPECT_EQ(item.unit_price, 11.0); }},
        {"price with modifiers", &TableSessionRepository::updateItemPrices, "/item-prices",
         Update::price(itemId, 11.5, modifiers),
         R"({"item_id":)" + id + R"(,"unit_price":11.5,"modifiers":[{"id":3,"quantity":1.0}]})",
         [&](const TableSessionItem &item) { EXPECT_EQ(item.modifiers, modifiers); }},
        {"amount discount", &TableSessionRepository::updateItemDiscounts, "/item-discounts",
         Update::amountDiscount(itemId, 2.5),
         R"({"item_id":)" + id + R"(,"discount_type":0,"discount_value":2.5,"discount":2.5})",
         [](const TableSessionItem &item) {
             EXPECT_EQ(item.discount_type, 0);
             EXPECT_EQ(item.discount, 2.5);
         }},
        {"percentage discount", &TableSessionRepository::updateItemDiscounts, "/item-discounts",
         Update::percentageDiscount(itemId, 10.0),
         R"({"item_id":)" + id + R"(,"discount_type":1,"discount_value":10.0})",
         [](const TableSessionItem &item) {
             EXPECT_EQ(item.discount_type, 1);
             EXPECT_DOUBLE_EQ(item.discount, 2.3); // 10 % of 2 x 11.5, worked out by the server
         }},
        {"note", &TableSessionRepository::updateItemNotes, "/item-notes",
         Update::note(itemId, QStringLiteral("بدون بصل")), R"({"item_id":)" + id + R"(,"note":"بدون بصل"})",
         [](const TableSessionItem &item) { EXPECT_EQ(item.note, QStringLiteral("بدون بصل")); }},
        {"note cleared", &TableSessionRepository::updateItemNotes, "/item-notes", Update::note(itemId, std::nullopt),
         R"({"item_id":)" + id + R"(,"note":null})",
         [](const TableSessionItem &item) { EXPECT_EQ(item.note, std::nullopt); }},
    };
    // Starts at 2 after withItems() and grows by one per row, so the sixth row sends 7 and leaves
    // 8.
    std::int64_t version = opened.version;
    TableSessionRepository &calls = repository;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto result = resultOf((calls.*row.call)(version, opened.id, {row.update}));
        ASSERT_TRUE(result.isSuccess()) << result.toString().toStdString();
        EXPECT_EQ(lastBody("/api/table-sessions/" + std::to_string(opened.id) + row.suffix).dump(),
                  R"({"device_id":"dev-1","expected_version":)" + std::to_string(version) + R"(,"updates":[)" +
                      row.sent + "]}");
        // This stops the test at the first wrong version, because every later row would otherwise
        // be refused as stale and hide the cause.
        ASSERT_EQ(result.data()->version, version + 1);
        version = result.data()->version;
        row.check(result.data()->items.at(0));
    }
}

TEST_F(TableSessionRepositoryImplTest, aConflictCarryingTheSessionIsASuccessOnlyWhereThatSessionIsKept) {
    const TableSession current = withItems(1);
    const TableSession other = withItems(2);
    ASSERT_EQ(current.version, 2);
    const std::int64_t id = current.id;
    // The session is at version 2 after its items were added, so 1 is a version it really had and
    // another change has since replaced.
    const std::int64_t stale = 1;
    const std::int64_t firstItem = *current.items.at(0).id;

    struct Row {
        const char *name;
        std::function<ApiResult<TableSession>()> call;
    };
    // These calls answer a conflict with the session the server sent along. They can share one
    // session because each change is refused and leaves it as it was for the next row.
    const Row kept[] = {
        {"reduceQuantity", [&] { return resultOf(repository.reduceQuantity(stale, 7, id, 70, 1)); }},
        {"updateItemPrices",
         [&] {
             return resultOf(repository.updateItemPrices(stale, id, {{{"item_id", firstItem}, {"unit_price", 9.0}}}));
         }},
        {"updateItemDiscounts",
         [&] {
             return resultOf(repository.updateItemDiscounts(
                 stale, id, {{{"item_id", firstItem}, {"discount_type", 1}, {"discount_value", 10.0}}}));
         }},
        {"updateItemNotes",
         [&] {
             return resultOf(repository.updateItemNotes(stale, id, {{{"item_id", firstItem}, {"note", "بدون بصل"}}}));
         }},
        {"transferTable", [&] { return resultOf(repository.transferTable(stale, id, 5)); }},
        {"markCheckPrinted", [&] { return resultOf(repository.markCheckPrinted(stale, id)); }},
        {"closeSession", [&] { return resultOf(repository.closeSession(QStringLiteral("c"), stale, id)); }},
        // Another register opened the table first.
        {"openTable", [&] { return resultOf(repository.openTable(QStringLiteral("another register"), 1)); }},
    };
    // The whole session is compared, not just its id, so a row also fails if its change did get
    // through or if the mark is missing.
    TableSession marked = current;
    marked.versionConflict = true;
    for (const Row &row : kept) {
        SCOPED_TRACE(row.name);
        const auto result = row.call();
        ASSERT_TRUE(result.isSuccess()) << result.toString().toStdString();
        EXPECT_EQ(*result.data(), marked) << "the session is kept and marked: the change was not made";
    }
    EXPECT_FALSE(resultOf(repository.getSession(id)).data()->versionConflict) << "an ordinary answer is not marked";

    // Adding and moving items give an error for the same stale version, with the server's message
    // as its text. The caller gets no session to go on with and has to fetch it.
    const NetworkExceptions changed =
        NetworkExceptions::defaultError(QStringLiteral("The session was changed by another register."));
    EXPECT_EQ(failureOf(resultOf(repository.addItems(stale, {item(9, 1, "i-9")}, id))), changed);
    EXPECT_EQ(failureOf(resultOf(repository.transferItems(stale, {firstItem}, id, other.id))), changed);

    // The calls that never keep a conflict's session, even when it carries one.
    server.failWith(FailureRule::answering("/api/table-sessions*", 409, ServerJson{{"data", current.toJson()}}));
    // The answer carries a session but no message, so the error is the general conflict. The star
    // in the path makes one rule cover the poll, the single session and its meta change.
    EXPECT_EQ(failureOf(resultOf(repository.updateMeta(id, meta([](auto &c) { c.priceList = true; })))),
              NetworkExceptions::conflict());
    EXPECT_EQ(failureOf(resultOf(repository.getSession(id))), NetworkExceptions::conflict());
    EXPECT_EQ(failureOf(resultOf(repository.poll(std::nullopt))), NetworkExceptions::conflict());
    // The rule was set without a count and would go on answering, so it is removed before the next
    // one is tried.
    server.clearFailures();

    // A conflict without a session is an error for every call.
    server.failWith(FailureRule::answering("/api/table-sessions", 409, ServerJson{{"message", "Busy"}}));
    // Table 4 is free, so the conflict comes from the rule alone. Opening keeps a conflict's
    // session when there is one; here there is none, and the message becomes the error.
    EXPECT_EQ(failureOf(resultOf(repository.openTable(QStringLiteral("x"), 4))),
              NetworkExceptions::defaultError(QStringLiteral("Busy")));
}

TEST_F(TableSessionRepositoryImplTest, everyAnswerShapeGivesTheSession) {
    const TableSession opened = withItems(1);
    for (const Shape shape : {Shape::dataSession, Shape::bareSession, Shape::nestedSession}) {
        SCOPED_TRACE(int(shape));
        server.setShape("/api/table-sessions", shape);
        // The session is compared as a whole with the one read in the usual shape, so a field lost
        // in one of the wrappings shows up.
        EXPECT_EQ(*resultOf(repository.getSession(opened.id)).data(), opened);
    }
    // An answer that is not an object reads as an empty session, not as an error.
    server.failWith(FailureRule::editing("/api/table-sessions/*", [](ServerJson &a) { a = "ok"; }));
    // Success alone does not prove that a session came back; a caller that needs one has to look
    // at the id, which is 0 here.
    auto odd = resultOf(repository.getSession(opened.id));
    ASSERT_TRUE(odd.isSuccess());
    EXPECT_EQ(odd.data()->id, 0);
}

TEST_F(TableSessionRepositoryImplTest, itemsMoveBetweenSessionsAndTheTargetComesInEveryShape) {
    // Sessions of earlier rounds stay open, so each round takes new tables: sources 1, 2 and 3
    // with targets 5, 6 and 7. Using a table twice would meet the session already open there.
    int table = 0;
    for (const Shape shape : {Shape::dataSession, Shape::bareSession, Shape::nestedSession}) {
        SCOPED_TRACE(int(shape));
        // Only the transfer is to be answered in the shape under test, so the setup of every round
        // goes back to the usual one first.
        server.setShape("/api/table-sessions", Shape::dataSession);
        const TableSession from = withItems(++table);
        const TableSession to = open(table + 4);
        server.setShape("/api/table-sessions", shape);
        // Index 1 is the line of product 8, so i-8 has to turn up in the target while the line of
        // product 7 stays behind.
        auto moved = resultOf(repository.transferItems(from.version, {*from.items.at(1).id}, from.id, to.id));
        ASSERT_TRUE(moved.isSuccess()) << moved.toString().toStdString();
        EXPECT_EQ(moved.data()->session.id, from.id);
        EXPECT_EQ(moved.data()->session.items.size(), 1u);
        ASSERT_TRUE(moved.data()->target_session);
        EXPECT_EQ(moved.data()->target_session->id, to.id);
        ASSERT_EQ(moved.data()->target_session->items.size(), 1u);
        EXPECT_EQ(moved.data()->target_session->items[0].client_item_uuid, QStringLiteral("i-8"));
        // The version sent is that of the source session. The target is named by its id only, and
        // its version is not part of the body.
        EXPECT_EQ(lastBody("/api/table-sessions/" + std::to_string(from.id) + "/transfer-items").dump(),
                  R"({"device_id":"dev-1","expected_version":2,"target_session_id":)" + std::to_string(to.id) +
                      R"(,"item_ids":[)" + std::to_string(*from.items.at(1).id) + "]}");
    }
}

TEST_F(TableSessionRepositoryImplTest, pollsAskForChangesSinceTheServersLastTime) {
    const TableSession first = withItems(1);
    const TableSession second = open(2);
    // An empty time counts as none: the query below has no since parameter, and both open sessions
    // come back.
    auto all = resultOf(repository.poll(QString()));
    ASSERT_TRUE(all.isSuccess());
    EXPECT_EQ(all.data()->sessions.size(), 2u);
    ASSERT_TRUE(all.data()->server_time);
    EXPECT_EQ(requestsTo("/api/table-sessions").back().rawQuery, "device_id=dev-1");

    ASSERT_TRUE(resultOf(repository.closeSession(QStringLiteral("c-2"), second.version, second.id)).isSuccess());
    auto changes = resultOf(repository.poll(all.data()->server_time));
    ASSERT_TRUE(changes.isSuccess());
    // The first session did not change after the first poll, so it is not listed, and the closed
    // one is reported in closed_since instead of sessions. An empty list therefore does not mean
    // that no session is open, as the last check of this test shows.
    EXPECT_TRUE(changes.data()->sessions.empty());
    ASSERT_EQ(changes.data()->closed_since.size(), 1u);
    EXPECT_EQ(changes.data()->closed_since[0].table_id, 2);
    // The server's own time is handed back unchanged, so the register's clock plays no part in
    // what counts as a change.
    EXPECT_EQ(requestsTo("/api/table-sessions").back().queryValue("since"), all.data()->server_time->toStdString());
    EXPECT_EQ(resultOf(repository.getSession(first.id)).data()->items.size(), 2u);
}

TEST_F(TableSessionRepositoryImplTest, offlineEveryCallFailsAtOnceWithoutARequest) {
    online = false;
    const NetworkExceptions none = NetworkExceptions::noInternetConnection();
    // The ids and versions name nothing that exists and some lists are empty, which does not
    // matter: the connection is checked before anything is sent. A call that succeeded would add
    // nullopt here and fail the comparison below.
    std::vector<std::optional<NetworkExceptions>> failures{
        failureOf(resultOf(repository.poll(std::nullopt))),
        failureOf(resultOf(repository.getSession(1))),
        failureOf(resultOf(repository.openTable(QStringLiteral("o"), 1))),
        failureOf(resultOf(repository.addItems(1, {item(7, 1, "i")}, 1))),
        failureOf(resultOf(repository.reduceQuantity(1, 7, 1, std::nullopt, 1))),
        failureOf(resultOf(repository.updateItemPrices(1, 1, {}))),
        failureOf(resultOf(repository.updateItemDiscounts(1, 1, {}))),
        failureOf(resultOf(repository.updateItemNotes(1, 1, {}))),
        failureOf(resultOf(repository.updateMeta(1, {}))),
        failureOf(resultOf(repository.transferItems(1, {1}, 1, 2))),
        failureOf(resultOf(repository.transferTable(1, 1, 2))),
        failureOf(resultOf(repository.markCheckPrinted(1, 1))),
        failureOf(resultOf(repository.closeSession(QStringLiteral("c"), 1, 1, QStringLiteral("INV-1")))),
    };
    for (const auto &failure : failures)
        EXPECT_EQ(failure, none);
    EXPECT_EQ(server.requestCount(), 0u);
}
