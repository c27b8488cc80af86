/*
 * Converts a scheduled discount to and from its stored and server maps, and decides whether it
 * applies now. The date bounds stay as the received texts and are parsed only by
 * isCurrentlyActive, so a malformed date does not stop the record from loading. toBagDiscount does
 * not test activity itself; a caller must ask isCurrentlyActive first, as
 * Variation::resolveAutoBagDiscount does.
 */
#include "models/data/variation_discount.h"

#include "core/utils/clock.h"
#include "core/utils/date_time_text.h"
#include "models/json_readers.h"

namespace tallyra {

namespace {

// Milliseconds since the epoch and the microseconds below them, compared in that order; a single microsecond
// count would overflow for the far-future years the date reader accepts. A bound that is absent, empty or no date
// gives none.
using Instant = std::pair<std::int64_t, int>;

std::optional<Instant> boundInstant(const std::optional<QString> &text) {
    if (!text || text->isEmpty())
        return std::nullopt;
    const auto parsed = tryParseDateTime(*text);
    if (!parsed)
        return std::nullopt;
    return Instant{parsed->value.toMSecsSinceEpoch(), parsed->microsecond};
}

} // namespace

VariationDiscount VariationDiscount::fromJson(const Json &map) {
    const JsonFields in(map, "VariationDiscount");
    VariationDiscount discount;
    discount.id = in.strictInt("id");
    discount.name = in.strictText("name");
    discount.discountType = in.strictText("discountType");
    // Lenient unlike its neighbours: an unreadable amount becomes none, which later makes the
    // discount inactive instead of failing the whole variation.
    discount.discountAmount = in.lenientReal("discountAmount");
    discount.startsAt = in.strictText("startsAt");
    discount.endsAt = in.strictText("endsAt");
    discount.isActive = in.strictInt("isActive");
    discount.priority = in.strictInt("priority");
    return discount;
}

Json VariationDiscount::toJson() const {
    Json map = Json::object();
    map["id"] = jsonOf(id);
    map["name"] = jsonOf(name);
    map["discountType"] = jsonOf(discountType);
    map["discountAmount"] = jsonOf(discountAmount);
    map["startsAt"] = jsonOf(startsAt);
    map["endsAt"] = jsonOf(endsAt);
    map["isActive"] = jsonOf(isActive);
    map["priority"] = jsonOf(priority);
    return map;
}

VariationDiscount VariationDiscount::fromJsonAPI(const Json &map) {
    const JsonFields in(map, "VariationDiscount");
    VariationDiscount discount;
    discount.id = in.strictInt("id");
    discount.name = in.strictText("name");
    discount.discountType = in.strictText("discount_type");
    discount.discountAmount = in.lenientReal("discount_amount");
    discount.startsAt = in.strictText("starts_at");
    discount.endsAt = in.strictText("ends_at");
    discount.isActive = in.strictInt("is_active");
    discount.priority = in.strictInt("priority");
    return discount;
}

bool VariationDiscount::isCurrentlyActive() const {
    // A missing flag lets the discount through; a present one must be exactly 1, so 0 and 2 both
    // switch it off.
    if (isActive && *isActive != 1)
        return false;
    if (!discountAmount || *discountAmount <= 0)
        return false;
    // The clock is taken in whole milliseconds with 0 microseconds. A start 250 microseconds into
    // the current millisecond is therefore still ahead, and an end at that same point has not
    // passed yet.
    const Instant now{Clock::current().now().toMSecsSinceEpoch(), 0};
    if (const auto start = boundInstant(startsAt); start && now < *start)
        return false;
    // A bound that is missing or cannot be parsed leaves that side open.
    if (const auto end = boundInstant(endsAt); end && now > *end)
        return false;
    return true;
}

std::pair<double, int> VariationDiscount::toBagDiscount() const {
    // The match is case-sensitive: 10 with "percentage" gives (10.0, 1), while 10 with
    // "Percentage" or no type gives (10.0, 0).
    const bool percentage = discountType && *discountType == QLatin1String("percentage");
    return {discountAmount.value_or(0.0), percentage ? 1 : 0};
}

} // namespace tallyra
