#include "repository/impl/document_upload.h"

#include "core/network/http_error.h"
#include "core/network/http_service.h"
#include "core/storage/sync_log_store.h"
#include "core/utils/async.h"
#include "core/utils/clock.h"
#include "core/utils/date_time_text.h"
#include "core/utils/sync_logger.h"
#include "repository/impl/sell_sync_response_handler.h"
#include "repository/upload_destination.h"
#include "repository/upload_request_ends.h"

#include <QHash>
#include <QSet>

#include <exception>
#include <memory>
#include <utility>

namespace tallyra {

namespace {

const QString duplicateMessage = QStringLiteral("Reference already exists on server");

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
        k.holdsSent = true;
        return k;
    }();
    return kind;
}

const DocumentUploadKind &DocumentUploadKind::refunds() {
    static const DocumentUploadKind kind = [] {
        DocumentUploadKind k = makeKind(QStringLiteral("/api/sell-return"), "invoices", QStringLiteral("refund"),
                                        "Refund", "sell-return", UploadDocumentTable::refunds);
        k.isReturn = true;
        k.holdsSent = true;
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
        k.holdsSent = true;
        return k;
    }();
    return kind;
}

// The documents sent in one request and their numbers. The documents are shared with the worker thread that makes
// their stored texts.
struct DocumentUpload::Batch {
    std::shared_ptr<const std::vector<UploadDocument>> documents;
    QStringList refs; // the numbers of the documents that have one, in batch order
    QHash<QString, qsizetype> indexByRef;

    explicit Batch(std::vector<UploadDocument> sent)
        : documents(std::make_shared<const std::vector<UploadDocument>>(std::move(sent))) {
        for (qsizetype i = 0; i < qsizetype(documents->size()); ++i) {
            const std::optional<QString> &ref = (*documents)[std::size_t(i)].refNo;
            if (!ref || ref->isEmpty())
                continue;
            refs.append(*ref);
            indexByRef.insert(*ref, i);
        }
    }

    std::size_t size() const { return documents->size(); }
    bool holds(const QString &ref) const { return indexByRef.contains(ref); }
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
    // Per sync-log row of a batch document: the row's place in `outcomes` and the document's, whose stored
    // payload it carries once the texts are made.
    std::vector<std::pair<std::size_t, std::size_t>> payloadRows;
    RefSet synced;
    // The documents the answer speaks of, by number or place: stored, already taken or refused. Only their holds
    // may end; an answer to the whole request says nothing of what an earlier request left on the server.
    RefSet named;
    // The server's words for each document the answer refuses by number or place.
    QHash<QString, QString> refusals;
    // The documents this request sent under a hold an earlier request left, its answer lost: a refusal of this copy
    // says nothing of the one the server may hold.
    QSet<QString> sentBefore;
    // The documents whose copy this request sent the server answered for: those the answer names, or every one when
    // it refuses the whole request (in the 400s, or "success": false naming none). Empty when the answer is lost, a
    // server error, no answer or a success that names none: the server may hold any copy it did not name.
    QStringList answered;
    // Whether a document the answer rejects is known not to be on the server: an answer the server gave in the
    // 200s or 400s. A server error or a body that is no answer may come after the document was stored.
    bool rejectionsSettle = true;
    // The console lines that follow the writes.
    std::vector<std::function<void()>> trailingLines;
    // The rows planned so far: an error answer read both ways tells of each document once.
    QSet<QString> rows;
};

namespace {

bool isFalse(const Json *value) {
    return value && value->is_boolean() && !value->get<bool>();
}

} // namespace

QStringList DocumentUpload::answeredBy(const Json &answer, const Batch &batch, const Plan &plan) {
    // "success": false naming no document says the server took none of the request; once it names some, it tells only
    // of those. A success that names no document may have stored them all.
    const bool wholeRefused = plan.named.isEmpty() && isFalse(SellSyncResponseHandler::field(answer, "success"));
    if (wholeRefused)
        return batch.refs;
    QStringList named;
    for (const QString &ref : batch.refs)
        if (plan.named.contains(ref))
            named.append(ref);
    return named;
}

QCoro::Task<std::vector<std::string>>
DocumentUpload::storedPayloads(std::shared_ptr<const std::vector<UploadDocument>> documents) {
    // Two-space JSON of a thousand invoices takes milliseconds: it is made on a worker thread, while the request is
    // out or the answer is read.
    return runOffThread([documents = std::move(documents)] {
        std::vector<std::string> texts;
        texts.reserve(documents->size());
        for (const UploadDocument &document : *documents)
            texts.push_back(SyncLogger::bodyForStorageUtf8(document.payload));
        return texts;
    });
}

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

void DocumentUpload::addRow(Plan &plan, const QString &status, const std::optional<QString> &message,
                            const QString &ref, const Batch &batch, const std::string &storedResponse) const {
    const QString key = status + QChar(0) + ref + QChar(0) + message.value_or(QString());
    if (plan.rows.contains(key))
        return;
    plan.rows.insert(key);
    UploadLogRow row;
    row.endpoint = m_kind.endpoint;
    row.message = message;
    row.refNo = ref;
    row.responseData = storedResponse;
    row.status = status;
    row.syncType = m_kind.word;
    if (const auto found = batch.indexByRef.constFind(ref); found != batch.indexByRef.constEnd())
        plan.payloadRows.emplace_back(plan.outcomes.size(), std::size_t(*found));
    plan.outcomes.push_back(UploadOutcome::logged(std::move(row)));
}

void DocumentUpload::planAnswer(const Json &answer, const Batch &batch, Plan &plan) const {
    using Handler = SellSyncResponseHandler;
    const QStringList &refs = batch.refs;
    const RefSet allDuplicates = Handler::collectDuplicateRefNos(answer, refs);
    const RefSet duplicates = batch.own(allDuplicates);
    RefSet synced = batch.own(Handler::collectSyncedRefNos(answer, refs, allDuplicates));
    QSet<QString> handled;
    int failed = 0;

    const Json *results = SellSyncResponseHandler::field(answer, "results");
    if (results && results->is_array()) {
        std::size_t position = 0;
        for (const Json &item : *results) {
            const std::size_t index = position++;
            const std::string shown = SyncLogger::formatBodyUtf8(item);
            SyncLogger::log(QStringLiteral("result ") + m_kind.endpoint + QLatin1Char('[') + QString::number(index) +
                            QStringLiteral("] | ") + toQString(shown));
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
            const Json *success = SellSyncResponseHandler::field(item, "success");
            const bool accepted = success && success->is_boolean() && success->get<bool>();
            const std::optional<QString> message = messageOf(SellSyncResponseHandler::field(item, "msg"));
            if (!ref) {
                if (!accepted)
                    ++failed;
                continue;
            }
            handled.insert(*ref);
            // The stored form is the shown one unless the storage limit cuts it.
            const std::string storedItem =
                shown.size() <= std::size_t(SyncLogger::storageMaxLen) ? shown : SyncLogger::bodyForStorageUtf8(item);
            if (accepted) {
                synced.add(*ref);
                addRow(plan, QStringLiteral("success"), message.value_or(m_kind.successMessage), *ref, batch,
                       storedItem);
            } else if (duplicates.contains(*ref) || Handler::isDuplicateRefError(item)) {
                synced.add(*ref);
                SyncLogger::log(
                    QStringLiteral("%1 ref=%2 already on server (duplicate ref) → mark synced").arg(m_kind.word, *ref));
                addRow(plan, QStringLiteral("duplicate"), message.value_or(duplicateMessage), *ref, batch, storedItem);
            } else {
                synced.remove(*ref);
                const QString text = toQString(storedItem);
                plan.outcomes.push_back(UploadOutcome::storeSyncError(*ref, text));
                plan.refusals.insert(*ref, SyncLogStore::refusalText(item));
                SyncLogger::log(QStringLiteral("rejected ") + m_kind.word + QStringLiteral(" ref=") + *ref +
                                QStringLiteral(" | ") + text);
                addRow(plan, QStringLiteral("failed"), message.value_or(text), *ref, batch, storedItem);
                ++failed;
            }
        }
    } else if (results) {
        SyncLogger::unexpectedBody(m_kind.endpoint + QStringLiteral(" results"), *results);
    }

    for (const QString &ref : synced.list())
        plan.outcomes.push_back(UploadOutcome::markSynced(ref));
    for (const QString &ref : handled)
        plan.named.add(ref);
    plan.named.add(synced);
    addRefusedByPlace(answer, batch, plan);
    const std::optional<QString> batchMessage = messageOf(SellSyncResponseHandler::field(answer, "msg"));
    std::optional<std::string> storedAnswer; // the whole answer, formatted once for all the rows that carry it
    const auto answerText = [&]() -> const std::string & {
        if (!storedAnswer)
            storedAnswer = SyncLogger::bodyForStorageUtf8(answer);
        return *storedAnswer;
    };
    for (const QString &ref : synced.list()) {
        if (handled.contains(ref))
            continue;
        handled.insert(ref);
        const bool duplicate = duplicates.contains(ref);
        addRow(plan, duplicate ? QStringLiteral("duplicate") : QStringLiteral("success"),
               batchMessage.value_or(duplicate ? duplicateMessage : m_kind.successMessage), ref, batch, answerText());
    }

    if (synced.isEmpty() && !Handler::isBatchSuccess(answer, m_kind.isPayment, m_kind.isReturn) && !refs.isEmpty()) {
        const QString body = toQString(answerText());
        const QString message = SyncLogStore::extractMessage(answer).value_or(body);
        for (const QString &ref : refs) {
            if (handled.contains(ref))
                continue;
            plan.outcomes.push_back(UploadOutcome::storeSyncError(ref, body));
            addRow(plan, QStringLiteral("failed"), message, ref, batch, answerText());
        }
        plan.trailingLines.push_back(
            [line = QStringLiteral("batch %1 failure | stored full body on pending refs").arg(m_kind.word)] {
                SyncLogger::log(line);
            });
    }

    const Json *savedIds = SellSyncResponseHandler::field(answer, "saved_ids");
    plan.trailingLines.push_back([endpoint = m_kind.endpoint, failed, synced = int(synced.size()),
                                  savedIds = savedIds ? std::optional<Json>(*savedIds) : std::nullopt] {
        SyncLogger::apiResponse(endpoint, failed, savedIds, synced);
    });
    plan.synced = std::move(synced);
}

void DocumentUpload::addRefusedByPlace(const Json &answer, const Batch &batch, Plan &plan) const {
    const QHash<QString, QString> refused =
        SellSyncResponseHandler::refusalsByPlace(answer, batch.refs, m_kind.listKey);
    for (auto entry = refused.constBegin(); entry != refused.constEnd(); ++entry) {
        plan.named.add(entry.key());
        if (!plan.refusals.contains(entry.key()))
            plan.refusals.insert(entry.key(), entry.value());
    }
}

void DocumentUpload::planBatchError(const Json &body, const Batch &batch, Plan &plan) const {
    using Handler = SellSyncResponseHandler;
    const std::string storedBody = SyncLogger::bodyForStorageUtf8(body);
    const QString stored = toQString(storedBody);
    const QString message = SyncLogStore::extractMessage(body).value_or(stored);
    const QStringList &refs = batch.refs;
    const bool saysDuplicate = Handler::isDuplicateRefError(body);
    RefSet duplicates;
    if (body.is_object())
        duplicates = batch.own(Handler::collectDuplicateRefNos(body, refs));
    else if (saysDuplicate && refs.size() == 1)
        duplicates.add(refs.front());
    const bool onlyDocumentIsDuplicate = duplicates.isEmpty() && saysDuplicate && refs.size() == 1;
    plan.named.add(duplicates);
    if (onlyDocumentIsDuplicate)
        plan.named.add(refs.front());
    addRefusedByPlace(body, batch, plan);

    for (const QString &ref : refs) {
        if (duplicates.contains(ref) || onlyDocumentIsDuplicate) {
            plan.outcomes.push_back(UploadOutcome::markSynced(ref));
            addRow(plan, QStringLiteral("duplicate"), message, ref, batch, storedBody);
        } else {
            plan.outcomes.push_back(UploadOutcome::storeSyncError(ref, stored));
            addRow(plan, QStringLiteral("failed"), message, ref, batch, storedBody);
        }
    }
}

QCoro::Task<void> DocumentUpload::write(Plan plan, QCoro::Task<std::vector<std::string>> payloadTexts) {
    const std::vector<std::string> texts = co_await std::move(payloadTexts);
    for (const auto &[outcome, document] : plan.payloadRows)
        plan.outcomes[outcome].log.requestData = texts.at(document);
    std::vector<std::pair<std::size_t, QString>> marks;
    for (std::size_t i = 0; i < plan.outcomes.size(); ++i)
        if (plan.outcomes[i].kind == UploadOutcome::Kind::markSynced)
            marks.emplace_back(i, plan.outcomes[i].refNo);
    const bool logsMarks = m_kind.table == UploadDocumentTable::invoices;
    const bool logsUnmatched = m_kind.logsUnmatchedMark;
    const QString word = m_kind.word;
    std::vector<UploadRefusal> refusals;
    QStringList onServer;
    if (m_kind.holdsSent) {
        for (const QString &ref : plan.answered)
            if (!plan.sentBefore.contains(ref))
                plan.outcomes.push_back(UploadOutcome::answered(ref));
        // What the answer tells of a document by its number or place ends its hold: on the server (synced), or
        // refused by it. A sync error stored for an answer that names no document keeps the hold, and so does a
        // refusal of a copy sent again after an answer was lost: the server may hold the first copy.
        QSet<QString> settled;
        const std::size_t count = plan.outcomes.size();
        for (std::size_t i = 0; i < count; ++i) {
            const UploadOutcome::Kind kind = plan.outcomes[i].kind;
            const QString ref = plan.outcomes[i].refNo;
            const bool synced = kind == UploadOutcome::Kind::markSynced;
            const bool refused =
                kind == UploadOutcome::Kind::storeSyncError && plan.rejectionsSettle && plan.named.contains(ref);
            if ((!synced && !refused) || settled.contains(ref))
                continue;
            settled.insert(ref);
            if (synced) {
                onServer.append(ref);
                plan.outcomes.push_back(UploadOutcome::releaseHold(ref));
                continue;
            }
            const QString reason = plan.refusals.value(ref, SyncLogStore::refusalText(plan.outcomes[i].syncError));
            const bool mayBeHeldAsSent = plan.sentBefore.contains(ref);
            refusals.push_back({m_kind.table, ref, reason, mayBeHeldAsSent});
            plan.outcomes.push_back(mayBeHeldAsSent ? UploadOutcome::keepRefused(ref, reason)
                                                    : UploadOutcome::releaseHold(ref));
        }
    }

    auto applying =
        m_parts.outcomes.apply(m_kind.table, std::move(plan.outcomes), formatLocalIsoDateTime(Clock::current().now()));
    const AppliedUploadOutcomes applied = co_await std::move(applying);
    for (const QString &ref : onServer)
        UploadRequestEnds::noteHeldByServer(m_kind.table, ref);
    for (UploadRefusal &refusal : refusals)
        UploadRequestEnds::noteRefused(std::move(refusal));
    for (const auto &[index, ref] : marks) {
        const int rows = index < applied.rowsChanged.size() ? applied.rowsChanged[index] : 0;
        if (logsMarks)
            SyncLogger::markedSynced(ref, rows);
        if (rows == 0 && logsUnmatched)
            SyncLogger::log(QStringLiteral("mark %1 ref=%2 | no local row updated").arg(word, ref));
    }
    for (const QString &error : applied.logErrors)
        SyncLogger::error(QStringLiteral("sync log"), error);
    for (const auto &line : plan.trailingLines)
        line();
}

QCoro::Task<DocumentUpload::Held> DocumentUpload::hold(std::vector<UploadDocument> documents) {
    std::vector<UploadCandidate> candidates;
    const bool bySent = m_kind.table == UploadDocumentTable::receipts;
    for (const UploadDocument &document : documents)
        if (document.refNo && !document.refNo->isEmpty())
            candidates.push_back(
                {*document.refNo, document.editCount, bySent ? std::optional<Json>(document.payload) : std::nullopt});
    const std::size_t numbered = candidates.size();
    auto holding = m_parts.outcomes.holdForUpload(m_kind.table, std::move(candidates),
                                                  formatLocalIsoDateTime(Clock::current().now()));
    const UploadHolds holds = co_await std::move(holding);
    if (std::size_t(holds.held.size()) == numbered)
        co_return Held{std::move(documents), holds.fresh, holds.answerLost};
    // Changed, uploaded or deleted since it was read: the server would keep what was read. It goes next time.
    std::vector<UploadDocument> kept;
    for (UploadDocument &document : documents)
        if (!document.refNo || document.refNo->isEmpty() || holds.held.contains(*document.refNo))
            kept.push_back(std::move(document));
    SyncLogger::skipped(
        QStringLiteral("%1 %2(s) changed since they were read").arg(numbered - holds.held.size()).arg(m_kind.word));
    co_return Held{std::move(kept), holds.fresh, holds.answerLost};
}

QCoro::Task<QStringList> DocumentUpload::applyAnswer(Json answer, std::vector<UploadDocument> documents) {
    const Batch batch(std::move(documents));
    auto texts = storedPayloads(batch.documents);
    Plan plan;
    planAnswer(answer, batch, plan);
    QStringList synced = plan.synced.list();
    auto writing = write(std::move(plan), std::move(texts));
    co_await std::move(writing);
    co_return synced;
}

QCoro::Task<ApiResult<std::vector<QString>>> DocumentUpload::send(std::vector<UploadDocument> candidates, int leftOut) {
    const DocumentUploadKind &kind = m_kind;
    const std::size_t candidateCount = candidates.size();
    std::optional<Batch> batch;
    // The payloads' stored texts, made while the request is out; taken by the one write of the answer.
    std::optional<QCoro::Task<std::vector<std::string>>> texts;
    const auto takeTexts = [&texts, &batch] {
        QCoro::Task<std::vector<std::string>> taken = texts ? std::move(*texts) : storedPayloads(batch->documents);
        texts.reset();
        return taken;
    };
    std::exception_ptr thrown;
    // The holds this request made, those an earlier request left on what it sends, and whether it went to the
    // server.
    QStringList heldFirst;
    QSet<QString> sentBefore;
    bool holding = false;
    bool posted = false;
    try {
        batch.emplace(dedupeByRef(std::move(candidates)));
        const int size = int(batch->size());
        if (kind.logsQueue) {
            if (leftOut > 0)
                SyncLogger::skipped(QStringLiteral("%1 invoice(s) already synced").arg(leftOut));
            if (batch->size() < candidateCount)
                SyncLogger::skipped(
                    QStringLiteral("%1 duplicate pending invoice ref(s)").arg(candidateCount - batch->size()));
            SyncLogger::queue(kind.word, size, batch->refs);
        }
        if (size == 0)
            co_return Success{std::vector<QString>{}};
        if (!kind.logsQueue)
            SyncLogger::queue(kind.word, size, batch->refs);

        auto naming = m_parts.destination.resolveDatabaseNameForUpload();
        const std::optional<QString> databaseName = co_await std::move(naming);
        if (kind.holdsSent) {
            auto taking = hold(std::vector<UploadDocument>(*batch->documents));
            Held held = co_await std::move(taking);
            heldFirst = std::move(held.fresh);
            holding = true;
            sentBefore = QSet<QString>(held.answerLost.begin(), held.answerLost.end());
            if (held.documents.size() != batch->size()) {
                batch.emplace(std::move(held.documents));
                if (batch->size() == 0)
                    co_return Success{std::vector<QString>{}};
            }
        }
        Json envelope = Json::object();
        envelope["device_id"] = toStdString(m_parts.deviceId ? m_parts.deviceId() : QString());
        if (databaseName && !databaseName->isEmpty())
            envelope["db_name"] = toStdString(*databaseName);
        Json list = Json::array();
        for (const UploadDocument &document : *batch->documents)
            list.push_back(document.payload);
        envelope[kind.listKey] = std::move(list);
        texts.emplace(storedPayloads(batch->documents));

        SyncLogger::apiRequest(kind.endpoint, int(batch->size()));
        posted = true;
        auto request = m_http.client(true).post(kind.endpoint, {}, std::move(envelope));
        const HttpResponse response = co_await std::move(request);
        SyncLogger::serverBody(kind.endpoint, response.body, response.status);

        Plan plan;
        plan.sentBefore = sentBefore;
        if (!response.body.is_object()) {
            SyncLogger::unexpectedBody(kind.endpoint, response.body);
            UploadRequestEnds::note({UploadRequestEnd::Kind::unreadable, response.status});
            plan.rejectionsSettle = false;
            planBatchError(response.body, *batch, plan);
            auto writing = write(std::move(plan), takeTexts());
            co_await std::move(writing);
            co_return Failure{
                NetworkExceptions::defaultError(kind.unexpectedPrefix + SyncLogger::formatBody(response.body, 500))};
        }
        planAnswer(response.body, *batch, plan);
        plan.answered = answeredBy(response.body, *batch, plan);
        if (plan.named.isEmpty())
            UploadRequestEnds::note({UploadRequestEnd::Kind::unnamed, response.status});
        std::vector<QString> synced(plan.synced.list().begin(), plan.synced.list().end());
        auto writing = write(std::move(plan), takeTexts());
        co_await std::move(writing);
        if (!synced.empty())
            co_return Success{std::move(synced)};
        const Json *msg = SellSyncResponseHandler::field(response.body, "msg");
        const QString text = msg ? SellSyncResponseHandler::plainText(*msg) : QString();
        co_return Failure{NetworkExceptions::defaultError(text.trimmed().isEmpty() ? kind.nothingSynced : text)};
    } catch (...) {
        thrown = std::current_exception();
    }

    // A failed request: an error answer may still say what became of each document.
    std::optional<HttpAnswer> answer;
    QString ownMessage;
    bool httpFailure = false;
    bool reachedNoServer = !posted;
    try {
        std::rethrow_exception(thrown);
    } catch (const HttpError &e) {
        httpFailure = true;
        answer = e.answer();
        ownMessage = !e.message().isEmpty() ? e.message() : e.inner() ? e.inner()->text : QString::fromUtf8(e.what());
        reachedNoServer = reachedNoServer || (!answer && e.inner() && e.inner()->bodyUnsent);
    } catch (...) {
    }
    if (reachedNoServer)
        UploadRequestEnds::note({UploadRequestEnd::Kind::notSent});
    else if (httpFailure && !answer)
        UploadRequestEnds::note({UploadRequestEnd::Kind::noAnswer});
    else if (answer && answer->status >= 500)
        UploadRequestEnds::note({UploadRequestEnd::Kind::serverError, answer->status});
    else if (answer && !answer->body.is_object())
        UploadRequestEnds::note({UploadRequestEnd::Kind::unnamed, answer->status});
    if (reachedNoServer && holding) {
        // Nothing of it reached the server: its documents are this register's again. A hold an earlier request
        // left stays, as it was.
        try {
            std::vector<UploadOutcome> undone;
            for (const QString &ref : batch->refs)
                if (heldFirst.contains(ref))
                    undone.push_back(UploadOutcome::releaseHold(ref));
                else if (!sentBefore.contains(ref))
                    undone.push_back(UploadOutcome::answered(ref));
            auto releasing = m_parts.outcomes.apply(kind.table, std::move(undone), QString());
            co_await std::move(releasing);
        } catch (...) {
            SyncLogger::error(kind.errorContext, thrownText(std::current_exception(), QStringLiteral("unknown error")));
        }
    }
    if (httpFailure && batch && batch->size() > 0) {
        const Json body = answer ? answer->body : Json();
        SyncLogger::serverBody(kind.endpoint, body.is_null() ? Json(toStdString(ownMessage)) : body,
                               answer ? std::optional<int>(answer->status) : std::nullopt);
        try {
            if (!body.is_null()) {
                Plan plan;
                plan.sentBefore = sentBefore;
                plan.rejectionsSettle = answer && answer->status < 500 && body.is_object();
                if (plan.rejectionsSettle)
                    plan.answered = batch->refs;
                bool namedSynced = false;
                if (body.is_object()) {
                    planAnswer(body, *batch, plan);
                    namedSynced = !plan.synced.isEmpty();
                }
                std::vector<QString> synced(plan.synced.list().begin(), plan.synced.list().end());
                if (!namedSynced)
                    planBatchError(body, *batch, plan);
                if (answer->status < 500 && body.is_object() && plan.named.isEmpty())
                    UploadRequestEnds::note({UploadRequestEnd::Kind::unnamed, answer->status});
                auto writing = write(std::move(plan), takeTexts());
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
