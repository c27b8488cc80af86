/*
 * Declares the upload of stored refunds: sendRefunds is its one operation, and the object owns the
 * DocumentUpload it keeps.
 */
#pragma once

#include "repository/impl/document_upload.h"
#include "repository/refunds_repository.h"

namespace tallyra {

class RefundsDatabase;
class HttpService;

class RefundsRepositoryImpl : public RefundsRepository {
public:
    RefundsRepositoryImpl(const HttpService &http, RefundsDatabase &refunds, DocumentUploadParts uploads);

    QCoro::Task<ApiResult<std::vector<QString>>> sendRefunds() override;

private:
    // Borrowed, so it must outlive this object.
    RefundsDatabase &m_refunds;
    DocumentUpload m_upload;
};

} // namespace tallyra
