/*
 * Checks how a table's session and its lines are read from server JSON, and the two forms in which
 * they are written. Reading is lenient throughout these cases: a value of the wrong type gives a
 * default or an empty field instead of an exception, and some fields are looked up under a second
 * spelling. The session reader builds its lines with the item reader, and both follow the same
 * discount rules. Of the writers, toJson keeps the whole record so that it can be read back, while
 * toAddPayload keeps only part of a line.
 */
#include "models/data/table_session.h"
#include "models/model_test_support.h"

#include <gtest/gtest.h>

using namespace tallyra;
using tallyra::test::json;
using tallyra::test::keysOf;

namespace {

TEST(TableSession, readsVersionStatusAndIdsLeniently) {
    struct Case {
        const char *json;
        std::int64_t version;
        bool open;
        std::int64_t tableId;
        std::optional<std::int64_t> hallId;
    };
    // The version falls back to 1, table_id to 0 and hall_id to no value. A real number is cut to
    // its whole part, 7.9 to 7, but a text must be whole itself, so "12.5" is unreadable;
    // hexadecimal text is accepted, "0x0C" giving 12. A status that is missing or null counts as
    // open, while "closed" and the number 5 do not.
    const Case cases[] = {
        {R"({})", 1, true, 0, std::nullopt},
        {R"({"version": "7", "status": "closed"})", 7, false, 0, std::nullopt},
        {R"({"version": 7.9, "status": null, "table_id": 12, "hall_id": "3"})", 7, true, 12, 3},
        {R"({"version": "abc", "table_id": "12.5", "hall_id": "12.5"})", 1, true, 0, std::nullopt},
        {R"({"version": [1], "table_id": "0x0C", "hall_id": true, "status": 5})", 1, false, 12, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        const TableSession session = TableSession::fromJson(json(c.json));
        EXPECT_EQ(session.version, c.version);
        EXPECT_EQ(session.isOpen(), c.open);
        EXPECT_EQ(session.table_id, c.tableId);
        EXPECT_EQ(session.hall_id, c.hallId);
    }
}

TEST(TableSession, countsOnlyTheMapItemsUnlessTheServerGivesACount) {
    // Empty maps still count as items, because only the kind of the entry matters and not its
    // content.
    EXPECT_EQ(TableSession::fromJson(json(R"({"items": [{}, {}, {}]})")).items_count, 3);
    // The 7 is left out of both the list and the count, so the map with id 2 moves up to index 1.
    const TableSession mixed = TableSession::fromJson(json(R"({"items": [{"id": 1}, 7, {"id": 2}]})"));
    EXPECT_EQ(mixed.items_count, 2);
    ASSERT_EQ(mixed.items.size(), 2u);
    EXPECT_EQ(mixed.items[1].id, 2);
    // A count sent by the server wins over the two items in the list, even as text.
    EXPECT_EQ(TableSession::fromJson(json(R"({"items": [{}, {}], "items_count": "5"})")).items_count, 5);
    // A single map in place of the list is not taken as a list of one.
    EXPECT_TRUE(TableSession::fromJson(json(R"({"items": {"id": 1}})")).items.empty());
}

TEST(TableSession, takesTheDiscountValueFromWhicheverSpellingIsThere) {
    struct Case {
        const char *json;
        double value;
        std::int64_t type;
    };
    // The value comes from discount_value, then from discountValue when the first is null. The
    // plain discount amount stands in when discount_value is absent: {"discount": 5} gives 5, but
    // adding "discount_value": null gives 0. For the type, null moves on to the second spelling,
    // whereas 0 is a real value and stops there.
    const Case cases[] = {
        {R"({"discount": 5})", 5.0, 0},
        {R"({"discount": 5, "discount_value": null})", 0.0, 0},
        {R"({"discount": 5, "discount_value": null, "discountValue": "7.5"})", 7.5, 0},
        {R"({"discount": 5, "discount_value": 10, "discountValue": 7.5})", 10.0, 0},
        {R"({"discount_type": null, "discountType": 1})", 0.0, 1},
        {R"({"discount_type": 0, "discountType": 1})", 0.0, 0},
        {R"({"discount_type": "x"})", 0.0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        const TableSession session = TableSession::fromJson(json(c.json));
        EXPECT_EQ(session.discount_value, c.value);
        EXPECT_EQ(session.discount_type, c.type);
        // The same text goes through the item reader, so the two readers cannot drift apart on
        // these rules.
        const TableSessionItem item = TableSessionItem::fromJson(json(c.json));
        EXPECT_EQ(item.discount_value, c.value);
        EXPECT_EQ(item.discount_type, c.type);
    }
}

TEST(TableSession, readsAmountsFlagsAndTextsWithoutThrowing) {
    // One answer mixes usable and unusable values, so that a bad field is seen not to spoil its
    // neighbours.
    const TableSession session = TableSession::fromJson(json(R"({
        "subtotal": "12.50", "total": "abc", "tax": true, "discount": null,
        "check_printed": "Yes ", "checkPrintedAt": "2026-01-02 10:00:00",
        "note": 15, "customer_name": null, "sale_id": 9.99, "customer_id": {"id": 1},
        "opened_at": "2026-01-02 09:00:00", "selling_price_group_id": "2"
    })"));
    EXPECT_EQ(session.subtotal, 12.5);
    // Neither the text "abc" nor the tax value true is an amount, and both read as 0.0.
    EXPECT_EQ(session.total, 0.0);
    EXPECT_EQ(session.tax, 0.0);
    // Flag words are compared without regard to case or outer spaces, so "Yes " is a yes.
    EXPECT_TRUE(session.check_printed);
    EXPECT_EQ(session.check_printed_at, QStringLiteral("2026-01-02 10:00:00"));
    // A number in a text field is kept as its text.
    EXPECT_EQ(session.note, QStringLiteral("15"));
    EXPECT_EQ(session.customer_name, std::nullopt);
    EXPECT_EQ(session.sale_id, 9);
    // A map is no id, and the field stays empty rather than becoming 0.
    EXPECT_EQ(session.customer_id, std::nullopt);
    EXPECT_EQ(session.selling_price_group_id, 2);

    // Of the numbers, 1 means yes but 2 does not. A null moves on to the camel-case key.
    EXPECT_FALSE(TableSession::fromJson(json(R"({"check_printed": 2})")).check_printed);
    EXPECT_TRUE(TableSession::fromJson(json(R"({"check_printed": null, "checkPrinted": 1})")).check_printed);
}

TEST(TableSessionItem, defaultsStatusAndFindsModifiersUnderEitherKey) {
    const TableSessionItem plain = TableSessionItem::fromJson(json(R"({"quantity": "2", "unit_price": 3})"));
    EXPECT_EQ(plain.status, QStringLiteral("active"));
    EXPECT_EQ(plain.quantity, 2.0);
    EXPECT_EQ(plain.unit_price, 3.0);
    // No modifiers key means no value, which is kept apart from an empty list.
    EXPECT_FALSE(plain.modifiers.has_value());

    // The null under the first key leads to the second. The text "x" is dropped because it is no
    // map, which leaves ids 4 and 5.
    const TableSessionItem fallback = TableSessionItem::fromJson(
        json(R"({"status": "void", "modifiers": null, "modifiers_json": [{"id": 4}, "x", {"id": 5}]})"));
    EXPECT_EQ(fallback.status, QStringLiteral("void"));
    ASSERT_TRUE(fallback.modifiers.has_value());
    ASSERT_EQ(fallback.modifiers->size(), 2u);
    EXPECT_EQ((*fallback.modifiers)[1], json(R"({"id": 5})"));

    // A list written as text is not decoded here and leaves the field empty.
    EXPECT_FALSE(TableSessionItem::fromJson(json(R"({"modifiers": "[]"})")).modifiers.has_value());
}

TEST(TableSessionItem, addPayloadSendsOnlyWhatTheRegisterOwns) {
    TableSessionItem item = TableSessionItem::fromJson(json(R"({
        "id": 8, "product_id": 101, "variation_id": 1001, "unit_id": 1, "product_name": "Tea", "sku": "T-1",
        "quantity": 2, "unit_price": 4.5, "discount": 1, "discount_type": 1, "discount_value": 10, "tax": 0.45,
        "line_total": 8, "note": "", "status": "active", "client_item_uuid": "c-1", "added_by_user_id": 3,
        "created_at": "2026-01-02 09:00:00"
    })"));
    // The id, line_total, status, added_by_user_id and created_at set above are left out.
    // Comparing the text also pins the key order and the number form: quantity 2 goes out as 2.0
    // while the ids stay integers. An empty note is still sent.
    EXPECT_EQ(dumpJson(item.toAddPayload()),
              R"({"client_item_uuid":"c-1","product_id":101,"variation_id":1001,"unit_id":1,"product_name":"Tea",)"
              R"("sku":"T-1","quantity":2.0,"unit_price":4.5,"discount":1.0,"discount_type":1,"discount_value":10.0,)"
              R"("tax":0.45,"note":""})");
    // The key was missing above because there was no list. An empty list is written as [], so the
    // receiver can tell "none chosen" from "not stated".
    item.modifiers = std::vector<Json>{};
    EXPECT_EQ(item.toAddPayload().at("modifiers"), Json::array());
    EXPECT_EQ(keysOf(item.toAddPayload()).back(), "modifiers");
}

TEST(TableSession, mapFormReadsBackToTheSameSession) {
    const TableSession session = TableSession::fromJson(json(R"({
        "id": 31, "table_id": 4, "hall_id": 2, "status": "open", "version": 3, "subtotal": 20, "total": 23,
        "discount_type": 1, "discount_value": 10, "discount": 2, "check_printed": true, "note": "window",
        "items": [{"id": 1, "product_id": 101, "quantity": 2, "modifiers": [{"id": 9}]}, {"id": 2}]
    })"));
    const Json map = session.toJson();
    // Keys without a value are written too: location_id is in the list although the input has
    // none.
    EXPECT_EQ(keysOf(map), (std::vector<std::string>{"id",
                                                     "table_id",
                                                     "hall_id",
                                                     "location_id",
                                                     "status",
                                                     "version",
                                                     "items_count",
                                                     "subtotal",
                                                     "discount",
                                                     "discount_type",
                                                     "discount_value",
                                                     "tax",
                                                     "total",
                                                     "opened_by_user_id",
                                                     "opened_at",
                                                     "updated_at",
                                                     "closed_at",
                                                     "note",
                                                     "invoice_ref",
                                                     "local_invoice_uuid",
                                                     "sale_id",
                                                     "customer_id",
                                                     "customer_name",
                                                     "selling_price_group_id",
                                                     "check_printed",
                                                     "check_printed_at",
                                                     "items"}));
    EXPECT_EQ(keysOf(map.at("items").at(0)),
              (std::vector<std::string>{"id", "product_id", "variation_id", "unit_id", "product_name", "sku",
                                        "quantity", "unit_price", "discount", "discount_type", "discount_value", "tax",
                                        "line_total", "note", "status", "client_item_uuid", "added_by_user_id",
                                        "created_at", "modifiers"}));
    // The count is derived as 2 on the first read, written out, and then read back as a given
    // count, so both paths must agree. The discount of 2 does not replace the value 10 either,
    // because discount_value is present in the map.
    EXPECT_EQ(TableSession::fromJson(map), session);
}

} // namespace
