#pragma once

#include "repository/table_session_repository.h"

#include <QByteArray>

#include <functional>

namespace tallyra {

class AppConnectivity;
class HttpService;

class TableSessionRepositoryImpl : public TableSessionRepository {
public:
    // `deviceId` gives the stored device id, sent with every call.
    TableSessionRepositoryImpl(const HttpService &http, const AppConnectivity &connectivity,
                               std::function<QString()> deviceId);

    QCoro::Task<ApiResult<TableSessionsPollResult>> poll(std::optional<QString> since) override;
    QCoro::Task<ApiResult<TableSession>> getSession(std::int64_t sessionId) override;
    QCoro::Task<ApiResult<TableSession>> openTable(QString clientOpenUuid, std::int64_t tableId) override;
    QCoro::Task<ApiResult<TableSession>> addItems(std::int64_t expectedVersion, std::vector<TableSessionItem> items,
                                                  std::int64_t sessionId) override;
    QCoro::Task<ApiResult<TableSession>> reduceQuantity(std::int64_t expectedVersion, std::int64_t productId,
                                                        std::int64_t sessionId, std::optional<std::int64_t> variationId,
                                                        double quantity) override;
    QCoro::Task<ApiResult<TableSession>> updateItemPrices(std::int64_t expectedVersion, std::int64_t sessionId,
                                                          std::vector<Json> updates) override;
    QCoro::Task<ApiResult<TableSession>> updateItemDiscounts(std::int64_t expectedVersion, std::int64_t sessionId,
                                                             std::vector<Json> updates) override;
    QCoro::Task<ApiResult<TableSession>> updateItemNotes(std::int64_t expectedVersion, std::int64_t sessionId,
                                                         std::vector<Json> updates) override;
    QCoro::Task<ApiResult<TableSession>> updateMeta(std::int64_t sessionId, TableSessionMetaChange change) override;
    QCoro::Task<ApiResult<TableSessionTransferItemsResult>> transferItems(std::int64_t expectedVersion,
                                                                          std::vector<std::int64_t> itemIds,
                                                                          std::int64_t sessionId,
                                                                          std::int64_t targetSessionId) override;
    QCoro::Task<ApiResult<TableSession>> transferTable(std::int64_t expectedVersion, std::int64_t sessionId,
                                                       std::int64_t targetTableId) override;
    QCoro::Task<ApiResult<TableSession>> markCheckPrinted(std::int64_t expectedVersion,
                                                          std::int64_t sessionId) override;
    QCoro::Task<ApiResult<TableSession>> closeSession(QString clientCloseUuid, std::int64_t expectedVersion,
                                                      std::int64_t sessionId,
                                                      std::optional<QString> invoiceRef = std::nullopt) override;

    // The answer without a "data" object around it; an answer that is not an object reads as an empty object.
    static Json unwrapData(const Json &answer);
    // The session in an answer: the unwrapped object when it has "id" and "table_id", else its "session" object,
    // else the unwrapped object anyway.
    static TableSession sessionFromResponse(const Json &answer);

private:
    // Whether a version-conflict answer carries the session to keep.
    enum class OnConflict { fail, readSession };

    // Sends one call (online only) and reads the session of its answer.
    QCoro::Task<ApiResult<TableSession>> sessionCall(const char *operation, QByteArray method, QString path, Json body,
                                                     OnConflict onConflict);
    // GET with the device id in the query, or POST with it as the body's first key; the decoded answer.
    QCoro::Task<Json> send(QByteArray method, QString path, Json body) const;
    QCoro::Task<bool> online() const;
    Json bodyWithDeviceId() const;

    const HttpService &m_http;
    const AppConnectivity &m_connectivity;
    std::function<QString()> m_deviceId;
};

} // namespace tallyra
