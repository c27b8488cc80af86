#include "core/network/http_service.h"

#include "core/network/content_decoder.h"
#include "core/network/http_error.h"
#include "core/utils/async.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>
#include <QTimer>
#include <QUrl>

#include <QIODevice>

#include <cctype>
#include <coroutine>
#include <cstring>
#include <memory>
#include <utility>

namespace tallyra {

namespace {

constexpr int maxRedirects = 5;
// Deeper JSON than this is refused: reading and printing nested values recurses.
constexpr int maxJsonDepth = 200;
// Answers from this size on are decoded off the application's thread, so a catalogue does not freeze the screens.
constexpr qsizetype offThreadDecodeFrom = 256 * 1024;

// Everything one request needs, copied when it starts so that the task owns it.
struct RequestPlan {
    QPointer<QNetworkAccessManager> manager;
    QPointer<QNetworkAccessManager> uploadManager;
    QByteArray method;
    QString baseUrl;
    QString path;
    QueryParameters query;
    std::optional<Json> body;
    QString token;
    HttpTimeouts timeouts;
    AppHttpOverrides overrides;
};

// Watches one reply and aborts it when its current phase (connecting, sending, waiting for or reading the
// answer) makes no progress within that phase's time-out.
class ReplyWatchdog : public QObject {
public:
    ReplyWatchdog(QNetworkReply *reply, const HttpTimeouts &timeouts, bool hasBody)
        : QObject(reply)
        , m_reply(reply)
        , m_timeouts(timeouts)
        , m_hasBody(hasBody) {
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &ReplyWatchdog::expire);
        connect(reply, &QNetworkReply::encrypted, this, &ReplyWatchdog::connected);
        connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
            if (m_phase == HttpError::Kind::receiveTimeout)
                return;
            if (sent > 0 && sent < total)
                arm(HttpError::Kind::sendTimeout, m_timeouts.send);
            else
                connected();
        });
        connect(reply, &QNetworkReply::requestSent, this,
                [this] { arm(HttpError::Kind::receiveTimeout, m_timeouts.receive); });
        connect(reply, &QNetworkReply::metaDataChanged, this, &ReplyWatchdog::received);
        connect(reply, &QNetworkReply::downloadProgress, this, &ReplyWatchdog::received);
        connect(reply, &QNetworkReply::finished, &m_timer, &QTimer::stop);
        connect(reply, &QNetworkReply::sslErrors, this, [this](const QList<QSslError> &errors) {
            for (const QSslError &error : errors)
                m_sslErrors << error.errorString();
        });
        arm(HttpError::Kind::connectionTimeout, m_timeouts.connect);
    }

    std::optional<HttpError::Kind> expired() const { return m_expired; }
    const QStringList &sslErrors() const { return m_sslErrors; }

private:
    void connected() {
        if (m_phase != HttpError::Kind::connectionTimeout)
            return;
        if (m_hasBody)
            arm(HttpError::Kind::sendTimeout, m_timeouts.send);
        else
            arm(HttpError::Kind::receiveTimeout, m_timeouts.receive);
    }
    void received() { arm(HttpError::Kind::receiveTimeout, m_timeouts.receive); }
    void arm(HttpError::Kind phase, std::chrono::milliseconds timeout) {
        m_phase = phase;
        m_timer.start(timeout);
    }
    void expire() {
        m_expired = m_phase;
        // Aborting finishes the reply; the awaiting task then runs, so leave this slot first.
        QMetaObject::invokeMethod(m_reply, &QNetworkReply::abort, Qt::QueuedConnection);
    }

    QNetworkReply *m_reply;
    HttpTimeouts m_timeouts;
    bool m_hasBody;
    QTimer m_timer;
    HttpError::Kind m_phase = HttpError::Kind::connectionTimeout;
    std::optional<HttpError::Kind> m_expired;
    QStringList m_sslErrors;
};

// The body of a request that changes data, readable once. The platform quietly sends a request again when its
// connection closes before an answer begins; the server may already have booked the first one, so the body
// refuses to be read a second time and the request fails instead.
class SingleUseBody : public QIODevice {
public:
    SingleUseBody(QByteArray bytes, QObject *parent)
        : QIODevice(parent)
        , m_bytes(std::move(bytes)) {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_bytes.size(); }
    bool seek(qint64 position) override {
        // The platform rewinds a body only to send it again (after a closed connection or a redirect); the first
        // sending reads it from the start without a rewind, empty bodies included.
        if (position <= pos()) {
            m_resendRefused = true;
            return false;
        }
        return QIODevice::seek(position);
    }
    bool resendRefused() const { return m_resendRefused; }
    // Whether the platform took any of the body to send.
    bool read() const { return m_read; }

protected:
    qint64 readData(char *data, qint64 maxSize) override {
        const qint64 count = qMin(maxSize, qint64(m_bytes.size()) - pos());
        if (count <= 0)
            return 0;
        std::memcpy(data, m_bytes.constData() + pos(), std::size_t(count));
        m_read = true;
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    bool m_resendRefused = false;
    bool m_read = false;
};

// Resumes the task once the reply has finished, or once it is gone (deleted with its network manager).
// Trivially destructible, as GCC 12 may destroy it twice.
struct ReplyFinished {
    QNetworkReply *reply;

    bool await_ready() const noexcept { return reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> handle) const {
        auto resumed = std::make_shared<bool>(false);
        QObject::connect(
            reply, &QNetworkReply::finished, reply,
            [handle, resumed] {
                if (std::exchange(*resumed, true))
                    return;
                handle.resume();
            },
            Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
        // A queued call to the reply is dropped with it, so the resumption after its deletion goes through the
        // application object.
        QObject::connect(reply, &QObject::destroyed, [handle, resumed] {
            if (std::exchange(*resumed, true))
                return;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
        });
    }
    void await_resume() const noexcept {}
};

// Deletes the reply at the end of the task unless its manager already took it along.
struct ReplyRelease {
    QPointer<QNetworkReply> reply;
    ~ReplyRelease() {
        if (reply)
            reply->deleteLater();
    }
};

QString joinedUrl(const QString &base, const QString &path) {
    if (path.startsWith(QLatin1String("https://")) || path.startsWith(QLatin1String("http://")))
        return path;
    if (base.isEmpty())
        throw HttpError(HttpError::Kind::unknown, std::nullopt, std::nullopt,
                        QStringLiteral("The server address is not set"));
    if (path.startsWith(QLatin1Char('/')))
        return base + path.mid(1);
    return base + path;
}

// Percent-encodes every reserved character ("+" and "&" included), so values arrive as they were given.
QByteArray encodedQuery(const QueryParameters &query) {
    QByteArray text;
    for (const auto &[key, value] : query) {
        if (!text.isEmpty())
            text += '&';
        text += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    }
    return text;
}

bool isJsonContentType(const QString &contentType) {
    const QString type = contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    return type == QLatin1String("application/json") || type.endsWith(QLatin1String("+json"));
}

// The server's names of its codings, for a message: letters, digits, "-", "," and blanks only, and not many.
QString codingNames(const QByteArray &contentEncoding) {
    QString names;
    for (const char c : contentEncoding.left(40))
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == ',' || c == ' ')
            names += QLatin1Char(c);
    return names.trimmed();
}

// The body unpacked; an error answer that cannot be unpacked (`lenient`) has no body.
std::optional<QByteArray> unpacked(const QByteArray &bytes, const QByteArray &contentEncoding, bool lenient,
                                   const ContentDecoder::Limits &limits = {}) {
    try {
        return ContentDecoder::decode(bytes, contentEncoding, limits);
    } catch (const ContentDecodingError &e) {
        if (lenient)
            return std::nullopt;
        switch (e.kind()) {
        case ContentDecodingError::Kind::unsupported:
            throw HttpError(HttpError::Kind::unknown, std::nullopt,
                            HttpInnerError{QStringLiteral("The answer is compressed in a form the register does not "
                                                          "read (%1)")
                                               .arg(codingNames(contentEncoding)),
                                           false});
        case ContentDecodingError::Kind::tooLarge:
            throw HttpError(
                HttpError::Kind::unknown, std::nullopt,
                HttpInnerError{QStringLiteral("The answer is larger than %1 bytes").arg(limits.maxBytes), false});
        case ContentDecodingError::Kind::broken:
        case ContentDecodingError::Kind::bomb:
            break;
        }
        throw HttpError(HttpError::Kind::unknown, std::nullopt,
                        HttpInnerError{QStringLiteral("The answer could not be read"), false});
    }
}

// JSON when the answer says so (a body that does not parse is a format error), else JSON when the body reads as
// JSON and text otherwise. `lenient` keeps an unreadable body of an error answer as text.
Json decodedBody(const QByteArray &packed, const QByteArray &contentEncoding, const QString &contentType,
                 bool lenient) {
    const std::optional<QByteArray> body = unpacked(packed, contentEncoding, lenient);
    if (!body)
        return nullptr;
    const QByteArray &bytes = *body;
    if (bytes.trimmed().isEmpty())
        return nullptr;
    const bool declaredJson = isJsonContentType(contentType);
    try {
        return parseJson(std::string_view(bytes.constData(), std::size_t(bytes.size())), maxJsonDepth);
    } catch (const JsonParseError &) {
        if (declaredJson && !lenient)
            throw;
    }
    return toStdString(QString::fromUtf8(bytes));
}

QCoro::Task<Json> decodeBody(QByteArray bytes, QByteArray contentEncoding, QString contentType, bool lenient) {
    // A packed body may unpack to far more than it weighs.
    if (bytes.size() < offThreadDecodeFrom && !ContentDecoder::isEncoded(contentEncoding))
        co_return decodedBody(bytes, contentEncoding, contentType, lenient);
    auto decoding = runOffThread([bytes = std::move(bytes), contentEncoding = std::move(contentEncoding),
                                  contentType = std::move(contentType),
                                  lenient] { return decodedBody(bytes, contentEncoding, contentType, lenient); });
    co_return co_await std::move(decoding);
}

// Fixed texts: the platform's own error strings name the address, and with it the sign-in query.
QString transportText(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("Connection refused");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("Connection closed by the server");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("Host not found");
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return QStringLiteral("Network unavailable");
    case QNetworkReply::TooManyRedirectsError:
        return QStringLiteral("Too many redirects");
    case QNetworkReply::InsecureRedirectError:
        return QStringLiteral("Redirect to another address refused");
    case QNetworkReply::ProtocolUnknownError:
        return QStringLiteral("Unsupported protocol");
    default:
        break;
    }
    if (error >= QNetworkReply::ProxyConnectionRefusedError && error <= QNetworkReply::UnknownProxyError)
        return QStringLiteral("Proxy error");
    if (error >= QNetworkReply::ProtocolUnknownError && error <= QNetworkReply::ProtocolFailure)
        return QStringLiteral("Protocol error");
    return QStringLiteral("Network error %1").arg(int(error));
}

bool isSocketLevel(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::UnknownNetworkError:
        return true;
    default:
        return error >= QNetworkReply::ProxyConnectionRefusedError && error <= QNetworkReply::UnknownProxyError;
    }
}

[[noreturn]] void throwTransportError(QNetworkReply::NetworkError error, bool answerStarted,
                                      std::optional<HttpError::Kind> expired, const QStringList &sslErrors,
                                      bool bodyUnsent = false) {
    using Kind = HttpError::Kind;
    const auto inner = [bodyUnsent](QString text, bool socketError) {
        return HttpInnerError{std::move(text), socketError, nullptr, bodyUnsent};
    };
    if (expired)
        throw HttpError(*expired, std::nullopt, inner(QStringLiteral("Timed out"), false));
    switch (error) {
    case QNetworkReply::TimeoutError:
        throw HttpError(Kind::connectionTimeout, std::nullopt, inner(QStringLiteral("Timed out"), false));
    case QNetworkReply::OperationCanceledError:
        throw HttpError(Kind::cancel, std::nullopt, inner(QStringLiteral("Request cancelled"), false));
    case QNetworkReply::SslHandshakeFailedError: {
        QString text = QStringLiteral("CERTIFICATE_VERIFY_FAILED");
        if (!sslErrors.isEmpty())
            text += QStringLiteral(": ") + sslErrors.join(QStringLiteral("; "));
        throw HttpError(Kind::badCertificate, std::nullopt, inner(text, false));
    }
    default:
        break;
    }
    // A connection dropped after the answer began is a broken answer, not a missing network.
    if (error == QNetworkReply::RemoteHostClosedError && answerStarted)
        throw HttpError(Kind::unknown, std::nullopt,
                        inner(QStringLiteral("Connection closed while receiving data"), false));
    if (isSocketLevel(error))
        throw HttpError(Kind::connectionError, std::nullopt, inner(transportText(error), true));
    throw HttpError(Kind::unknown, std::nullopt, inner(transportText(error), false));
}

bool changesData(const QByteArray &method) {
    return method != "GET" && method != "HEAD";
}

QNetworkReply *startRequest(const RequestPlan &plan, const QUrl &url) {
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    // Set here, the platform leaves answers packed: the register unpacks them itself.
    request.setRawHeader("Accept-Encoding", ContentDecoder::acceptEncoding);
    request.setRawHeader("Content-type", "application/json");
    if (!plan.token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + plan.token.toUtf8());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setMaximumRedirectsAllowed(maxRedirects);
    // The bearer token is the only credential: no cookies are kept between calls.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);

    if (plan.method == "GET")
        return plan.manager->get(request);
    if (!changesData(plan.method))
        return plan.manager->sendCustomRequest(request, plan.method);

    // A connection kept open from an earlier call may already be closed by the server when this request goes
    // out; as such a request is never sent again, it always gets a connection of its own.
    request.setRawHeader("Connection", "close");
    auto *body = new SingleUseBody(plan.body ? QByteArray::fromStdString(dumpJson(*plan.body)) : QByteArray(), nullptr);
    QNetworkAccessManager &manager = *plan.uploadManager;
    QNetworkReply *reply = plan.method == "POST"  ? manager.post(request, body)
                           : plan.method == "PUT" ? manager.put(request, body)
                                                  : manager.sendCustomRequest(request, plan.method, body);
    body->setParent(reply);
    return reply;
}

bool resendRefused(const QNetworkReply &reply) {
    const auto *body = reply.findChild<SingleUseBody *>(QString(), Qt::FindDirectChildrenOnly);
    return body && body->resendRefused();
}

// A request whose body the platform never took: none of it reached the server. An empty body tells nothing.
bool bodyUnsent(const QNetworkReply &reply) {
    const auto *body = reply.findChild<SingleUseBody *>(QString(), Qt::FindDirectChildrenOnly);
    return body && body->size() > 0 && !body->read();
}

QCoro::Task<HttpResponse> perform(RequestPlan plan) {
    QString address = joinedUrl(plan.baseUrl, plan.path);
    const QByteArray query = encodedQuery(plan.query);
    if (!query.isEmpty())
        address +=
            (address.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) + QString::fromLatin1(query);
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid())
        throw HttpError(HttpError::Kind::unknown, std::nullopt, std::nullopt,
                        QStringLiteral("Invalid request address"));
    if (!plan.manager || !plan.uploadManager)
        throw HttpError(HttpError::Kind::cancel, std::nullopt,
                        HttpInnerError{QStringLiteral("The HTTP service is gone"), false});

    ReplyRelease release{startRequest(plan, url)};
    QNetworkReply *started = release.reply;
    plan.overrides.applyTo(started);
    auto *watchdog = new ReplyWatchdog(started, plan.timeouts, plan.body.has_value());

    ReplyFinished finished{started};
    co_await finished;

    const QPointer<QNetworkReply> &reply = release.reply;
    // Deleted with its network manager, when the HTTP service went away during the call.
    if (!reply)
        throw HttpError(HttpError::Kind::cancel, std::nullopt,
                        HttpInnerError{QStringLiteral("The HTTP service is gone"), false});
    const auto error = reply->error();
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const bool hasStatus = statusAttribute.isValid();
    // The platform wanted to send the request again after the connection closed before an answer; report it
    // as that closed connection.
    if (!hasStatus && resendRefused(*reply))
        throwTransportError(QNetworkReply::RemoteHostClosedError, false, std::nullopt, {});
    const bool transportFailure = error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
    if (watchdog->expired() || transportFailure || !hasStatus)
        throwTransportError(error, hasStatus, watchdog->expired(), watchdog->sslErrors(), bodyUnsent(*reply));

    const int status = statusAttribute.toInt();
    const QString contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    QByteArray bytes = reply->readAll();
    // An answer in the 200s whose body the platform could not read.
    if (error != QNetworkReply::NoError && status >= 200 && status <= 299)
        throw HttpError(HttpError::Kind::unknown, std::nullopt,
                        HttpInnerError{QStringLiteral("The answer could not be read"), false});
    const bool accepted = status >= 200 && status <= 299;
    auto decoding = decodeBody(std::move(bytes), reply->rawHeader("Content-Encoding"), contentType, !accepted);
    Json body = co_await std::move(decoding);
    if (!accepted)
        throw HttpError(HttpError::Kind::badResponse, HttpAnswer{status, std::move(body)}, std::nullopt);
    co_return HttpResponse{status, std::move(body)};
}

// Ends one byte download early: when its time is up, or when its body grows past the limit.
class DownloadGuard : public QObject {
public:
    enum class Stop { none, timedOut, tooLarge };

    DownloadGuard(QNetworkReply *reply, const ByteDownloadLimits &limits)
        : QObject(reply)
        , m_reply(reply)
        , m_maxBytes(limits.maxBytes) {
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] { stop(Stop::timedOut); });
        connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
            if (received > m_maxBytes || total > m_maxBytes)
                stop(Stop::tooLarge);
        });
        connect(reply, &QNetworkReply::finished, &m_timer, &QTimer::stop);
        connect(reply, &QNetworkReply::sslErrors, this, [this](const QList<QSslError> &errors) {
            for (const QSslError &error : errors)
                m_sslErrors << error.errorString();
        });
        m_timer.start(limits.timeout);
    }

    Stop stopped() const { return m_stopped; }
    const QStringList &sslErrors() const { return m_sslErrors; }

private:
    void stop(Stop why) {
        if (m_stopped != Stop::none)
            return;
        m_stopped = why;
        m_timer.stop();
        // Aborting finishes the reply; the awaiting task then runs, so leave this slot first.
        QMetaObject::invokeMethod(m_reply, &QNetworkReply::abort, Qt::QueuedConnection);
    }

    QNetworkReply *m_reply;
    qint64 m_maxBytes;
    QTimer m_timer;
    Stop m_stopped = Stop::none;
    QStringList m_sslErrors;
};

QCoro::Task<ByteDownload> download(QPointer<QNetworkAccessManager> manager, AppHttpOverrides overrides, QString address,
                                   ByteDownloadLimits limits) {
    // Tolerant: picture paths from the server may hold blanks or Arabic letters, which are encoded here.
    const QUrl url(address.trimmed(), QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw HttpError(HttpError::Kind::unknown, std::nullopt, std::nullopt,
                        QStringLiteral("Invalid download address"));
    if (!manager)
        throw HttpError(HttpError::Kind::cancel, std::nullopt,
                        HttpInnerError{QStringLiteral("The HTTP service is gone"), false});

    QNetworkRequest request(url);
    request.setRawHeader("Accept", "*/*");
    request.setRawHeader("Accept-Encoding", ContentDecoder::acceptEncoding);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(maxRedirects);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);

    ReplyRelease release{manager->get(request)};
    QNetworkReply *started = release.reply;
    overrides.applyTo(started);
    auto *guard = new DownloadGuard(started, limits);

    ReplyFinished finished{started};
    co_await finished;

    const QPointer<QNetworkReply> &reply = release.reply;
    if (!reply)
        throw HttpError(HttpError::Kind::cancel, std::nullopt,
                        HttpInnerError{QStringLiteral("The HTTP service is gone"), false});
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const bool hasStatus = statusAttribute.isValid();
    switch (guard->stopped()) {
    case DownloadGuard::Stop::timedOut:
        throw HttpError(hasStatus ? HttpError::Kind::receiveTimeout : HttpError::Kind::connectionTimeout, std::nullopt,
                        HttpInnerError{QStringLiteral("Timed out"), false});
    case DownloadGuard::Stop::tooLarge:
        throw HttpError(
            HttpError::Kind::unknown, std::nullopt,
            HttpInnerError{QStringLiteral("The answer is larger than %1 bytes").arg(limits.maxBytes), false});
    case DownloadGuard::Stop::none:
        break;
    }
    const auto error = reply->error();
    const bool transportFailure = error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
    if (transportFailure || !hasStatus)
        throwTransportError(error, hasStatus, std::nullopt, guard->sslErrors());
    const int status = statusAttribute.toInt();
    if (status < 200 || status > 299)
        throw HttpError(HttpError::Kind::badResponse, HttpAnswer{status, nullptr}, std::nullopt);
    if (error != QNetworkReply::NoError)
        throw HttpError(HttpError::Kind::unknown, std::nullopt,
                        HttpInnerError{QStringLiteral("The answer could not be read"), false});
    const QString contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    const QByteArray contentEncoding = reply->rawHeader("Content-Encoding");
    QByteArray bytes = reply->readAll();
    if (ContentDecoder::isEncoded(contentEncoding)) {
        ContentDecoder::Limits unpackLimits;
        unpackLimits.maxBytes = limits.maxBytes;
        auto unpacking = runOffThread([bytes = std::move(bytes), contentEncoding, unpackLimits] {
            return *unpacked(bytes, contentEncoding, false, unpackLimits);
        });
        bytes = co_await std::move(unpacking);
    }
    co_return ByteDownload{status, std::move(bytes), contentType};
}

} // namespace

QCoro::Task<HttpResponse> HttpClient::get(const QString &path, const QueryParameters &query) const {
    return send("GET", path, query, std::nullopt);
}

QCoro::Task<HttpResponse> HttpClient::post(const QString &path, const QueryParameters &query,
                                           const std::optional<Json> &body) const {
    return send("POST", path, query, body);
}

QCoro::Task<HttpResponse> HttpClient::put(const QString &path, const QueryParameters &query,
                                          const std::optional<Json> &body) const {
    return send("PUT", path, query, body);
}

QCoro::Task<HttpResponse> HttpClient::deleteRequest(const QString &path, const QueryParameters &query,
                                                    const std::optional<Json> &body) const {
    return send("DELETE", path, query, body);
}

QCoro::Task<HttpResponse> HttpClient::send(const QByteArray &method, const QString &path, const QueryParameters &query,
                                           const std::optional<Json> &body) const {
    RequestPlan plan{m_service->m_manager, m_service->m_uploadManager, method, m_service->m_settings.serverBaseUrl,
                     path, query, body,
                     // Read now, so that a sign-in or sign-out takes effect for the next request.
                     m_withToken && m_service->m_tokenSource ? m_service->m_tokenSource() : QString(),
                     m_service->m_timeouts, m_service->m_overrides};
    return perform(std::move(plan));
}

QCoro::Task<ByteDownload> HttpService::downloadBytes(QString url, ByteDownloadLimits limits) const {
    return download(m_manager, m_overrides, std::move(url), limits);
}

HttpService::HttpService(DeploymentSettings settings, TokenSource tokenSource, HttpTimeouts timeouts)
    : m_settings(std::move(settings))
    , m_tokenSource(std::move(tokenSource))
    , m_timeouts(timeouts)
    , m_overrides(m_settings.certificateExemptHosts)
    // Owned by the application object as well, so that it goes before the application does even when this
    // service lives in a process-wide registry.
    , m_manager(new QNetworkAccessManager(QCoreApplication::instance()))
    , m_uploadManager(new QNetworkAccessManager(QCoreApplication::instance())) {}

HttpService::~HttpService() {
    delete m_manager.data();
    delete m_uploadManager.data();
}

} // namespace tallyra
