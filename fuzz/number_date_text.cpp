// Number and date texts from answers and rows: each reader gives a value or none (or its own error), and a value
// written in the register's own form reads back as the same value.
#include "fuzz_support.h"

#include "core/utils/date_time_text.h"
#include "core/utils/json.h"
#include "core/utils/number_text.h"
#include "models/json_readers.h"

#include <cmath>
#include <cstdlib>

using namespace tallyra;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // Local times without a zone read the same in every run; a zone with daylight saving has hours that do not
    // exist and hours that exist twice, which no text can round-trip.
    setenv("TZ", "UTC", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view text = fuzz::textOf(data, size);
    const Json asText(std::string{text});

    if (const auto integer = exactIntegerText(text)) {
        if (exactIntegerText(intText(*integer)) != integer)
            fuzz::broken("intText reads back through exactIntegerText");
    }
    if (const auto real = decimalReal(asText)) {
        if (!std::isfinite(*real))
            fuzz::broken("decimalReal gives finite numbers only");
        if (decimalReal(Json(realText(*real))) != real)
            fuzz::broken("realText reads back through decimalReal");
        const double rounded = roundTo9(*real);
        if (!std::isfinite(rounded) || roundTo9(rounded) != rounded)
            fuzz::broken("roundTo9 is finite and settled");
        (void)fixedText(*real, 2);
        (void)decimalFixedText(*real, 2);
    }
    (void)decimalInteger(asText);
    (void)truncatedInteger(asText);
    (void)truncatedOrHexInteger(asText);
    (void)apiFlagOn(asText);
    (void)apiStatusOn(asText);

    const QString dateText = QString::fromUtf8(text.data(), qsizetype(text.size()));
    if (const auto parsed = tryParseDateTime(dateText)) {
        if (!parsed->value.isValid())
            fuzz::broken("a read date is valid");
        const QDateTime local = parsed->toLocal();
        const auto again = tryParseDateTime(formatLocalIsoDateTime(local));
        if (!again || again->value.toMSecsSinceEpoch() != local.toMSecsSinceEpoch())
            fuzz::broken("formatLocalIsoDateTime reads back to the millisecond");
    }
    return 0;
}
