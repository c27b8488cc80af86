/*
 * Sends the stored refunds that getAllSyncRefunds gives to the server. The upload steps are left
 * to the shared helper; this class adds the refund source, filter and id.
 */
#include "repository/impl/refunds_repository_impl.h"

#include "DB/refunds_database.h"

#include <utility>

namespace tallyra {

RefundsRepositoryImpl::RefundsRepositoryImpl(const HttpService &http, RefundsDatabase &refunds,
                                             DocumentUploadParts uploads)
    : m_refunds(refunds)
    , m_upload(http, std::move(uploads), DocumentUploadKind::refunds()) {}

QCoro::Task<ApiResult<std::vector<QString>>> RefundsRepositoryImpl::sendRefunds() {
    return m_upload.sendPending(m_refunds.getAllSyncRefunds(), &UploadDestination::filterRefunds, &Refund::refundId);
}

} // namespace tallyra
