/*
 * Runs the table-session operations on the server, each as one request whose answer is read into a
 * result; nothing is stored here. Except for poll and transferItems, which have other result
 * types, the operations build their fields and leave the rest to sessionCall. That checks the
 * connection, sends the request and reads the session. For operations that pass
 * OnConflict::readSession, a 409 answer that carries a session comes back as a Success with
 * versionConflict set, so callers must check that flag before treating the change as made.
 */
#include "repository/impl/table_session_repository_impl.h"

#include "core/network/app_connectivity.h"
#include "core/network/http_error.h"
#include "core/network/http_service.h"
#include "models/json_readers.h"

#include <QUuid>

#include <utility>

namespace tallyra {

namespace {

const QString sessionsPath = QStringLiteral("/api/table-sessions");

// The suffix brings its own slash: 42 with "/items" gives "/api/table-sessions/42/items", and
// without a suffix the path ends at the id.
QString sessionPath(std::int64_t sessionId, const char *suffix = "") {
    return sessionsPath + QLatin1Char('/') + QString::number(sessionId) + QLatin1String(suffix);
}

QString newUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

Json listOf(const std::vector<Json> &values) {
    // Starts as an array, so that no values give [] and not null.
    Json list = Json::array();
    for (const Json &value : values)
        list.push_back(value);
    return list;
}

// The object the session is read from (see sessionFromResponse).
const Json &sessionObject(const Json &unwrapped) {
    // Both keys are needed to take the object itself for the session; one with only an "id" is
    // still searched for a nested "session".
    if (unwrapped.contains("id") && unwrapped.contains("table_id"))
        return unwrapped;
    const auto session = unwrapped.find("session");
    if (session != unwrapped.end() && session->is_object())
        return *session;
    // With neither form present the object is returned as it is, and the reader has to cope with
    // what it holds. The result refers to the argument or into it, so callers keep the unwrapped
    // value in a local variable.
    return unwrapped;
}

// The session a version-conflict answer carries, when it carries one: an object with an id. A conflict answer
// without one (a plain message) is an error, never an empty session to keep.
std::optional<TableSession> conflictSession(const HttpError &error) {
    // Other failures, such as a lost connection or another status, carry no session to read.
    if (error.kind() != HttpError::Kind::badResponse || !error.answer() || error.answer()->status != 409)
        return std::nullopt;
    const Json &body = error.answer()->body;
    if (!body.is_object())
        return std::nullopt;
    // A local copy, because `session` below refers into it.
    const Json unwrapped = TableSessionRepositoryImpl::unwrapData(body);
    const Json &session = sessionObject(unwrapped);
    const auto id = session.find("id");
    if (id == session.end() || id->is_null())
        return std::nullopt;
    return TableSession::fromJson(session);
}

} // namespace

TableSessionRepositoryImpl::TableSessionRepositoryImpl(const HttpService &http, const AppConnectivity &connectivity,
                                                       std::function<QString()> deviceId)
    : m_http(http)
    , m_connectivity(connectivity)
    , m_deviceId(std::move(deviceId)) {}

// The result is an object for every input: a list or plain text becomes {}. Only one wrapper is
// taken off, and only when "data" is itself an object, so {"data": [...]} stays whole.
Json TableSessionRepositoryImpl::unwrapData(const Json &answer) {
    if (!answer.is_object())
        return Json::object();
    const auto data = answer.find("data");
    if (data != answer.end() && data->is_object())
        return *data;
    return answer;
}

TableSession TableSessionRepositoryImpl::sessionFromResponse(const Json &answer) {
    // Named so that it outlives the reference sessionObject returns into it.
    const Json unwrapped = unwrapData(answer);
    return TableSession::fromJson(sessionObject(unwrapped));
}

QCoro::Task<bool> TableSessionRepositoryImpl::online() const {
    auto checking = m_connectivity.connectivity();
    co_return co_await std::move(checking);
}

Json TableSessionRepositoryImpl::bodyWithDeviceId() const {
    // Sent even when empty: the server tells registers apart by it.
    return Json{{"device_id", toStdString(m_deviceId ? m_deviceId() : QString())}};
}

QCoro::Task<Json> TableSessionRepositoryImpl::send(QByteArray method, QString path, Json fields) const {
    Json body = bodyWithDeviceId();
    // The fields go in after the device id, so one of the same name would replace it. `fields`
    // belongs to this call, which is why its values can be moved out.
    for (auto &[key, value] : fields.items())
        body[key] = std::move(value);
    const HttpClient client = m_http.client(true);
    // A GET carries the same fields, device id included, in its query instead of a body.
    if (method == "GET") {
        QueryParameters query;
        // Texts go in as they are, since their JSON form would put quotes around them; other
        // values use their text form.
        for (const auto &[key, value] : body.items())
            query.append({toQString(key), value.is_string() ? toQString(value.get<std::string>()) : textFormOf(value)});
        auto request = client.get(path, query);
        HttpResponse response = co_await std::move(request);
        co_return std::move(response.body);
    }
    auto request = client.send(method, path, {}, std::move(body));
    HttpResponse response = co_await std::move(request);
    co_return std::move(response.body);
}

QCoro::Task<ApiResult<TableSession>> TableSessionRepositoryImpl::sessionCall(const char *operation, QByteArray method,
                                                                             QString path, Json fields,
                                                                             OnConflict onConflict) {
    try {
        auto checking = online();
        // Without a connection the call ends before anything is sent, so this Failure means the
        // server has not seen the request.
        if (!co_await std::move(checking))
            co_return Failure{NetworkExceptions::noInternetConnection()};
        auto sending = send(std::move(method), std::move(path), std::move(fields));
        const Json answer = co_await std::move(sending);
        // Read inside the try, so an answer that cannot be made into a session becomes a logged
        // Failure.
        co_return Success{sessionFromResponse(answer)};
    } catch (const HttpError &error) {
        // A conflict counts as a result only when the caller asked for that and the answer holds a
        // session with an id; other HTTP errors go on to the Failure below.
        if (onConflict == OnConflict::readSession)
            if (std::optional<TableSession> session = conflictSession(error)) {
                // The only sign that this session came from a refused request: the caller's change
                // was not applied, and the version here is the server's current one.
                session->versionConflict = true;
                co_return Success{std::move(*session)};
            }
        co_return loggedFailure("Table sessions", operation, std::current_exception());
    } catch (...) {
        co_return loggedFailure("Table sessions", operation, std::current_exception());
    }
}

// Reads a poll result instead of a single session, so it repeats the steps of sessionCall without
// the conflict case.
QCoro::Task<ApiResult<TableSessionsPollResult>> TableSessionRepositoryImpl::poll(std::optional<QString> since) {
    try {
        auto checking = online();
        if (!co_await std::move(checking))
            co_return Failure{NetworkExceptions::noInternetConnection()};
        Json query = Json::object();
        // An empty `since` is treated like none, and the key is left out of the query.
        if (since && !since->isEmpty())
            query["since"] = toStdString(*since);
        auto sending = send("GET", sessionsPath, std::move(query));
        const Json answer = co_await std::move(sending);
        co_return Success{TableSessionsPollResult::fromJson(unwrapData(answer))};
    } catch (...) {
        co_return loggedFailure("Table sessions", "poll", std::current_exception());
    }
}

QCoro::Task<ApiResult<TableSession>> TableSessionRepositoryImpl::getSession(std::int64_t sessionId) {
    // A plain read sends no expected version, so a 409 is handled like any other error.
    return sessionCall("getSession", "GET", sessionPath(sessionId), Json::object(), OnConflict::fail);
}

QCoro::Task<ApiResult<TableSession>> TableSessionRepositoryImpl::openTable(QString clientOpenUuid,
                                                                           std::int64_t tableId) {
    // The id comes from the caller, unlike the batch id in addItems, so the caller can repeat the
    // same opening under the same id.
    Json fields{{"table_id", tableId}, {"client_open_uuid", toStdString(clientOpenUuid)}};
    return sessionCall("openTable", "POST", sessionsPath, std::move(fields), OnConflict::readSession);
}

QCoro::Task<ApiResult<TableSession>> TableSessionRepositoryImpl::addItems(std::int64_t expectedVersion,
                                                                          std::vector<TableSessionItem> items,
                                                                          std::int64_t sessionId) {
    Json payload = Json::array();
    for (const TableSessionItem &item : items)
        payload.push_back(item.toAddPayload());
    // A new batch id per request, so the server can drop a repeated delivery of this one.
    Json fields{{"client_batch_uuid", toStdString(newUuid())},
                {"expected_version", expectedVersion},
                {"items", std::move(payload)}};
    // A conflict is a Failure here even when the answer carries a session, so a Success comes only
    // from a request the server accepted.
    return sessionCall("addItems", "POST", sessionPath(sessionId, "/items"), std::move(fields), OnConflict::fail);
}

QCoro::Task<ApiResult<TableSession>>
TableSessionRepositoryImpl::reduceQuantity(std::int64_t expectedVersion, std::int64_t productId, std::int64_t sessionId,
                                           std::optional<std::int64_t> variationId, double quantity) {
    // The "variation_id" key is sent even when the product has no variation.
    Json fields{{"expected_version", expectedVersion},
                {"product_id", productId},
                {"variation_id", jsonOf(variationId)},
                {"quantity", quantity}};
    return sessionCall("reduceQuantity", "POST", sessionPath(sessionId, "/reduce-quantity"), std::move(fields),
                       OnConflict::readSession);
}

QCoro::Task<ApiResult<TableSession>> TableSessionRepositoryImpl::updateItemPrices(std::int64_t expectedVersion,
                                                                                  std::int64_t sessionId,
                                                                                  std::vector<Json> updates) {
    // All updates share one request and one expected version. The entries go out as the caller
    // built them, without a check of their keys here.
    Json fields{{"expected_version", expectedVersion}, {"updates", listOf(updates)}};
    return sessionCall("updateItemPrices", "POST", sessionPath(sessionId, "/item-prices"), std::move(fields),
                       OnConflict::readSession);
}

QCoro::Task<ApiResult<TableSession>> TableSessionRepositoryImpl::updateItemDiscounts(std::int64_t expectedVersion,
                                                                                     std::int64_t sessionId,
                                                                                     std::vector<Json> updates) {
    Json fields{{"expected_version", expectedVersion}, {"updates", listOf(updates)}};
    // The body has the same form as for prices and notes; the path alone tells the server which
    // part of the items changes.
    return sessionCall("updateItemDiscounts", "POST", sessionPath(sessionId, "/item-discounts"), std::move(fields),
                       OnConflict::readSession);
}

QCoro::Task<ApiResult<TableSession>> TableSessionRepositoryImpl::updateItemNotes(std::int64_t expectedVersion,
                                                                                 std::int64_t sessionId,
                                                                                 std::vector<Json> updates) {
    Json fields{{"expected_version", expectedVersion}, {"updates", listOf(updates)}};
    // As with prices and discounts, a conflict hands back the server's session, from which the
    // caller can take the version for another try.
    return sessionCall("updateItemNotes", "POST", sessionPath(sessionId, "/item-notes"), std::move(fields),
                       OnConflict::readSession);
}

QCoro::Task<ApiResult<TableSession>> TableSessionRepositoryImpl::updateMeta(std::int64_t sessionId,
                                                                            TableSessionMetaChange change) {
    Json fields = Json::object();
    // The flags in `change` decide which keys are sent, not whether a value is present. An unset
    // flag leaves its keys out of the request altogether, while a set flag sends them even when
    // the id or name is empty.
    if (change.customer) {
        fields["customer_id"] = jsonOf(change.customerId);
        fields["customer_name"] = jsonOf(change.customerName);
    }
    if (change.priceList)
        fields["selling_price_group_id"] = jsonOf(change.priceListId);
    if (change.discount) {
        fields["discount_type"] = change.discountType.value_or(0);
        // The value wins over the amount, and 0 stands in when both are missing. Type 0 with only
        // an amount of 5 sends discount_value 5 and discount 5; type 1 with value 10 and amount 25
        // sends discount_value 10 and no "discount".
        fields["discount_value"] = change.discountValue ? *change.discountValue : change.discountAmount.value_or(0.0);
        // Only an amount discount carries the amount itself.
        if (change.discountAmount && change.discountType == 0)
            fields["discount"] = *change.discountAmount;
    }
    // No expected version is sent, and a 409 is a plain Failure. With no flag set, the request
    // still goes out with just the device id.
    return sessionCall("updateMeta", "POST", sessionPath(sessionId, "/meta"), std::move(fields), OnConflict::fail);
}

QCoro::Task<ApiResult<TableSessionTransferItemsResult>>
TableSessionRepositoryImpl::transferItems(std::int64_t expectedVersion, std::vector<std::int64_t> itemIds,
                                          std::int64_t sessionId, std::int64_t targetSessionId) {
    // Two sessions come back from one answer, so sessionCall cannot be used. Any conflict is a
    // Failure here.
    try {
        auto checking = online();
        if (!co_await std::move(checking))
            co_return Failure{NetworkExceptions::noInternetConnection()};
        Json fields{
            {"expected_version", expectedVersion}, {"target_session_id", targetSessionId}, {"item_ids", Json(itemIds)}};
        auto sending = send("POST", sessionPath(sessionId, "/transfer-items"), std::move(fields));
        const Json answer = co_await std::move(sending);
        const Json unwrapped = unwrapData(answer);
        std::optional<TableSession> target;
        // The target may stand beside "data" or inside it. The outer level has to be checked on
        // the original answer, because unwrapping drops everything next to "data".
        if (answer.is_object() && answer.contains("target_session") && answer.at("target_session").is_object())
            target = TableSession::fromJson(answer.at("target_session"));
        else if (unwrapped.contains("target_session") && unwrapped.at("target_session").is_object())
            target = TableSession::fromJson(unwrapped.at("target_session"));
        // The target stays empty when the answer has none in either place; the move itself still
        // counts as a success.
        co_return Success{TableSessionTransferItemsResult{sessionFromResponse(answer), std::move(target)}};
    } catch (...) {
        co_return loggedFailure("Table sessions", "transferItems", std::current_exception());
    }
}

QCoro::Task<ApiResult<TableSession>> TableSessionRepositoryImpl::transferTable(std::int64_t expectedVersion,
                                                                               std::int64_t sessionId,
                                                                               std::int64_t targetTableId) {
    // The path names the session being moved, so the body needs only the table it goes to.
    Json fields{{"expected_version", expectedVersion}, {"target_table_id", targetTableId}};
    return sessionCall("transferTable", "POST", sessionPath(sessionId, "/transfer-table"), std::move(fields),
                       OnConflict::readSession);
}

QCoro::Task<ApiResult<TableSession>> TableSessionRepositoryImpl::markCheckPrinted(std::int64_t expectedVersion,
                                                                                  std::int64_t sessionId) {
    // The version is the only field of its own: it ties the mark to the state of the session that
    // the caller knew.
    Json fields{{"expected_version", expectedVersion}};
    return sessionCall("markCheckPrinted", "POST", sessionPath(sessionId, "/mark-check-printed"), std::move(fields),
                       OnConflict::readSession);
}

QCoro::Task<ApiResult<TableSession>> TableSessionRepositoryImpl::closeSession(QString clientCloseUuid,
                                                                              std::int64_t expectedVersion,
                                                                              std::int64_t sessionId,
                                                                              std::optional<QString> invoiceRef) {
    // As in openTable, the id comes from the caller, so a repeated close can carry the same one.
    Json fields{{"expected_version", expectedVersion}, {"client_close_uuid", toStdString(clientCloseUuid)}};
    // Left out when there is no invoice; an empty text counts as given and is sent.
    if (invoiceRef)
        fields["invoice_ref"] = toStdString(*invoiceRef);
    return sessionCall("closeSession", "POST", sessionPath(sessionId, "/close"), std::move(fields),
                       OnConflict::readSession);
}

} // namespace tallyra
