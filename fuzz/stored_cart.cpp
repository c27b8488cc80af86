// A cart bag as the preferences file holds it: read, or refused with RecordReadError; a bag that reads is
// stored and read back as the same bag.
#include "fuzz_support.h"

#include "models/data/bag_data.h"
#include "models/json_readers.h"

using namespace tallyra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    BagData bag;
    try {
        bag = BagData::fromStoredText(fuzz::textOf(data, size));
    } catch (const RecordReadError &) {
        return 0;
    }
    const std::string stored = bag.toStoredText();
    if (BagData::fromStoredText(stored) != bag)
        fuzz::broken("a stored bag reads back as the same bag");
    return 0;
}
