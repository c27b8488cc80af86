#pragma once

#include "core/network/app_http_overrides.h"
#include "core/network/deployment_settings.h"
#include "core/utils/json.h"

#include <QCoroTask>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tallyra {

// The stored bearer token, read when each request starts; empty when none is stored.
using TokenSource = std::function<QString()>;

// Query parameters in the order they are sent.
using QueryParameters = QList<QPair<QString, QString>>;

struct HttpTimeouts {
    std::chrono::milliseconds connect{std::chrono::seconds(60)};
    std::chrono::milliseconds send{std::chrono::seconds(60)};
    std::chrono::milliseconds receive{std::chrono::seconds(60)};
};

// An answer in the 200s; the body decoded as JSON, or as text when it is not JSON, null when empty.
struct HttpResponse {
    int status = 0;
    Json body;
};

// Bounds of one byte download: the whole download, from connecting to the last byte, must end within `timeout`,
// and a body larger than `maxBytes` is refused.
struct ByteDownloadLimits {
    std::chrono::milliseconds timeout{std::chrono::seconds(10)};
    qint64 maxBytes = qint64(32) * 1024 * 1024;
};

// An answer in the 200s to a byte download, its body as received.
struct ByteDownload {
    int status = 0;
    QByteArray bytes;
    QString contentType;
};

class HttpService;

// One call's view of the server: the base address, JSON headers, time-outs and, when asked for, the bearer token.
// Cheap to copy; the requests it starts run on the service's network managers. Every failure is thrown as
// HttpError (an answer outside the 200s included, with its body) or, for an answer in the 200s whose JSON does
// not parse, as JsonParseError.
class HttpClient {
public:
    QCoro::Task<HttpResponse> get(const QString &path, const QueryParameters &query = {}) const;
    QCoro::Task<HttpResponse> post(const QString &path, const QueryParameters &query = {},
                                   const std::optional<Json> &body = std::nullopt) const;
    QCoro::Task<HttpResponse> put(const QString &path, const QueryParameters &query = {},
                                  const std::optional<Json> &body = std::nullopt) const;
    QCoro::Task<HttpResponse> deleteRequest(const QString &path, const QueryParameters &query = {},
                                            const std::optional<Json> &body = std::nullopt) const;
    QCoro::Task<HttpResponse> send(const QByteArray &method, const QString &path, const QueryParameters &query,
                                   const std::optional<Json> &body) const;

private:
    friend class HttpService;
    HttpClient(const HttpService *service, bool withToken)
        : m_service(service)
        , m_withToken(withToken) {}

    const HttpService *m_service;
    bool m_withToken;
};

// The register's way to the server; one instance lives for the whole process and owns the network managers the
// requests run on: one for reading requests, whose connections are kept open between calls, and one for requests
// that change data, each on a connection of its own and never sent twice.
class HttpService {
public:
    HttpService(DeploymentSettings settings, TokenSource tokenSource, HttpTimeouts timeouts = {});
    ~HttpService();
    HttpService(const HttpService &) = delete;
    HttpService &operator=(const HttpService &) = delete;

    // A client for one call; with `withToken` the stored bearer token goes along when there is one.
    HttpClient client(bool withToken) const { return HttpClient(this, withToken); }

    // Downloads an absolute http(s) address as bytes (a product picture, a ticket logo): no bearer token, no base
    // address, no JSON headers, redirects followed unless they lead from https to http. Throws HttpError as the
    // client does: for a transport failure, for the time-out (receiveTimeout, or connectionTimeout before any
    // answer), for an answer outside the 200s (badResponse; its body is not kept) and for a body over the limit.
    QCoro::Task<ByteDownload> downloadBytes(QString url, ByteDownloadLimits limits = {}) const;

    const DeploymentSettings &settings() const { return m_settings; }
    const HttpTimeouts &timeouts() const { return m_timeouts; }

private:
    friend class HttpClient;

    DeploymentSettings m_settings;
    TokenSource m_tokenSource;
    HttpTimeouts m_timeouts;
    AppHttpOverrides m_overrides;
    QPointer<QNetworkAccessManager> m_manager;
    QPointer<QNetworkAccessManager> m_uploadManager;
};

} // namespace tallyra
