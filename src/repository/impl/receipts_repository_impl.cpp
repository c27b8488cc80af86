/*
 * Sends the stored receipts that getAllSyncReceipts gives to the server through the shared
 * document upload.
 */
#include "repository/impl/receipts_repository_impl.h"

#include "DB/receipts_database.h"

#include <utility>

namespace tallyra {

ReceiptsRepositoryImpl::ReceiptsRepositoryImpl(const HttpService &http, ReceiptsDatabase &receipts,
                                               DocumentUploadParts uploads)
    : m_receipts(receipts)
    , m_upload(http, std::move(uploads), DocumentUploadKind::receipts()) {}

// Not a coroutine itself: it returns the upload's own task, and failures come back in that task's
// result type.
QCoro::Task<ApiResult<std::vector<QString>>> ReceiptsRepositoryImpl::sendReceipts() {
    return m_upload.sendPending(m_receipts.getAllSyncReceipts(), &UploadDestination::filterReceipts,
                                &Receipt::receiptId);
}

} // namespace tallyra
