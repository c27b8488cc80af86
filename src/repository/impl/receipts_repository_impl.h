/*
 * Declares the receipt sender, which owns its upload helper but only references the receipts
 * store, so the store must outlive it.
 */
#pragma once

#include "repository/impl/document_upload.h"
#include "repository/receipts_repository.h"

namespace tallyra {

class ReceiptsDatabase;
class HttpService;

class ReceiptsRepositoryImpl : public ReceiptsRepository {
public:
    ReceiptsRepositoryImpl(const HttpService &http, ReceiptsDatabase &receipts, DocumentUploadParts uploads);

    QCoro::Task<ApiResult<std::vector<QString>>> sendReceipts() override;

private:
    ReceiptsDatabase &m_receipts;
    DocumentUpload m_upload;
};

} // namespace tallyra
