/*
 * Turns a printer into a stored row and back. The full row is the update row plus "_id", so the
 * other columns are listed in one place.
 */
#include "models/data/printer.h"

#include "models/json_readers.h"

namespace tallyra {

Printer Printer::fromJson(const Json &row) {
    const JsonFields in(row, "Printer");
    Printer printer;
    printer.id = in.strictInt("_id");
    printer.deviceName = in.strictText("deviceName");
    printer.address = in.strictText("address");
    printer.vendorId = in.strictText("vendorId");
    printer.productId = in.strictText("productId");
    printer.printerType = in.strictText("printerType");
    printer.status = in.strictInt("status");
    printer.isDefault = in.strictInt("isDefault");
    return printer;
}

Json Printer::toJson() const {
    Json map = Json::object();
    map["_id"] = jsonOf(id);
    // The named local keeps the object alive while items() refers to it; looping over items() of
    // the temporary itself would leave a dangling reference.
    const Json rest = toJsonUpdate();
    for (const auto &[key, value] : rest.items())
        map[key] = value;
    return map;
}

Json Printer::toJsonUpdate() const {
    Json map = Json::object();
    map["deviceName"] = jsonOf(deviceName);
    map["address"] = jsonOf(address);
    map["vendorId"] = jsonOf(vendorId);
    map["productId"] = jsonOf(productId);
    map["printerType"] = jsonOf(printerType);
    map["status"] = jsonOf(status);
    map["isDefault"] = jsonOf(isDefault);
    return map;
}

// Everything but the id is carried over, for instance to give a printer its row id once it is
// stored.
Printer Printer::copyWith(std::int64_t newId) const {
    Printer copy = *this;
    copy.id = newId;
    return copy;
}

} // namespace tallyra
