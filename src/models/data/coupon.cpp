/*
 * Converts a coupon between the struct, its stored map and the server's map, and decides whether
 * it may be used now. Both readers fill the same fields from different keys, and toJson writes the
 * keys that fromJson reads, so a stored coupon can be read back. The dates stay as received text
 * through all of this; they are parsed only when refusal asks couponBound for them.
 */
#include "models/data/coupon.h"

#include "core/utils/clock.h"
#include "core/utils/date_time_text.h"
#include "models/json_readers.h"

namespace tallyra {

namespace {

// A zoned text is moved to local time so that it compares with the local clock; one without a zone
// is taken as it stands. Blank and unreadable texts both give none, which refusal treats as no
// bound.
std::optional<QDateTime> couponBound(const std::optional<QString> &text) {
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    const std::optional<ParsedDateTime> parsed = tryParseDateTime(text->trimmed());
    if (!parsed)
        return std::nullopt;
    return parsed->hasZone ? parsed->toLocal() : parsed->value;
}

} // namespace

Coupon Coupon::fromJson(const Json &map) {
    const JsonFields in(map, "Coupon");
    Coupon coupon;
    coupon.id = in.strictInt("_id");
    coupon.couponName = in.strictText("couponName");
    coupon.couponCode = in.strictText("couponCode");
    coupon.startDate = in.strictText("startDate");
    coupon.endDate = in.strictText("endDate");
    coupon.isActive = in.strictInt("isActive");
    coupon.discValue = in.lenientReal("discValue");
    coupon.calcType = in.strictInt("calcType");
    coupon.useCounts = in.strictInt("useCounts");
    coupon.dailyUseCount = in.strictInt("dailyUseCount");
    coupon.usedCounter = in.strictInt("usedCounter");
    return coupon;
}

Json Coupon::toJson() const {
    Json map = Json::object();
    map["_id"] = jsonOf(id);
    map["couponName"] = jsonOf(couponName);
    map["couponCode"] = jsonOf(couponCode);
    map["startDate"] = jsonOf(startDate);
    map["endDate"] = jsonOf(endDate);
    map["isActive"] = jsonOf(isActive);
    map["discValue"] = jsonOf(discValue);
    map["calcType"] = jsonOf(calcType);
    map["useCounts"] = jsonOf(useCounts);
    map["dailyUseCount"] = jsonOf(dailyUseCount);
    map["usedCounter"] = jsonOf(usedCounter);
    return map;
}

Coupon Coupon::fromJsonAPI(const Json &map) {
    const JsonFields in(map, "Coupon");
    Coupon coupon;
    coupon.id = in.strictInt("id");
    coupon.couponName = in.strictText("cupon_name");
    // "cupon_id" carries the code text; the row id comes under "id".
    coupon.couponCode = in.strictText("cupon_id");
    coupon.startDate = in.strictText("startdate");
    coupon.endDate = in.strictText("enddate");
    coupon.isActive = in.strictInt("is_active");
    coupon.discValue = in.lenientReal("disc_value");
    coupon.calcType = in.strictInt("calc_type");
    coupon.useCounts = in.strictInt("use_counts");
    coupon.dailyUseCount = in.strictInt("dailyusecount");
    coupon.usedCounter = in.strictInt("used_counter");
    return coupon;
}

// The first reason that applies is returned, so a withdrawn coupon that has also ended reports
// withdrawn. An absent isActive does not equal 0 and passes. The daily limit is not checked here.
std::optional<Coupon::Refusal> Coupon::refusal() const {
    if (isActive == 0)
        return Refusal::withdrawn;
    // Read once, so that both bounds are compared with the same moment.
    const QDateTime now = Clock::current().now();
    if (const auto start = couponBound(startDate); start && now < *start)
        return Refusal::notStarted;
    // The last day is valid until its end, whatever time the text gives.
    if (const auto end = couponBound(endDate); end && now.date() > end->date())
        return Refusal::ended;
    // The first test also protects the dereference of useCounts. With a limit of 5, a counter of 4
    // passes and 5 refuses; an absent counter counts as 0.
    if (useCounts.value_or(0) > 0 && usedCounter.value_or(0) >= *useCounts)
        return Refusal::usedUp;
    return std::nullopt;
}

} // namespace tallyra
