/*
 * Stores modifier groups with their options and answers whether a product's links lead to a group
 * that can be offered. Rows are hidden through isDisable: a pull first hides everything, then
 * writes the delivered rows back with the flag they came with, all in one transaction. The read
 * paths share one lookup that sees enabled rows only. Each operation hands its database work to
 * ConfigDB as one job and gives the result back as a task.
 */
#include "DB/sub_groups_database.h"

#include "DB/config_db.h"
#include "DB/row_writer.h"
#include "DB/sqlite/sqlite_connection.h"
#include "DB/sqlite/sqlite_statement.h"
#include "DB/sqlite/sqlite_transaction.h"

#include <utility>

namespace tallyra {

namespace {

// Opens no transaction of its own: call it inside one, or a failure between the two updates would
// leave groups hidden with their options still enabled.
void disableAll(SqliteConnection &db) {
    db.exec("update subGroups set isDisable = 1;");
    db.exec("update subGroupDetails set isDisable = 1;");
}

std::optional<SubGroup> readEnabledGroup(SqliteConnection &db, std::int64_t id) {
    auto rows =
        db.query("SELECT " + columnList(SubGroupFields::values) + " FROM subGroups WHERE _id = ? AND isDisable = ?",
                 {SqlValue(id), SqlValue(std::int64_t(0))});
    if (rows.empty())
        return std::nullopt;
    // Starts as an array so that a group without enabled options reaches fromJson with an empty
    // list, not a missing or null one.
    Json details = Json::array();
    for (Json &option : db.query("SELECT " + columnList(SubGroupDetailFields::values) +
                                     " FROM subGroupDetails WHERE subGroupId = ? AND isDisable = ?",
                                 {SqlValue(id), SqlValue(std::int64_t(0))}))
        details.push_back(std::move(option));
    Json group = std::move(rows.front());
    group["details"] = std::move(details);
    return SubGroup::fromJson(group);
}

} // namespace

SubGroupsDatabase &SubGroupsDatabase::instance() {
    static SubGroupsDatabase database;
    return database;
}

QCoro::Task<void> SubGroupsDatabase::createAllSubGroups(std::vector<SubGroup> groups) {
    return ConfigDB::run([groups = std::move(groups)](SqliteConnection &db) {
        // Hiding and writing commit together: a failed pull leaves the previous groups visible.
        SqliteTransaction transaction(db);
        disableAll(db);
        SqliteStatement insertGroup =
            db.prepare("INSERT OR REPLACE INTO subGroups (_id, name, nameEn, isDisable) VALUES (?, ?, ?, ?)");
        SqliteStatement insertOption =
            db.prepare("INSERT OR REPLACE INTO subGroupDetails (_id, subGroupId, price, productId, unitId, isDisable, "
                       "unitSize, variationId, quantity) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
        for (const SubGroup &group : groups) {
            if (!group.details)
                continue;
            insertGroup.bind(1, group.id).bind(2, group.name).bind(3, group.nameEn).bind(4, group.isDisable);
            insertGroup.execute();
            // A statement that has run must be reset before it is bound again. The old values
            // survive the reset, so each round binds every parameter.
            insertGroup.reset();
            for (const SubGroupDetail &option : *group.details) {
                // An option always belongs to the group it was delivered in.
                insertOption.bind(1, option.id)
                    .bind(2, group.id ? group.id : option.subGroupId)
                    .bind(3, option.price)
                    .bind(4, option.productId)
                    .bind(5, option.unitId)
                    .bind(6, option.isDisable)
                    .bind(7, option.unitSize)
                    .bind(8, option.variationId)
                    .bind(9, option.quantity);
                insertOption.execute();
                insertOption.reset();
            }
        }
        transaction.commit();
    });
}

QCoro::Task<void> SubGroupsDatabase::disableAllSubGroups() {
    return ConfigDB::run([](SqliteConnection &db) {
        SqliteTransaction transaction(db);
        disableAll(db);
        transaction.commit();
    });
}

QCoro::Task<std::optional<SubGroup>> SubGroupsDatabase::readSubGroup(std::int64_t id) {
    return ConfigDB::run([id](SqliteConnection &db) { return readEnabledGroup(db, id); });
}

// Filters the links first, then looks the groups up in one job and stops at the first that
// qualifies. With links to group 5 (isDisable 0) and group 6 (isDisable 1), only 5 is looked up,
// and the answer is true if it is enabled and has an enabled option.
QCoro::Task<bool> SubGroupsDatabase::hasEnabledSubGroupsForLinks(std::vector<ProductSubGroup> links) {
    std::vector<std::int64_t> groupIds;
    for (const ProductSubGroup &link : links) {
        // A link whose isDisable is NULL counts as disabled.
        if (link.subGroupId && link.isDisable && *link.isDisable == 0)
            groupIds.push_back(*link.subGroupId);
    }
    if (groupIds.empty())
        co_return false;
    auto task = ConfigDB::run([groupIds = std::move(groupIds)](SqliteConnection &db) {
        for (std::int64_t id : groupIds) {
            const auto group = readEnabledGroup(db, id);
            if (group && group->details && !group->details->empty())
                return true;
        }
        return false;
    });
    co_return co_await std::move(task);
}

} // namespace tallyra
