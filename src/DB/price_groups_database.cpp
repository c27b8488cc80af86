/*
 * Stores price lists and their entries in two tables and reads them back, each access being one
 * job passed to ConfigDB::run. A write hides every row first and then writes the delivered lists
 * again, so a list that is no longer delivered stays in its table but disabled. Reads of whole
 * lists include disabled rows, while the lookups by variation skip disabled entries. Entry rows
 * pass through normalisedPrice before they become records.
 */
#include "DB/price_groups_database.h"

#include "DB/config_db.h"
#include "DB/sqlite/sqlite_connection.h"
#include "DB/sqlite/sqlite_statement.h"
#include "DB/sqlite/sqlite_transaction.h"
#include "models/json_readers.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace tallyra {

namespace {

// A price the database holds as text is read as a number; a text that is no number reads as none.
Json normalisedPrice(Json entry) {
    auto price = entry.find("price");
    if (price == entry.end())
        return entry;
    // Both stored forms end as a real or as null: the integer 5 becomes 5.0, the text "12.5"
    // becomes 12.5 and the text "abc" becomes null. A price that is already null is neither number
    // nor text and stays null.
    if (price->is_number())
        *price = price->get<double>();
    else if (price->is_string())
        *price = decimalReal(*price) ? Json(*decimalReal(*price)) : Json(nullptr);
    return entry;
}

// A long list is searched by variation: the variation's few entries are read through their index and the list
// is checked on each, never the whole list scanned.
constexpr std::string_view firstEnabledEntrySql = "SELECT * FROM priceGroupDetails WHERE variationId = ? AND "
                                                  "+groupId = ? AND isDisable = 0 ORDER BY _id LIMIT 1";

// Runs the prepared lookup for one pair of ids, so one statement can serve a whole loop of
// variations. The SQL names the variation first, which is why the binds are in the reverse order
// of the parameters. The unary plus before groupId in that SQL keeps SQLite from choosing an index
// on that column.
std::optional<PriceGroupDetail> firstEnabledEntry(SqliteStatement &statement, std::int64_t groupId,
                                                  std::int64_t variationId) {
    // The previous call may have left the statement standing on a row, and SQLite refuses new
    // bindings until it is reset.
    statement.reset();
    statement.bind(1, variationId).bind(2, groupId);
    if (!statement.step())
        return std::nullopt;
    return PriceGroupDetail::fromJson(normalisedPrice(statement.rowJson()));
}

// Puts the entries under "details" of the list's row before the record is read. The array is set
// in every case, so a list without entries gets an empty array rather than a missing key.
PriceGroup readGroup(Json row, const std::vector<Json> &entries) {
    Json details = Json::array();
    for (const Json &entry : entries)
        details.push_back(normalisedPrice(entry));
    row["details"] = std::move(details);
    return PriceGroup::fromJson(row);
}

} // namespace

PriceGroupsDatabase &PriceGroupsDatabase::instance() {
    static PriceGroupsDatabase database;
    return database;
}

QCoro::Task<void> PriceGroupsDatabase::upsertPriceGroups(std::vector<PriceGroup> groups) {
    if (groups.empty())
        co_return;
    auto task = ConfigDB::run([groups = std::move(groups)](SqliteConnection &db) {
        // Hiding and writing commit together: a failed pull leaves the previous price lists usable.
        SqliteTransaction transaction(db);
        // Everything is hidden before anything is written, so only rows in this delivery can be
        // enabled afterwards. Each written row takes the isDisable value it was delivered with.
        db.exec("update priceGroups set isDisable =1;");
        db.exec("update priceGroupDetails set isDisable =1;");
        SqliteStatement insertGroup = db.prepare("INSERT OR REPLACE INTO priceGroups (_id, name, nameEn, description, "
                                                 "isActive, isDisable) VALUES (?, ?, ?, ?, ?, ?)");
        SqliteStatement deleteEntries = db.prepare("DELETE FROM priceGroupDetails WHERE groupId = ?");
        SqliteStatement insertEntry = db.prepare("INSERT OR REPLACE INTO priceGroupDetails (_id, groupId, price, "
                                                 "variationId, isDisable) VALUES (?, ?, ?, ?, ?)");
        for (const PriceGroup &group : groups) {
            // Without an id every pull would add the list again as a new row.
            if (!group.id)
                continue;
            insertGroup.bind(1, group.id)
                .bind(2, group.name)
                .bind(3, group.nameEn)
                .bind(4, group.description)
                .bind(5, group.isActive)
                .bind(6, group.isDisable);
            insertGroup.execute();
            insertGroup.reset();
            // The old entries go before the new ones are written, so an entry dropped from the
            // list disappears instead of staying behind hidden. The delete also runs for a list
            // without details, which then ends up with no entries.
            deleteEntries.bind(1, *group.id);
            deleteEntries.execute();
            deleteEntries.reset();
            if (!group.details)
                continue;
            for (const PriceGroupDetail &entry : *group.details) {
                // Unlike a modifier option, an entry keeps its own list id when it has one.
                insertEntry.bind(1, entry.id)
                    .bind(2, entry.groupId ? entry.groupId : group.id)
                    .bind(3, entry.price)
                    .bind(4, entry.variationId)
                    .bind(5, entry.isDisable);
                insertEntry.execute();
                insertEntry.reset();
            }
        }
        transaction.commit();
    });
    co_await std::move(task);
}

QCoro::Task<std::vector<PriceGroup>> PriceGroupsDatabase::fetchPriceGroups() {
    return ConfigDB::run([](SqliteConnection &db) {
        std::vector<PriceGroup> groups;
        auto rows = db.query("SELECT * FROM priceGroups");
        if (rows.empty())
            return groups;
        // Every entry read once and grouped by list, each list's entries in the table's order.
        std::unordered_map<std::int64_t, std::vector<Json>> entriesByGroup;
        for (Json &entry : db.query("SELECT * FROM priceGroupDetails"))
            if (const auto groupId = jsonInteger(entry["groupId"]))
                entriesByGroup[*groupId].push_back(std::move(entry));
        // One shared empty vector lets both branches of the choice below yield a reference, so no
        // entry vector is copied for a list.
        static const std::vector<Json> none;
        groups.reserve(rows.size());
        for (Json &row : rows) {
            // The id has to be taken before the row is moved into readGroup.
            const auto id = jsonInteger(row["_id"]);
            const auto entries = id ? entriesByGroup.find(*id) : entriesByGroup.end();
            groups.push_back(readGroup(std::move(row), entries == entriesByGroup.end() ? none : entries->second));
        }
        return groups;
    });
}

QCoro::Task<std::optional<PriceGroup>> PriceGroupsDatabase::fetchPriceGroupById(std::int64_t id) {
    return ConfigDB::run([id](SqliteConnection &db) -> std::optional<PriceGroup> {
        auto rows = db.query("SELECT * FROM priceGroups WHERE _id = ? LIMIT 1", {SqlValue(id)});
        if (rows.empty())
            return std::nullopt;
        const auto entries = db.query("SELECT * FROM priceGroupDetails WHERE groupId = ?", {SqlValue(id)});
        return readGroup(std::move(rows.front()), entries);
    });
}

QCoro::Task<std::optional<PriceGroupDetail>>
PriceGroupsDatabase::getPriceGroupDetailByVariationId(std::int64_t groupId, std::int64_t variationId) {
    return ConfigDB::run([groupId, variationId](SqliteConnection &db) {
        SqliteStatement statement = db.prepare(firstEnabledEntrySql);
        return firstEnabledEntry(statement, groupId, variationId);
    });
}

QCoro::Task<std::unordered_map<std::int64_t, PriceGroupDetail>>
PriceGroupsDatabase::getPriceGroupDetailsByVariationIds(std::int64_t groupId, std::vector<std::int64_t> variationIds) {
    return ConfigDB::run([groupId, variationIds = std::move(variationIds)](SqliteConnection &db) {
        // Variations without an enabled entry get no key in the result. Asked for 7, 9 and 7 when
        // only 7 has an entry, the loop queries 7 and 9 once each, skips the second 7 and returns
        // one pair.
        std::unordered_map<std::int64_t, PriceGroupDetail> entries;
        if (variationIds.empty())
            return entries;
        SqliteStatement statement = db.prepare(firstEnabledEntrySql);
        std::unordered_set<std::int64_t> asked;
        for (const std::int64_t variationId : variationIds) {
            if (!asked.insert(variationId).second)
                continue;
            if (auto entry = firstEnabledEntry(statement, groupId, variationId))
                entries.emplace(variationId, std::move(*entry));
        }
        return entries;
    });
}

} // namespace tallyra
