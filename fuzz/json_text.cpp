// JSON text as the server, the preferences file and the stored records give it: parseJson either reads it or
// fails with JsonParseError (nothing else), and what it reads is written and read back unchanged.
#include "fuzz_support.h"

#include "core/utils/json.h"

using namespace tallyra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    Json value;
    try {
        value = parseJson(fuzz::textOf(data, size));
    } catch (const JsonParseError &) {
        return 0;
    }
    const std::string written = dumpJson(value);
    if (parseJson(written) != value)
        fuzz::broken("dumpJson then parseJson gives the same value");
    if (dumpJson(parseJson(written)) != written)
        fuzz::broken("a written value is written the same way again");
    (void)textForm(value);
    return 0;
}
