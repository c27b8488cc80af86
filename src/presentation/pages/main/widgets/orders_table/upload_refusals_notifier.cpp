#include "presentation/pages/main/widgets/orders_table/upload_refusals_notifier.h"

#include "core/storage/sync_log_store.h"

#include <QDebug>
#include <QPointer>

#include <exception>

namespace tallyra {

const Provider<UploadRefusalsNotifier> uploadRefusalsProvider{
    "uploadRefusalsProvider", [](ProviderContainer &) { return std::make_shared<UploadRefusalsNotifier>(); }};

const UploadRefusalMarks &UploadRefusalsState::of(UploadDocumentTable table) const {
    switch (table) {
    case UploadDocumentTable::refunds:
        return refunds;
    case UploadDocumentTable::receipts:
        return receipts;
    case UploadDocumentTable::invoices:
        break;
    }
    return invoices;
}

QCoro::Task<void> UploadRefusalsNotifier::reload(UploadDocumentTable table) {
    QPointer<UploadRefusalsNotifier> self(this);
    std::vector<RefusedUpload> refused;
    try {
        auto reading = UploadOutcomesDatabase::instance().refusedUploads(table);
        refused = co_await std::move(reading);
    } catch (const std::exception &e) {
        qWarning().noquote() << "The documents the server refused could not be read:" << e.what();
        co_return;
    }
    if (!self)
        co_return;
    UploadRefusalMarks marks;
    for (const RefusedUpload &document : refused)
        // A hold keeps the server's words; a document's sync error keeps its answer as stored.
        marks.insert(document.refNo,
                     {document.mayBeHeldAsSent ? document.reason : SyncLogStore::refusalText(document.reason),
                      document.mayBeHeldAsSent});
    UploadRefusalsState next = state();
    (table == UploadDocumentTable::refunds    ? next.refunds
     : table == UploadDocumentTable::receipts ? next.receipts
                                              : next.invoices) = std::move(marks);
    setState(std::move(next));
}

} // namespace tallyra
