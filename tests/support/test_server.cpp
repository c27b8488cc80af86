/*
 * Runs an httplib server on a thread of its own and answers from a table of routes keyed by exact
 * method and path. The constructor sends every registered method to one handler, binds a free port
 * and returns once the server is running. The handler records the request, looks up its route,
 * runs the route's function and turns the result into an answer, a cut-off answer or a dropped
 * connection. Routes, records and the stopping flag share one mutex, because handlers run on the
 * server's threads while the test uses the object from its own.
 */
#include "support/test_server.h"

#include "local_server/local_server.h"

#include <httplib.h>

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <stdexcept>

namespace tallyra::test {

namespace {

std::string lowerCased(std::string text) {
    // The parameter is unsigned because tolower is undefined for negative char values.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Owns both objects. The free functions accept null, so a throw halfway through makeSelfSigned
// still cleans up properly.
struct Credentials {
    X509 *certificate = nullptr;
    EVP_PKEY *key = nullptr;
    ~Credentials() {
        X509_free(certificate);
        EVP_PKEY_free(key);
    }
};

// A self-signed certificate for localhost and 127.0.0.1, valid from an hour ago for a day.
void makeSelfSigned(Credentials &credentials) {
    credentials.key = EVP_EC_gen("P-256");
    credentials.certificate = X509_new();
    if (!credentials.key || !credentials.certificate)
        throw std::runtime_error("cannot make a test key");
    X509 *cert = credentials.certificate;
    // The version field counts from zero: 2 means X.509 v3, the version that allows the extension
    // added below.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, credentials.key);
    X509_NAME *name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("localhost"), -1, -1,
                               0);
    // Issuer and subject are the same name, as a self-signed certificate needs.
    X509_set_issuer_name(cert, name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION *names = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
    if (!names)
        throw std::runtime_error("cannot make the certificate's names");
    // The certificate stores a copy of the extension, so the original is freed here.
    X509_add_ext(cert, names, -1);
    X509_EXTENSION_free(names);
    // Signing comes last because the signature covers every field set above.
    if (X509_sign(cert, credentials.key, EVP_sha256()) == 0)
        throw std::runtime_error("cannot sign the test certificate");
}

} // namespace

bool RecordedRequest::hasHeader(const std::string &name) const {
    return headers.count(lowerCased(name)) > 0;
}

// An absent header and an empty one both give an empty string; hasHeader tells them apart. For a
// repeated header, any one of its values may come back.
std::string RecordedRequest::header(const std::string &name) const {
    const auto it = headers.find(lowerCased(name));
    return it == headers.end() ? std::string() : it->second;
}

ScriptedResponse ScriptedResponse::json(int status, const Json &body) {
    ScriptedResponse response;
    response.status = status;
    response.body = dumpJson(body);
    return response;
}

ScriptedResponse ScriptedResponse::text(int status, std::string body, std::string contentType) {
    ScriptedResponse response;
    response.status = status;
    response.body = std::move(body);
    response.contentType = std::move(contentType);
    return response;
}

TestServer::TestServer(Transport transport)
    : m_transport(transport) {
    // A write to a connection the client already closed must fail, not kill the test program.
    std::signal(SIGPIPE, SIG_IGN);

    if (transport == Transport::tls) {
        // The server's TLS context takes its own references, so these may go at the end of the
        // block.
        Credentials credentials;
        makeSelfSigned(credentials);
        m_server = std::make_unique<httplib::SSLServer>(credentials.certificate, credentials.key);
    } else {
        m_server = std::make_unique<httplib::Server>();
    }
    if (!m_server->is_valid())
        throw std::runtime_error("the test server cannot start");
    m_server->set_keep_alive_timeout(1);
    // Like production web servers; otherwise small answers wait for delayed acknowledgements.
    m_server->set_tcp_nodelay(true);
    m_server->set_payload_max_length(64 * 1024 * 1024);
    const auto handler = [this](const httplib::Request &request, httplib::Response &response) {
        handle(request, response);
    };
    // Matches every path, so handle() alone decides about routes and also sees requests that have
    // none.
    const std::string any = ".*";
    m_server->Get(any, handler);
    m_server->Post(any, handler);
    m_server->Put(any, handler);
    m_server->Patch(any, handler);
    m_server->Delete(any, handler);
    m_server->Options(any, handler);

    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("the test server cannot bind to 127.0.0.1");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // httplib's stop() does nothing on a server that is not running yet, so returning earlier
    // could leave stop() joining a thread that never ends.
    while (!m_server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestServer::~TestServer() {
    stop();
}

// Delayed answers are woken before the join, which would otherwise wait for them to run out. A
// second call is harmless, since the thread is no longer joinable.
void TestServer::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_stopped.notify_all();
    if (m_server)
        m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

void TestServer::route(const std::string &method, const std::string &path, ScriptedResponse response) {
    // The response is captured by value, so every request to the route gets a fresh copy.
    route(method, path, [response](const RecordedRequest &) { return response; });
}

void TestServer::route(const std::string &method, const std::string &path, RouteHandler handler) {
    std::lock_guard lock(m_mutex);
    m_routes[{method, path}] = std::move(handler);
}

QString TestServer::baseUrl() const {
    return QStringLiteral("%1://127.0.0.1:%2/")
        .arg(m_transport == Transport::tls ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(m_port);
}

QString TestServer::localhostUrl() const {
    return QStringLiteral("%1://localhost:%2/")
        .arg(m_transport == Transport::tls ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(m_port);
}

std::vector<RecordedRequest> TestServer::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::size_t TestServer::requestCount() const {
    std::lock_guard lock(m_mutex);
    return m_requests.size();
}

void TestServer::waitUnlessStopped(std::chrono::milliseconds delay) {
    std::unique_lock lock(m_mutex);
    // The lock is released while waiting, so other requests go on. The flag is tested first, so a
    // delay that begins after stop() ends at once.
    m_stopped.wait_for(lock, delay, [this] { return m_stopping; });
}

void TestServer::handle(const httplib::Request &request, httplib::Response &response) {
    RecordedRequest recorded;
    recorded.method = request.method;
    recorded.path = request.path;
    // For "/a?x=1&y=2" the raw query is "x=1&y=2", kept undecoded; without a "?" both query fields
    // stay empty.
    const std::size_t mark = request.target.find('?');
    if (mark != std::string::npos) {
        recorded.rawQuery = request.target.substr(mark + 1);
        recorded.query = localserver::formQuery(recorded.rawQuery);
    }
    for (const auto &[name, value] : request.headers)
        recorded.headers.emplace(lowerCased(name), value);
    recorded.body = request.body;
    recorded.remotePort = request.remote_port;

    // Answers are compressed as the client allows, but never with brotli: its default quality takes seconds for
    // the large bodies of some tests. The request object is the server's own, so it may be changed here.
    auto &headers = const_cast<httplib::Headers &>(request.headers);
    // The record already holds the client's own header, so tests still see what was sent.
    for (auto it = headers.begin(); it != headers.end(); ++it)
        if (lowerCased(it->first) == "accept-encoding")
            it->second = "gzip";

    RouteHandler handler;
    {
        std::lock_guard lock(m_mutex);
        // Recorded before the lookup, so requests answered with 404 count too.
        m_requests.push_back(recorded);
        const auto it = m_routes.find({request.method, request.path});
        if (it != m_routes.end())
            handler = it->second;
    }
    if (!handler) {
        response.status = 404;
        return;
    }

    // Runs on a copy of the handler and outside the lock, so a route may itself call route() or
    // requests() without a deadlock.
    const ScriptedResponse scripted = handler(recorded);
    // An answer packed by the route itself goes out as it is.
    for (const auto &[name, value] : scripted.headers)
        if (lowerCased(name) == "content-encoding")
            for (auto it = headers.begin(); it != headers.end(); ++it)
                if (lowerCased(it->first) == "accept-encoding")
                    it->second = "identity";
    // The delay comes before the drop, so a connection can also be closed late.
    if (scripted.delay.count() > 0)
        waitUnlessStopped(scripted.delay);
    if (scripted.dropConnection) {
        localserver::closeConnectionOf(request, m_port);
        return;
    }
    response.status = scripted.status;
    for (const auto &[name, value] : scripted.headers)
        response.set_header(name, value);
    if (scripted.truncateAt) {
        const std::string body = scripted.body;
        // For a body of 10 bytes, truncateAt 4 sends 4, and truncateAt 50 is capped to 10.
        const std::size_t sent = std::min(*scripted.truncateAt, body.size());
        // The provider runs after this method has returned, so it captures its own copy of the
        // body. Returning false ends the transfer.
        response.set_content_provider(body.size(), scripted.contentType,
                                      [body, sent](std::size_t, std::size_t, httplib::DataSink &sink) {
                                          sink.write(body.data(), sent);
                                          return false;
                                      });
        return;
    }
    if (!scripted.body.empty() || !scripted.contentType.empty())
        response.set_content(scripted.body, scripted.contentType);
}

} // namespace tallyra::test
