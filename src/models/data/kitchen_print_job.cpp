/*
 * Rebuilds a queued kitchen ticket from its row, taking the payload either as a binary value or as
 * an array of byte numbers.
 */
#include "models/data/kitchen_print_job.h"

#include "models/json_readers.h"

namespace tallyra {

namespace {

QByteArray payloadBytes(const Json *value) {
    if (!value)
        return {};
    if (value->is_binary()) {
        // This QByteArray constructor copies the bytes, so the job does not depend on the row
        // staying alive.
        const auto &bytes = value->get_binary();
        return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
    }
    if (!value->is_array())
        return {};
    QByteArray bytes;
    bytes.reserve(qsizetype(value->size()));
    for (const Json &item : *value) {
        const auto number = jsonInteger(item);
        // One bad element drops the whole payload, not just that byte: [27, 64, 300] gives no
        // bytes at all, so a ticket is never cut or altered.
        if (!number || *number < 0 || *number > 255)
            return {};
        bytes.append(char(*number));
    }
    return bytes;
}

} // namespace

KitchenPrintJob KitchenPrintJob::fromRow(const Json &row) {
    const JsonFields in(row, "KitchenPrintJob");
    KitchenPrintJob job;
    job.payload = payloadBytes(in.find("payload"));
    job.id = in.requiredInt("_id");
    job.printerType = in.strictText("printerType").value_or(QString());
    job.address = in.strictText("address");
    job.deviceName = in.strictText("deviceName");
    job.vendorId = in.strictText("vendorId");
    job.productId = in.strictText("productId");
    job.attempts = in.strictInt("attempts").value_or(0);
    return job;
}

} // namespace tallyra
