#include "testing/fake_http_service.hpp"
#include "platform/text.hpp"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include <httplib.h>

namespace testing_kit {

namespace {

// Returns whether two header names are equal without regard to case.
bool same_name(const std::string& a, const std::string& b) noexcept
{
    return platform::ascii_equal_ignoring_case(a, b);
}

// Returns whether httplib added this entry to the headers itself (connection details).
bool is_connection_detail(const std::string& name) noexcept
{
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// Returns the record of an httplib request, stamped now.
FakeRequest to_fake_request(const httplib::Request& request)
{
    FakeRequest fake;
    fake.method = request.method;
    fake.path = request.path;
    fake.target = request.target;
    fake.query.insert(request.params.begin(), request.params.end());
    for (const auto& [name, value] : request.headers) {
        if (!is_connection_detail(name)) {
            fake.headers.emplace(name, value);
        }
    }
    fake.body = request.body;
    fake.received = std::chrono::steady_clock::now();
    return fake;
}

// The answers of an on_sequence route and how far they were used.
struct Sequence {
    std::mutex mutex;
    std::vector<FakeResponse> responses;
    std::size_t next = 0;
};

} // namespace

std::string FakeRequest::param(const std::string& name) const
{
    const auto found = query.find(name);
    return found == query.end() ? std::string() : found->second;
}

std::string FakeRequest::header(const std::string& name) const
{
    for (const auto& [key, value] : headers) {
        if (same_name(key, name)) {
            return value;
        }
    }
    return {};
}

FakeResponse FakeResponse::text(std::string body, std::string content_type)
{
    FakeResponse response;
    response.body = std::move(body);
    response.content_type = std::move(content_type);
    return response;
}

FakeResponse FakeResponse::status_only(int status, std::string body)
{
    FakeResponse response;
    response.status = status;
    response.content_type = "text/plain";
    response.body = std::move(body);
    return response;
}

FakeHttpService::FakeHttpService() : server_(std::make_unique<httplib::Server>())
{
    auto serve = [this](const httplib::Request& request, httplib::Response& response) {
        FakeResponse answer;
        try {
            answer = dispatch(to_fake_request(request));
        } catch (const std::exception& error) {
            answer = FakeResponse::status_only(500, std::string("fake handler threw: ") + error.what());
        }
        if (!wait(answer.delay)) {
            response.status = 503;
            return;
        }
        response.status = answer.status;
        for (const auto& [name, value] : answer.headers) {
            response.set_header(name, value);
        }
        if (answer.chunks.empty() && !answer.chunked) {
            response.set_content(answer.body, answer.content_type);
            return;
        }
        auto pieces = std::make_shared<const std::vector<std::string>>(
            answer.chunks.empty() ? std::vector<std::string>{answer.body} : answer.chunks);
        const std::chrono::milliseconds pause = answer.chunk_delay;
        if (answer.chunked) {
            auto next = std::make_shared<std::size_t>(0);
            response.set_chunked_content_provider(
                answer.content_type, [this, pieces, next, pause](std::size_t, httplib::DataSink& sink) {
                    if (*next >= pieces->size()) {
                        sink.done();
                        return true;
                    }
                    if (*next > 0 && !wait(pause)) {
                        return false;
                    }
                    const std::string& piece = (*pieces)[(*next)++];
                    // An empty chunk would end the body early, so it is left out.
                    return piece.empty() || sink.write(piece.data(), piece.size());
                });
            return;
        }
        std::size_t total = 0;
        for (const auto& piece : *pieces) {
            total += piece.size();
        }
        response.set_content_provider(
            total, answer.content_type,
            [this, pieces, pause](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                std::size_t start = 0;
                for (std::size_t i = 0; i < pieces->size(); ++i) {
                    const std::string& piece = (*pieces)[i];
                    if (offset < start + piece.size()) {
                        if (offset == start && start > 0 && !wait(pause)) {
                            return false;
                        }
                        const std::size_t skip = offset - start;
                        return sink.write(piece.data() + skip, piece.size() - skip);
                    }
                    start += piece.size();
                }
                return false;
            });
    };
    server_->Get(".*", serve);
    server_->Post(".*", serve);
    server_->Put(".*", serve);
    server_->Patch(".*", serve);
    server_->Delete(".*", serve);
    server_->Options(".*", serve);

    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
        throw std::runtime_error("fake HTTP service: cannot bind a port on 127.0.0.1");
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server_->is_running()) {
        if (std::chrono::steady_clock::now() > give_up) {
            server_->stop();
            thread_.join();
            throw std::runtime_error("fake HTTP service did not start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

FakeHttpService::~FakeHttpService()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopping_cv_.notify_all();
    server_->stop();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void FakeHttpService::on(const std::string& method, const std::string& path, FakeHandler handler)
{
    const std::lock_guard lock(mutex_);
    routes_[{method, path}] = std::move(handler);
}

void FakeHttpService::on(const std::string& method, const std::string& path, FakeResponse response)
{
    on(method, path, [response = std::move(response)](const FakeRequest&) { return response; });
}

void FakeHttpService::on_sequence(const std::string& method, const std::string& path,
                                  std::vector<FakeResponse> responses)
{
    if (responses.empty()) {
        throw std::invalid_argument("on_sequence needs at least one response");
    }
    auto sequence = std::make_shared<Sequence>();
    sequence->responses = std::move(responses);
    on(method, path, [sequence](const FakeRequest&) {
        const std::lock_guard lock(sequence->mutex);
        const std::size_t index = std::min(sequence->next, sequence->responses.size() - 1);
        ++sequence->next;
        return sequence->responses[index];
    });
}

std::string FakeHttpService::base_url() const
{
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<FakeRequest> FakeHttpService::requests() const
{
    const std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<FakeRequest> FakeHttpService::requests(const std::string& path) const
{
    const std::lock_guard lock(mutex_);
    std::vector<FakeRequest> matching;
    std::copy_if(requests_.begin(), requests_.end(), std::back_inserter(matching),
                 [&path](const FakeRequest& request) { return request.path == path; });
    return matching;
}

void FakeHttpService::clear_requests()
{
    const std::lock_guard lock(mutex_);
    requests_.clear();
}

FakeResponse FakeHttpService::dispatch(const FakeRequest& request)
{
    FakeHandler handler;
    {
        const std::lock_guard lock(mutex_);
        requests_.push_back(request);
        const auto route = routes_.find({request.method == "HEAD" ? "GET" : request.method, request.path});
        if (route != routes_.end()) {
            handler = route->second;
        }
    }
    if (!handler) {
        return FakeResponse::status_only(404, "no route for " + request.method + " " + request.path);
    }
    return handler(request);
}

bool FakeHttpService::wait(std::chrono::milliseconds duration)
{
    std::unique_lock lock(mutex_);
    if (duration.count() <= 0) {
        return !stopping_;
    }
    return !stopping_cv_.wait_for(lock, duration, [this] { return stopping_; });
}

} // namespace testing_kit
