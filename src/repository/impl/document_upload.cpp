#include "repository/impl/document_upload.h"

#include "core/network/http_error.h"
#include "core/network/http_service.h"
#include "core/storage/sync_log_store.h"
#include "core/utils/clock.h"
#include "core/utils/date_time_text.h"
#include "core/utils/sync_logger.h"
#include "repository/impl/sell_sync_response_handler.h"
#include "repository/upload_destination.h"

#include <QHash>
#include <QSet>

#include <exception>
#include <utility>

namespace tallyra {

namespace {

const QString duplicateMessage = QStringLiteral("Reference already exists on server");

// The value under `key` unless it is absent or null.
const Json *present(const Json &map, const char *key) {
    if (!map.is_object())
        return nullptr;
    const auto found = map.find(key);
    if (found == map.end() || found->is_null())
        return nullptr;
    return &*found;
}

std::optional<QString> messageOf(const Json *value) {
    return value ? SyncLogStore::extractMessage(*value) : std::nullopt;
}

DocumentUploadKind makeKind(QString endpoint, std::string listKey, QString word, const char *title,
                            const char *unexpected, UploadDocumentTable table) {
    DocumentUploadKind kind;
    kind.endpoint = std::move(endpoint);
    kind.listKey = std::move(listKey);
    kind.word = word;
    kind.successMessage = QLatin1String(title) + QStringLiteral(" synced successfully");
    kind.unexpectedPrefix = QStringLiteral("Unexpected %1 response: ").arg(QLatin1String(unexpected));
    kind.nothingSynced = QLatin1String(title) + QStringLiteral(" sync failed — see syncError / TRSYNC logs");
    kind.errorContext = QStringLiteral("send %1s").arg(word);
    kind.table = table;
    return kind;
}

} // namespace

const DocumentUploadKind &DocumentUploadKind::invoices() {
    static const DocumentUploadKind kind = [] {
        DocumentUploadKind k = makeKind(QStringLiteral("/api/sell"), "invoices", QStringLiteral("invoice"), "Invoice",
                                        "sell", UploadDocumentTable::invoices);
        k.logsQueue = true;
        return k;
    }();
    return kind;
}

const DocumentUploadKind &DocumentUploadKind::refunds() {
    static const DocumentUploadKind kind = [] {
        DocumentUploadKind k = makeKind(QStringLiteral("/api/sell-return"), "invoices", QStringLiteral("refund"),
                                        "Refund", "sell-return", UploadDocumentTable::refunds);
        k.isReturn = true;
        return k;
    }();
    return kind;
}

const DocumentUploadKind &DocumentUploadKind::receipts() {
    static const DocumentUploadKind kind = [] {
        DocumentUploadKind k = makeKind(QStringLiteral("/api/sell-payment"), "payments_list", QStringLiteral("receipt"),
                                        "Receipt", "sell-payment", UploadDocumentTable::receipts);
        k.isPayment = true;
        k.logsUnmatchedMark = false;
        return k;
    }();
    return kind;
}

// The documents sent in one request and their numbers.
struct DocumentUpload::Batch {
    std::vector<UploadDocument> documents;
    QStringList refs; // the numbers of the documents that have one, in batch order
    QHash<QString, qsizetype> indexByRef;

    explicit Batch(std::vector<UploadDocument> sent)
        : documents(std::move(sent)) {
        for (qsizetype i = 0; i < qsizetype(documents.size()); ++i) {
            const std::optional<QString> &ref = documents[std::size_t(i)].refNo;
            if (!ref || ref->isEmpty())
                continue;
            refs.append(*ref);
            indexByRef.insert(*ref, i);
        }
    }

    bool holds(const QString &ref) const { return indexByRef.contains(ref); }
    const Json &payloadOf(const QString &ref) const {
        static const Json none = nullptr;
        const auto found = indexByRef.constFind(ref);
        return found == indexByRef.constEnd() ? none : documents[std::size_t(*found)].payload;
    }
    // The numbers of a set that belong to this batch: an answer that names another number says nothing about
    // what was sent.
    RefSet own(const RefSet &set) const {
        RefSet kept;
        for (const QString &ref : set.list())
            if (holds(ref))
                kept.add(ref);
        return kept;
    }
};

// The store writes of one answer, in the order the answer was read, and the console lines that follow them.
struct DocumentUpload::Plan {
    std::vector<UploadOutcome> outcomes;
    RefSet synced;
    QStringList trailingLines;
};

DocumentUpload::DocumentUpload(const HttpService &http, DocumentUploadParts parts, const DocumentUploadKind &kind)
    : m_http(http)
    , m_parts(std::move(parts))
    , m_kind(kind) {}

Failure DocumentUpload::readingFailed(std::exception_ptr thrown) const {
    SyncLogger::error(m_kind.errorContext, thrownText(thrown, QStringLiteral("unknown error")));
    return Failure{NetworkExceptions::getClientException(thrown)};
}

std::vector<UploadDocument> DocumentUpload::dedupeByRef(std::vector<UploadDocument> documents) {
    std::vector<UploadDocument> batch;
    batch.reserve(documents.size());
    QSet<QString> seen;
    for (UploadDocument &document : documents) {
        const bool numbered = document.refNo && !document.refNo->isEmpty();
        if (numbered && seen.contains(*document.refNo))
            continue;
        if (numbered)
            seen.insert(*document.refNo);
        batch.push_back(std::move(document));
    }
    return batch;
}

UploadOutcome DocumentUpload::row(const QString &status, const std::optional<QString> &message, const QString &ref,
                                  const Batch &batch, const Json &response) const {
    SyncLogEntry entry;
    entry.endpoint = m_kind.endpoint;
    entry.message = message;
    entry.refNo = ref;
    entry.request = batch.payloadOf(ref);
    entry.response = response;
    entry.status = status;
    entry.syncType = m_kind.word;
    return UploadOutcome::logged(std::move(entry));
}

void DocumentUpload::planAnswer(const Json &answer, const Batch &batch, Plan &plan) const {
    using Handler = SellSyncResponseHandler;
    const QStringList &refs = batch.refs;
    RefSet synced = batch.own(Handler::collectSyncedRefNos(answer, refs));
    const RefSet duplicates = batch.own(Handler::collectDuplicateRefNos(answer, refs));
    synced.add(duplicates);
    QSet<QString> handled;
    int failed = 0;

    const Json *results = present(answer, "results");
    if (results && results->is_array()) {
        std::size_t position = 0;
        for (const Json &item : *results) {
            const std::size_t index = position++;
            SyncLogger::log(
                QStringLiteral("result %1[%2] | %3").arg(m_kind.endpoint).arg(index).arg(SyncLogger::formatBody(item)));
            if (!item.is_object())
                continue;
            std::optional<QString> ref = Handler::resolveResultRefNo(item, index, refs);
            if (ref && ref->isEmpty())
                ref.reset();
            if (ref && !batch.holds(*ref)) {
                SyncLogger::log(QStringLiteral("result %1[%2] | ref=%3 is not in this batch")
                                    .arg(m_kind.endpoint)
                                    .arg(index)
                                    .arg(*ref));
                ref.reset();
            }
            const Json *success = present(item, "success");
            const bool accepted = success && success->is_boolean() && success->get<bool>();
            const std::optional<QString> message = messageOf(present(item, "msg"));
            if (!ref) {
                if (!accepted)
                    ++failed;
                continue;
            }
            handled.insert(*ref);
            if (accepted) {
                synced.add(*ref);
                plan.outcomes.push_back(
                    row(QStringLiteral("success"), message.value_or(m_kind.successMessage), *ref, batch, item));
            } else if (duplicates.contains(*ref) || Handler::isDuplicateRefError(item)) {
                synced.add(*ref);
                SyncLogger::log(
                    QStringLiteral("%1 ref=%2 already on server (duplicate ref) → mark synced").arg(m_kind.word, *ref));
                plan.outcomes.push_back(
                    row(QStringLiteral("duplicate"), message.value_or(duplicateMessage), *ref, batch, item));
            } else {
                synced.remove(*ref);
                const QString text = SyncLogger::bodyForStorage(item);
                plan.outcomes.push_back(UploadOutcome::storeSyncError(*ref, text));
                SyncLogger::log(QStringLiteral("rejected %1 ref=%2 | %3").arg(m_kind.word, *ref, text));
                plan.outcomes.push_back(row(QStringLiteral("failed"), message.value_or(text), *ref, batch, item));
                ++failed;
            }
        }
    } else if (results) {
        SyncLogger::unexpectedBody(m_kind.endpoint + QStringLiteral(" results"), *results);
    }

    for (const QString &ref : synced.list())
        plan.outcomes.push_back(UploadOutcome::markSynced(ref));
    const std::optional<QString> batchMessage = messageOf(present(answer, "msg"));
    for (const QString &ref : synced.list()) {
        if (handled.contains(ref))
            continue;
        handled.insert(ref);
        const bool duplicate = duplicates.contains(ref);
        plan.outcomes.push_back(row(duplicate ? QStringLiteral("duplicate") : QStringLiteral("success"),
                                    batchMessage.value_or(duplicate ? duplicateMessage : m_kind.successMessage), ref,
                                    batch, answer));
    }

    if (synced.isEmpty() && !Handler::isBatchSuccess(answer, m_kind.isPayment, m_kind.isReturn) && !refs.isEmpty()) {
        const QString body = SyncLogger::bodyForStorage(answer);
        const QString message = SyncLogStore::extractMessage(answer).value_or(body);
        for (const QString &ref : refs) {
            if (handled.contains(ref))
                continue;
            plan.outcomes.push_back(UploadOutcome::storeSyncError(ref, body));
            plan.outcomes.push_back(row(QStringLiteral("failed"), message, ref, batch, answer));
        }
        plan.trailingLines.append(
            QStringLiteral("batch %1 failure | stored full body on pending refs").arg(m_kind.word));
    }

    const Json *savedIds = present(answer, "saved_ids");
    QString response = QStringLiteral("response ") + m_kind.endpoint + QStringLiteral(" | synced=") +
                       QString::number(synced.size()) + QStringLiteral(" failed=") + QString::number(failed);
    if (savedIds)
        response += QStringLiteral(" saved_ids=") + toQString(textForm(*savedIds));
    plan.trailingLines.append(response);
    plan.synced = std::move(synced);
}

void DocumentUpload::planBatchError(const Json &body, const Batch &batch, Plan &plan) const {
    using Handler = SellSyncResponseHandler;
    const QString stored = SyncLogger::bodyForStorage(body);
    const QString message = SyncLogStore::extractMessage(body).value_or(stored);
    const QStringList &refs = batch.refs;
    const bool saysDuplicate = Handler::isDuplicateRefError(body);
    RefSet duplicates;
    if (body.is_object())
        duplicates = batch.own(Handler::collectDuplicateRefNos(body, refs));
    else if (saysDuplicate && refs.size() == 1)
        duplicates.add(refs.front());
    const bool onlyDocumentIsDuplicate = duplicates.isEmpty() && saysDuplicate && refs.size() == 1;

    for (const QString &ref : refs) {
        if (duplicates.contains(ref) || onlyDocumentIsDuplicate) {
            plan.outcomes.push_back(UploadOutcome::markSynced(ref));
            plan.outcomes.push_back(row(QStringLiteral("duplicate"), message, ref, batch, body));
        } else {
            plan.outcomes.push_back(UploadOutcome::storeSyncError(ref, stored));
            plan.outcomes.push_back(row(QStringLiteral("failed"), message, ref, batch, body));
        }
    }
}

QCoro::Task<void> DocumentUpload::write(Plan plan) {
    std::vector<std::pair<std::size_t, QString>> marks;
    for (std::size_t i = 0; i < plan.outcomes.size(); ++i)
        if (plan.outcomes[i].kind == UploadOutcome::Kind::markSynced)
            marks.emplace_back(i, plan.outcomes[i].refNo);
    const bool logsMarks = m_kind.table == UploadDocumentTable::invoices;
    const bool logsUnmatched = m_kind.logsUnmatchedMark;
    const QString word = m_kind.word;

    auto applying =
        m_parts.outcomes.apply(m_kind.table, std::move(plan.outcomes), formatLocalIsoDateTime(Clock::current().now()));
    const AppliedUploadOutcomes applied = co_await std::move(applying);
    for (const auto &[index, ref] : marks) {
        const int rows = index < applied.rowsChanged.size() ? applied.rowsChanged[index] : 0;
        if (logsMarks)
            SyncLogger::markedSynced(ref, rows);
        if (rows == 0 && logsUnmatched)
            SyncLogger::log(QStringLiteral("mark %1 ref=%2 | no local row updated").arg(word, ref));
    }
    for (const QString &error : applied.logErrors)
        SyncLogger::error(QStringLiteral("sync log"), error);
    for (const QString &line : plan.trailingLines)
        SyncLogger::log(line);
}

QCoro::Task<QStringList> DocumentUpload::applyAnswer(Json answer, std::vector<UploadDocument> documents) {
    const Batch batch(std::move(documents));
    Plan plan;
    planAnswer(answer, batch, plan);
    QStringList synced = plan.synced.list();
    auto writing = write(std::move(plan));
    co_await std::move(writing);
    co_return synced;
}

QCoro::Task<ApiResult<std::vector<QString>>> DocumentUpload::send(std::vector<UploadDocument> candidates, int leftOut) {
    const DocumentUploadKind &kind = m_kind;
    const std::size_t candidateCount = candidates.size();
    std::optional<Batch> batch;
    std::exception_ptr thrown;
    try {
        batch.emplace(dedupeByRef(std::move(candidates)));
        const int size = int(batch->documents.size());
        if (kind.logsQueue) {
            if (leftOut > 0)
                SyncLogger::skipped(QStringLiteral("%1 invoice(s) already synced").arg(leftOut));
            if (batch->documents.size() < candidateCount)
                SyncLogger::skipped(QStringLiteral("%1 duplicate pending invoice ref(s)")
                                        .arg(candidateCount - batch->documents.size()));
            SyncLogger::queue(kind.word, size, batch->refs);
        }
        if (size == 0)
            co_return Success{std::vector<QString>{}};
        if (!kind.logsQueue)
            SyncLogger::queue(kind.word, size, batch->refs);

        auto naming = m_parts.destination.resolveDatabaseNameForUpload();
        const std::optional<QString> databaseName = co_await std::move(naming);
        Json envelope = Json::object();
        envelope["device_id"] = toStdString(m_parts.deviceId ? m_parts.deviceId() : QString());
        if (databaseName && !databaseName->isEmpty())
            envelope["db_name"] = toStdString(*databaseName);
        Json list = Json::array();
        for (const UploadDocument &document : batch->documents)
            list.push_back(document.payload);
        envelope[kind.listKey] = std::move(list);

        SyncLogger::apiRequest(kind.endpoint, size);
        auto request = m_http.client(true).post(kind.endpoint, {}, std::move(envelope));
        const HttpResponse response = co_await std::move(request);
        SyncLogger::serverBody(kind.endpoint, response.body, response.status);

        Plan plan;
        if (!response.body.is_object()) {
            SyncLogger::unexpectedBody(kind.endpoint, response.body);
            planBatchError(response.body, *batch, plan);
            auto writing = write(std::move(plan));
            co_await std::move(writing);
            co_return Failure{
                NetworkExceptions::defaultError(kind.unexpectedPrefix + SyncLogger::formatBody(response.body, 500))};
        }
        planAnswer(response.body, *batch, plan);
        std::vector<QString> synced(plan.synced.list().begin(), plan.synced.list().end());
        auto writing = write(std::move(plan));
        co_await std::move(writing);
        if (!synced.empty())
            co_return Success{std::move(synced)};
        const Json *msg = present(response.body, "msg");
        const QString text = msg ? SellSyncResponseHandler::plainText(*msg) : QString();
        co_return Failure{NetworkExceptions::defaultError(text.trimmed().isEmpty() ? kind.nothingSynced : text)};
    } catch (...) {
        thrown = std::current_exception();
    }

    // A failed request: an error answer may still say what became of each document.
    std::optional<HttpAnswer> answer;
    QString ownMessage;
    bool httpFailure = false;
    try {
        std::rethrow_exception(thrown);
    } catch (const HttpError &e) {
        httpFailure = true;
        answer = e.answer();
        ownMessage = !e.message().isEmpty() ? e.message() : e.inner() ? e.inner()->text : QString::fromUtf8(e.what());
    } catch (...) {
    }
    if (httpFailure && batch && !batch->documents.empty()) {
        const Json body = answer ? answer->body : Json();
        SyncLogger::serverBody(kind.endpoint, body.is_null() ? Json(toStdString(ownMessage)) : body,
                               answer ? std::optional<int>(answer->status) : std::nullopt);
        try {
            if (!body.is_null()) {
                Plan plan;
                bool namedSynced = false;
                if (body.is_object()) {
                    planAnswer(body, *batch, plan);
                    namedSynced = !plan.synced.isEmpty();
                }
                std::vector<QString> synced(plan.synced.list().begin(), plan.synced.list().end());
                if (!namedSynced)
                    planBatchError(body, *batch, plan);
                auto writing = write(std::move(plan));
                co_await std::move(writing);
                if (namedSynced)
                    co_return Success{std::move(synced)};
            }
        } catch (...) {
            SyncLogger::error(kind.errorContext, thrownText(std::current_exception(), QStringLiteral("unknown error")));
        }
    }
    SyncLogger::error(kind.errorContext, thrownText(thrown, QStringLiteral("unknown error")));
    co_return Failure{NetworkExceptions::getClientException(thrown)};
}

} // namespace tallyra
