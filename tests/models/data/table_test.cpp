/*
 * Checks the readers and writers of Table and Hall in two forms, the server's answer and the local
 * row. The server readers fill gaps with defaults and try a second key where the first is
 * unusable; the local readers leave a missing active flag empty. Each written row must read back
 * as an equal record.
 */
#include "models/data/hall.h"
#include "models/data/table.h"
#include "models/model_test_support.h"

#include <gtest/gtest.h>

using namespace tallyra;
using tallyra::test::json;

namespace {

TEST(Table, serverFormDefaultsAndDeletedTables) {
    struct Case {
        const char *json;
        std::int64_t seats;
        std::int64_t hallId;
        std::optional<std::int64_t> active;
    };
    // Without usable values a table gets 4 seats, hall 1 and active 1. The text "x" is no hall id,
    // so hall_id is tried next and gives 2. A deleted_at date forces active to 0 even beside
    // is_active 1, but a null one does not.
    const Case cases[] = {
        {R"({"id": 1, "name": "T1"})", 4, 1, 1},
        {R"({"people_count": "6", "tables_halls_id": 3, "is_active": 0})", 6, 3, 0},
        {R"({"tables_halls_id": "x", "hall_id": 2, "is_active": "1"})", 4, 2, 1},
        {R"({"deleted_at": "2026-01-01", "is_active": 1})", 4, 1, 0},
        {R"({"deleted_at": null, "is_active": 1})", 4, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        const Table table = Table::fromJsonApi(json(c.json));
        EXPECT_EQ(table.peopleCount, c.seats);
        EXPECT_EQ(table.hallId, c.hallId);
        EXPECT_EQ(table.active, c.active);
    }
}

TEST(Table, localRowDefaultsDifferFromTheServerForm) {
    const Table stored = Table::fromJson(json(R"({"_id": 5, "name": "T5"})"));
    // A local row without a seat count means 1, not the server form's 4.
    EXPECT_EQ(stored.peopleCount, 1);
    EXPECT_EQ(stored.hallId, 1);
    EXPECT_EQ(stored.active, std::nullopt);
    const Table table = Table::fromJsonApi(json(R"({"id": 7, "name": 12, "people_count": 2, "hall_id": 3})"));
    EXPECT_EQ(dumpJson(table.toJson()), R"({"_id":7,"name":"12","peopleCount":2,"hallId":3,"active":1})");
    EXPECT_EQ(Table::fromJson(table.toJson()), table);
}

TEST(Hall, serverFormAndLocalRow) {
    const Hall plain = Hall::fromJsonApi(json(R"({"id": "2", "name": "صالة", "name_en": "Hall"})"));
    EXPECT_EQ(plain.id, 2);
    EXPECT_EQ(plain.nameEn, QStringLiteral("Hall"));
    EXPECT_EQ(plain.active, 1);
    // f_name comes before name_en. The status "x" cannot be read, so is_active decides.
    const Hall preferred =
        Hall::fromJsonApi(json(R"({"f_name": "Main", "name_en": "Hall", "status": "x", "is_active": 0})"));
    EXPECT_EQ(preferred.nameEn, QStringLiteral("Main"));
    EXPECT_EQ(preferred.active, 0);
    // A readable status wins, even when it is 0.
    EXPECT_EQ(Hall::fromJsonApi(json(R"({"status": 0, "is_active": 1})")).active, 0);

    EXPECT_EQ(dumpJson(plain.toJson()), R"({"_id":2,"name":"صالة","nameEn":"Hall","active":1})");
    EXPECT_EQ(Hall::fromJson(plain.toJson()), plain);
    EXPECT_EQ(Hall::fromJson(json(R"({"_id": 2})")).active, std::nullopt);
}

} // namespace
