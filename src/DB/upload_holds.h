#pragma once

#include "DB/upload_outcomes_database.h"

#include <QString>

#include <stdexcept>
#include <string>

namespace tallyra {

// A stored document that is no longer this register's to change: it was uploaded, or an upload sent it and no
// answer has told its fate yet, so the server may hold it as it was sent.
class DocumentSentException : public std::runtime_error {
public:
    explicit DocumentSentException(const QString &number);
    const QString &number() const { return m_number; }

private:
    QString m_number;
};

// The rule the stores share for a document row of `table`: true (1) while it waits for upload and no upload holds
// it, so that an edit or a delete of it cannot end as a row marked uploaded whose content the server never got.
// SQL text of fixed names only, to be read in the same statement or transaction as the change.
std::string stillLocalCondition(UploadDocumentTable table);

// The `upload_holds` name of a document table.
const char *uploadHoldName(UploadDocumentTable table);
// The column of a document table that holds the document number.
const char *uploadNumberColumn(UploadDocumentTable table);

} // namespace tallyra
