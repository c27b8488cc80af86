// The discounts of a variation as its row stores them (a text, perhaps quoted more than once) or as the server
// sends them: read, or refused with RecordReadError; what reads is encoded and read back the same.
#include "fuzz_support.h"

#include "core/utils/json.h"
#include "models/data/variation.h"
#include "models/json_readers.h"

using namespace tallyra;

namespace {

void readAndRoundTrip(const Json &stored) {
    std::optional<std::vector<VariationDiscount>> discounts;
    try {
        discounts = Variation::parseDiscounts(stored);
    } catch (const RecordReadError &) {
        return;
    }
    const std::optional<QString> encoded = Variation::encodeDiscounts(discounts);
    const Json again = encoded ? Json(toStdString(*encoded)) : Json();
    if (Variation::parseDiscounts(again) != discounts)
        fuzz::broken("encoded discounts read back the same");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view text = fuzz::textOf(data, size);
    readAndRoundTrip(Json(std::string(text)));
    try {
        readAndRoundTrip(parseJson(text));
    } catch (const JsonParseError &) {
    }
    return 0;
}
