#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace testing_kit {

// A request the fake service received.
struct FakeRequest {
    std::string method;                                 // "GET", "POST", ...
    std::string path;                                   // decoded path without the query
    std::string target;                                 // path and query as sent
    std::multimap<std::string, std::string> query;      // decoded query parameters
    std::multimap<std::string, std::string> headers;    // header name as sent -> value
    std::string body;
    std::chrono::steady_clock::time_point received;

    // Returns the first value of a query parameter, or "" when absent.
    [[nodiscard]] std::string param(const std::string& name) const;
    // Returns the first value of a header (name compared without case), or "" when absent.
    [[nodiscard]] std::string header(const std::string& name) const;
};

// How the fake service answers one request.
struct FakeResponse {
    int status = 200;
    std::string content_type = "application/json";
    std::vector<std::pair<std::string, std::string>> headers{}; // extra headers
    std::string body{};                                       // used when chunks is empty
    std::vector<std::string> chunks{};                        // body sent piece by piece
    std::chrono::milliseconds delay{0};                       // wait before answering
    std::chrono::milliseconds chunk_delay{0};                 // wait before each later piece
    bool chunked = false;                                     // no Content-Length: chunked transfer

    // Returns a 200 answer with this body.
    static FakeResponse text(std::string body, std::string content_type = "application/json");
    // Returns an answer with this status and body.
    static FakeResponse status_only(int status, std::string body = {});
};

// Computes the answer to a request; called on the service's worker threads.
using FakeHandler = std::function<FakeResponse(const FakeRequest&)>;

// A scripted HTTP service on 127.0.0.1 at a free port, serving from its own thread until
// the object goes. Routes match method and exact path; others answer 404. Every request is
// recorded, unknown ones too. Delays end early when the service stops.
class FakeHttpService {
public:
    // Binds a free port and starts serving; throws std::runtime_error when it cannot.
    FakeHttpService();
    FakeHttpService(const FakeHttpService&) = delete;
    FakeHttpService& operator=(const FakeHttpService&) = delete;
    // Stops serving (waking waiting answers) and joins the thread.
    ~FakeHttpService();

    // Routes method + path to a handler, replacing an earlier route for them.
    void on(const std::string& method, const std::string& path, FakeHandler handler);
    // Routes method + path to one fixed answer.
    void on(const std::string& method, const std::string& path, FakeResponse response);
    // Routes method + path to answers given in turn; the last repeats once all were used.
    void on_sequence(const std::string& method, const std::string& path, std::vector<FakeResponse> responses);

    // Returns "http://127.0.0.1:PORT" (no trailing slash).
    [[nodiscard]] std::string base_url() const;
    // Returns the port the service listens on.
    [[nodiscard]] int port() const noexcept { return port_; }

    // Returns a copy of the requests received so far, in order of arrival.
    [[nodiscard]] std::vector<FakeRequest> requests() const;
    // Returns the requests received so far for this path.
    [[nodiscard]] std::vector<FakeRequest> requests(const std::string& path) const;
    // Forgets the recorded requests.
    void clear_requests();

private:
    // Records the request and returns the answer its route gives (404 without one).
    FakeResponse dispatch(const FakeRequest& request);
    // Waits for the duration unless the service stops first; returns false when it stopped.
    bool wait(std::chrono::milliseconds duration);

    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable stopping_cv_;
    bool stopping_ = false;
    std::map<std::pair<std::string, std::string>, FakeHandler> routes_;
    std::vector<FakeRequest> requests_;
};

} // namespace testing_kit
