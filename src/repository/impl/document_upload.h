#pragma once

#include "DB/upload_outcomes_database.h"
#include "core/network/api_result.h"
#include "core/utils/json.h"
#include "core/utils/sync_logger.h"
#include "repository/upload_destination.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tallyra {

class HttpService;

// What the document uploads are built from besides the HTTP service and the document store.
struct DocumentUploadParts {
    UploadOutcomesDatabase &outcomes;
    // Which pending documents a run sends and the tenant database it names.
    const UploadDestination &destination;
    // The stored device id, sent as "device_id".
    std::function<QString()> deviceId;
};

// What tells the three document uploads apart: endpoint, list key, texts and table.
struct DocumentUploadKind {
    QString endpoint;         // "/api/sell"
    std::string listKey;      // the envelope's list: "invoices" or "payments_list"
    QString word;             // "invoice": logs and the sync log's syncType
    bool isPayment = false;   // the batch-success test of receipts
    bool isReturn = false;    // the batch-success test of refunds
    QString successMessage;   // "Invoice synced successfully"
    QString unexpectedPrefix; // "Unexpected sell response: "
    QString nothingSynced;    // the failure text when an answer marks nothing
    QString errorContext;     // "send invoices"
    UploadDocumentTable table = UploadDocumentTable::invoices;
    // Invoices log what the run leaves out and the queue line of an empty batch; the others log neither.
    bool logsQueue = false;
    // Receipts are marked without a line when no local row has the number.
    bool logsUnmatchedMark = true;
    // The documents are held from edits and deletes from the moment they are sent until an answer tells their fate
    // (UploadOutcomesDatabase::holdForUpload).
    bool holdsSent = false;

    static const DocumentUploadKind &invoices();
    static const DocumentUploadKind &refunds();
    static const DocumentUploadKind &receipts();
};

// One pending document as the upload sends it: its number and its payload, and the edit count it was read with.
struct UploadDocument {
    std::optional<QString> refNo;
    Json payload;
    std::optional<std::int64_t> editCount;
};

// The one upload algorithm of invoices, refunds and receipts: the batch (one document per number), the request,
// and the server's answer applied per document. Every outcome is written on the document and as a sync-log row,
// all of one answer in one transaction. Never throws.
class DocumentUpload {
public:
    DocumentUpload(const HttpService &http, DocumentUploadParts parts, const DocumentUploadKind &kind);

    // Uploads the pending documents `reading` gives (oldest first) that are not synced and that the
    // destination's `filter` keeps; `number` is the document number. The numbers marked synced, or the failure.
    template <typename Document>
    QCoro::Task<ApiResult<std::vector<QString>>>
    sendPending(QCoro::Task<std::vector<Document>> reading,
                std::vector<Document> (UploadDestination::*filter)(std::vector<Document>) const,
                std::optional<QString> Document::*number) {
        std::vector<UploadDocument> candidates;
        int leftOut = 0;
        try {
            std::vector<Document> pending = co_await std::move(reading);
            std::vector<Document> unsent;
            for (Document &document : pending)
                if (document.isSynced.value_or(0) == 0)
                    unsent.push_back(std::move(document));
            unsent = (m_parts.destination.*filter)(std::move(unsent));
            leftOut = int(pending.size() - unsent.size());
            candidates.reserve(unsent.size());
            for (const Document &document : unsent) {
                UploadDocument candidate{document.*number, document.toJsonAPI(), std::nullopt};
                if constexpr (requires { document.editCount; })
                    candidate.editCount = document.editCount;
                candidates.push_back(std::move(candidate));
            }
        } catch (...) {
            co_return readingFailed(std::current_exception());
        }
        auto sending = send(std::move(candidates), leftOut);
        co_return co_await std::move(sending);
    }

    // Uploads the candidates (pending, not synced, inside the destination's window, oldest first); `leftOut` is
    // how many pending documents did not become candidates.
    QCoro::Task<ApiResult<std::vector<QString>>> send(std::vector<UploadDocument> candidates, int leftOut);

    // The first document of each number, in order; every document without a number is kept.
    static std::vector<UploadDocument> dedupeByRef(std::vector<UploadDocument> documents);

    // Applies an answer object to a batch (the store writes in one transaction); the numbers marked synced.
    // Database errors reach the caller.
    QCoro::Task<QStringList> applyAnswer(Json answer, std::vector<UploadDocument> batch);

private:
    struct Batch;
    struct Plan;

    Failure readingFailed(std::exception_ptr thrown) const;
    void planAnswer(const Json &answer, const Batch &batch, Plan &plan) const;
    void planBatchError(const Json &body, const Batch &batch, Plan &plan) const;
    // The documents of an answer in the 200s whose copy this request sent the server answered for.
    static QStringList answeredBy(const Json &answer, const Batch &batch, const Plan &plan);
    // Names the documents an answer's "errors" refuse by their place, with the server's words for each.
    void addRefusedByPlace(const Json &answer, const Batch &batch, Plan &plan) const;
    // The batch's documents held right before they go out, less those changed since they were read; and the
    // holds made now.
    struct Held {
        std::vector<UploadDocument> documents;
        QStringList fresh;
        QStringList answerLost;
    };
    QCoro::Task<Held> hold(std::vector<UploadDocument> documents);
    // Writes the plan once the payloads' stored texts are made.
    QCoro::Task<void> write(Plan plan, QCoro::Task<std::vector<std::string>> payloadTexts);
    // Adds a sync-log row; a document of the batch gets its stored payload at the write.
    void addRow(Plan &plan, const QString &status, const std::optional<QString> &message, const QString &ref,
                const Batch &batch, const std::string &storedResponse) const;
    static QCoro::Task<std::vector<std::string>>
    storedPayloads(std::shared_ptr<const std::vector<UploadDocument>> documents);

    const HttpService &m_http;
    DocumentUploadParts m_parts;
    const DocumentUploadKind &m_kind;
};

} // namespace tallyra
