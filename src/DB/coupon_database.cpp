/*
 * Replaces and reads the stored coupons and counts their uses. Each operation is one job handed to
 * ConfigDB::run, which opens the database first and reports errors through the returned task. The
 * class holds no state of its own, and both reads share one helper that differs only in its
 * condition.
 */
#include "DB/coupon_database.h"

#include "DB/config_db.h"
#include "DB/row_writer.h"
#include "DB/sqlite/sqlite_connection.h"
#include "DB/sqlite/sqlite_transaction.h"

namespace tallyra {

namespace {

// `where` becomes part of the SQL text, so it must be fixed text with exactly one placeholder,
// which `value` fills.
std::optional<Coupon> firstCoupon(SqliteConnection &db, const char *where, const SqlValue &value) {
    const auto rows =
        db.query("SELECT " + columnList(CouponFields::values) + " FROM coupons WHERE " + where + " LIMIT 1", {value});
    if (rows.empty())
        return std::nullopt;
    return Coupon::fromJson(rows.front());
}

} // namespace

CouponDatabase &CouponDatabase::instance() {
    static CouponDatabase database;
    return database;
}

QCoro::Task<void> CouponDatabase::createAll(std::vector<Coupon> coupons) {
    return ConfigDB::run([coupons = std::move(coupons)](SqliteConnection &db) {
        SqliteTransaction transaction(db, SqliteTransaction::Mode::Immediate);
        // Must run before the writes, or it would switch off the coupons just delivered. Coupons
        // missing from the delivery stay in the table, inactive.
        db.execute("UPDATE coupons SET isActive = 0");
        RowWriter writer(db, "coupons", columnNames(CouponFields::values));
        for (const Coupon &coupon : coupons)
            writer.write(coupon.toJson());
        transaction.commit();
    });
}

QCoro::Task<std::optional<Coupon>> CouponDatabase::readCoupon(std::int64_t id) {
    return ConfigDB::run([id](SqliteConnection &db) { return firstCoupon(db, "_id = ?", id); });
}

QCoro::Task<std::optional<Coupon>> CouponDatabase::readCouponByCode(QString code) {
    return ConfigDB::run(
        [code = code.toStdString()](SqliteConnection &db) { return firstCoupon(db, "couponCode = ?", code); });
}

QCoro::Task<int> CouponDatabase::incrementUsedCounter(std::int64_t id) {
    // One statement in one job: no other write can come between reading the count and storing it.
    return ConfigDB::run([id](SqliteConnection &db) {
        // NULL + 1 is NULL in SQL, so without IFNULL an empty counter would never start; with it
        // NULL becomes 1 and 4 becomes 5.
        return db.execute("UPDATE coupons SET usedCounter = IFNULL(usedCounter, 0) + 1 WHERE _id = ?", {id});
    });
}

} // namespace tallyra
