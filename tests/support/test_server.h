#pragma once

#include "core/utils/json.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace tallyra::test {

// One request as the server received it.
struct RecordedRequest {
    std::string method;
    std::string path;
    // Decoded, in the order they were sent.
    std::vector<std::pair<std::string, std::string>> query;
    std::string rawQuery;
    // Names lower-cased.
    std::multimap<std::string, std::string> headers;
    std::string body;
    // The client's port: requests on one kept-open connection share it.
    int remotePort = 0;

    bool hasHeader(const std::string &name) const;
    std::string header(const std::string &name) const;
};

// How the server answers one request.
struct ScriptedResponse {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    // A Content-Encoding among them means the body is packed already: the server sends it as it is.
    std::vector<std::pair<std::string, std::string>> headers;
    // Waits this long before answering (cut short when the server stops).
    std::chrono::milliseconds delay{0};
    // Closes the connection without any answer.
    bool dropConnection = false;
    // Announces the whole body, sends only this many bytes of it and closes the connection.
    std::optional<std::size_t> truncateAt;

    static ScriptedResponse json(int status, const Json &body);
    static ScriptedResponse text(int status, std::string body, std::string contentType = "text/plain");
};

using RouteHandler = std::function<ScriptedResponse(const RecordedRequest &)>;

// An HTTP server on 127.0.0.1 with a free port, running on its own threads, answering with scripted routes and
// recording every request. The TLS variant uses a self-signed certificate made when the server starts, for
// "localhost" and 127.0.0.1. A request to no route gets 404 with an empty body.
class TestServer {
public:
    enum class Transport { plain, tls };

    explicit TestServer(Transport transport = Transport::plain);
    ~TestServer();
    TestServer(const TestServer &) = delete;
    TestServer &operator=(const TestServer &) = delete;

    // A later route for the same method and path replaces the earlier one.
    void route(const std::string &method, const std::string &path, ScriptedResponse response);
    void route(const std::string &method, const std::string &path, RouteHandler handler);

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>/" (or https), ready to be the register's base address.
    QString baseUrl() const;
    // The same with "localhost" as the host name.
    QString localhostUrl() const;

    std::vector<RecordedRequest> requests() const;
    std::size_t requestCount() const;
    // Stops listening and cuts short every waiting answer; called by the destructor.
    void stop();

private:
    void handle(const httplib::Request &request, httplib::Response &response);
    void waitUnlessStopped(std::chrono::milliseconds delay);

    Transport m_transport;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;

    mutable std::mutex m_mutex;
    std::condition_variable m_stopped;
    bool m_stopping = false;
    std::map<std::pair<std::string, std::string>, RouteHandler> m_routes;
    std::vector<RecordedRequest> m_requests;
};

} // namespace tallyra::test
