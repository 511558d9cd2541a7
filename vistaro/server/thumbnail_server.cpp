#include "vistaro/server/thumbnail_server.hpp"

#include "platform/error_text.hpp"
#include "vistaro/page/page_files.hpp"
#include "vistaro/server/access_token.hpp"
#include "vistaro/server/api_actions.hpp"
#include "vistaro/server/deadline_socket.hpp"
#include "vistaro/server/http_reply.hpp"
#include "vistaro/server/image_serving.hpp"
#include "vistaro/server/request_target.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/http/span_body.hpp>
#include <boost/system/system_error.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

namespace vistaro {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

// The largest request body the server reads (1 MiB); a larger one gets 413.
constexpr std::uint64_t MAX_BODY_BYTES = 1024 * 1024;

using Request = http::request<http::string_body>;

// Returns whether an error came from the HTTP parser (a malformed request), not from the socket.
bool is_parse_error(const boost::system::error_code& error)
{
    return error.category() == http::make_error_code(http::error::bad_target).category() &&
           error != http::error::partial_message && error != http::error::end_of_stream;
}

// Returns the status line and headers of a reply: the server's own "Server" and "Date", then the
// reply's headers in their order.
http::response_header<> head_of(const Reply& reply)
{
    http::response_header<> head;
    head.version(11);
    head.result(static_cast<http::status>(reply.status));
    head.set(http::field::server, boost::beast::string_view{SERVER_NAME.data(), SERVER_NAME.size()});
    head.set(http::field::date, http_date(std::chrono::system_clock::now()));
    for (const auto& [name, value] : reply.headers)
        head.insert(boost::beast::string_view{name}, boost::beast::string_view{value});
    return head;
}

} // namespace

struct ThumbnailServer::State : std::enable_shared_from_this<ThumbnailServer::State> {
    State(ServerParts parts_in, ConnectionLimits limits_in)
        : parts{std::move(parts_in)}, limits{limits_in}, token{make_access_token()}
    {
    }

    // One accepted connection as the accept loop sees it.
    struct Held {
        int fd = -1;                             // its socket, open while the entry exists
        // When it began to wait for a request: when its last reply began to go out, so connections
        // answered one after another wait in that order however late their threads come back.
        std::chrono::steady_clock::time_point waiting_since;
        bool answering = false;                  // a whole request head came and is being answered
        bool evicted = false;                    // shut down to make room; its thread is ending
        std::thread::id serving;                 // the thread serving it; empty until that thread starts
    };

    // Returns the attached host object, or null.
    std::shared_ptr<ServerHost> host()
    {
        const std::lock_guard held{api_lock};
        return api;
    }

    // Returns the base address of a folder generation.
    std::string base(std::uint64_t generation) const
    {
        return fmt::format("http://127.0.0.1:{}/{}/{}", port.load(), token, generation);
    }

    // Appends a line to the debug log, never throwing.
    void log(std::string_view line) const noexcept
    {
        try {
            if (parts.vlog)
                parts.vlog(line);
        } catch (...) {
            // A lost log line is no failure of the request.
        }
    }

    std::optional<Reply> answer(const Request& request, int connection, SpareBuffer& spare);
    std::optional<Reply> answer_api(ServerHost* api, bool stale, std::uint64_t generation, std::string_view action,
                                    const Request& request, const RequestTarget& target);
    void serve_connection(tcp::socket socket, std::uint64_t id) noexcept;
    bool mark_answering(std::uint64_t id, bool answering,
                        std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now());
    void make_room(std::unique_lock<std::mutex>& held);
    void accept_loop() noexcept;
    bool stop(std::optional<std::chrono::milliseconds> limit) noexcept;
    // Returns whether no connection but the calling thread's own is left. Call with connections_lock held.
    [[nodiscard]] bool only_own_left() const noexcept;

    const ServerParts parts;
    const ConnectionLimits limits;
    const std::string token;
    std::atomic<std::uint16_t> port{0};
    std::mutex api_lock;  // guards api
    std::shared_ptr<ServerHost> api;
    asio::io_context io;
    std::optional<tcp::acceptor> acceptor;
    std::thread accept_thread;
    std::atomic<bool> stopping{false};
    std::mutex start_lock;  // serialises start() and shutdown()
    std::mutex connections_lock;  // guards connections and next_connection
    std::condition_variable connection_ended;  // signalled when an entry leaves connections
    std::map<std::uint64_t, Held> connections;  // every connection whose socket is open, by acceptance order
    std::uint64_t next_connection = 0;
};

std::optional<Reply> ThumbnailServer::State::answer_api(ServerHost* host, bool stale, std::uint64_t generation,
                                                        std::string_view action, const Request& request,
                                                        const RequestTarget& target)
{
    using Json = nlohmann::ordered_json;
    if (host == nullptr)
        return json_reply(Json{{"error", "API not available"}}, 500);
    if (stale)
        return json_reply(Json{{"error", "folder no longer open"}});
    const std::string folder_base = base(generation);
    const ApiFolder folder{parts.store->_total(), folder_base};
    try {
        if (request.method() == http::verb::get)
            return get_action(*host, action, target.query, folder);
        return post_action(*host, action, request.body(), folder);
    } catch (const RequestDropped&) {
        return std::nullopt;
    } catch (...) {
        log(fmt::format("HTTP api {} failed: {}", action, platform::current_error_text()));
        return std::nullopt;
    }
}

std::optional<Reply> ThumbnailServer::State::answer(const Request& request, int connection, SpareBuffer& spare)
{
    // A request naming its host twice is malformed, whichever of the two would pass.
    if (request.count(http::field::host) > 1)
        return error_reply(400, "More than one Host header");
    const RequestTarget target = split_target(std::string_view{request.target().data(), request.target().size()});
    const auto host_field = request[http::field::host];
    const std::string expected_host = fmt::format("127.0.0.1:{}", port.load());
    if (std::string_view{host_field.data(), host_field.size()} != expected_host || target.segments.empty() ||
        !token_matches(target.segments.front(), token))
        return error_reply(403);

    const auto method = request.method();
    if (method == http::verb::options)
        return preflight_reply();
    if (method != http::verb::get && method != http::verb::post)
        return error_reply(501, "Unsupported method");

    // The pages' own files belong to no folder: /TOKEN/page/NAME for the main page's,
    // /TOKEN/viewer/NAME for the viewer windows' script.
    if (target.segments.size() >= 2 && (target.segments[1] == "page" || target.segments[1] == "viewer")) {
        const auto find = target.segments[1] == "page" ? find_page_file : find_viewer_file;
        const PageFile* file = method == http::verb::get && target.segments.size() == 3
                                   ? find(target.segments[2])
                                   : nullptr;
        if (file == nullptr)
            return error_reply(404);
        return file_reply(file->content, file->content_type);
    }

    const std::shared_ptr<ServerHost> held_api = host();
    ServerHost* const api_ptr = held_api.get();
    auto current = [api_ptr] { return api_ptr != nullptr ? api_ptr->folder_generation() : 0; };
    std::optional<long long> asked_generation;
    if (target.segments.size() >= 2)
        asked_generation = parse_integer(target.segments[1]);
    const std::uint64_t generation = asked_generation && *asked_generation >= 0 ? static_cast<std::uint64_t>(*asked_generation) : 0;
    auto is_stale = [&] { return !asked_generation || *asked_generation < 0 || generation != current(); };

    // The route: what follows the token and the generation.
    const std::vector<std::string> route(target.segments.begin() + std::min<std::size_t>(2, target.segments.size()),
                                         target.segments.end());
    if (method == http::verb::get && route.size() == 2 && (route[0] == "thumb" || route[0] == "full")) {
        const auto idx = parse_integer(route[1]);
        const auto width_text = query_value(target.query, "w");
        const auto width = width_text ? parse_integer(*width_text) : std::optional<long long>{300};
        if (idx && (route[0] == "full" || width)) {
            if (is_stale())
                return error_reply(404);
            // The list is taken between two looks at the generation, so it is the list of the
            // request's folder: a folder opening raises the generation before it scans.
            const std::shared_ptr<ImageList> list = parts.store->current();
            if (is_stale())
                return error_reply(404);
            if (route[0] == "thumb")
                return serve_thumbnail(parts, api_ptr, *list, *idx, *width, connection, spare);
            return serve_full_image(parts, *list, *idx);
        }
    }
    if (route.size() >= 2 && route[0] == "api")
        return answer_api(api_ptr, is_stale(), generation, route[1], request, target);
    return error_reply(404);
}

bool ThumbnailServer::State::mark_answering(std::uint64_t id, bool answering,
                                             std::chrono::steady_clock::time_point since)
{
    const std::lock_guard held{connections_lock};
    Held& entry = connections.at(id);
    entry.answering = answering;
    if (!answering)
        entry.waiting_since = since;
    return !entry.evicted;
}

void ThumbnailServer::State::serve_connection(tcp::socket socket, std::uint64_t id) noexcept
{
    {
        // Named first, so that a host call ending the server does not wait for its own connection.
        const std::lock_guard held{connections_lock};
        connections.at(id).serving = std::this_thread::get_id();
    }
    try {
        DeadlineSocket stream{socket, limits.write_stall, limits.read_spin};
        boost::beast::flat_buffer buffer;
        SpareBuffer spare;
        for (;;) {
            http::request_parser<http::string_body> parser;
            parser.body_limit(MAX_BODY_BYTES);
            boost::system::error_code error;
            stream.read_until(std::chrono::steady_clock::now() + limits.request_deadline);
            http::read_header(stream, buffer, parser, error);
            if (!error) {
                if (!mark_answering(id, true))
                    break;
                stream.read_until(std::chrono::steady_clock::now() + limits.request_deadline);
                http::read(stream, buffer, parser, error);
            }
            std::optional<Reply> reply;
            bool keep_alive = false;
            if (error == http::error::body_limit) {
                reply = error_reply(413);
            } else if (error) {
                if (!is_parse_error(error))
                    break;
                reply = error_reply(400);
            } else {
                const Request& request = parser.get();
                keep_alive = request.keep_alive();
                reply = answer(request, socket.native_handle(), spare);
                if (!reply)
                    break;
            }
            const auto replied_at = std::chrono::steady_clock::now();
            if (reply->shared_body) {
                // Bytes shared with the memory cache go out as they are, without a copy.
                http::response<http::span_body<const char>> response{head_of(*reply),
                    boost::beast::span<const char>{reply->shared_body->data(), reply->shared_body->size()}};
                http::write(stream, response, error);
            } else {
                http::response<http::string_body> response{head_of(*reply), std::move(reply->body)};
                http::write(stream, response, error);
            }
            if (error)
                break;
            if (reply->after_sent) {
                try {
                    reply->after_sent();
                } catch (...) {
                    // What follows a reply has no one left to tell.
                }
            }
            if (reply->close || !keep_alive || !mark_answering(id, false, replied_at))
                break;
            // The reply is out: the next read buffer is made ready while the client takes it.
            spare.refill();
        }
    } catch (...) {
        log(fmt::format("HTTP connection ended: {}", platform::current_error_text()));
    }
    // The entry goes before the socket closes, so the accept loop never shuts down a descriptor
    // number that another file has taken meanwhile.
    {
        const std::lock_guard held{connections_lock};
        connections.erase(id);
    }
    connection_ended.notify_all();
    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
}

void ThumbnailServer::State::make_room(std::unique_lock<std::mutex>& held)
{
    // The connection that has waited longest for a request is closed first; one being answered
    // is never cut, so with every place taken by answers the loop waits for one to end. A closed
    // connection's thread leaves on its own: the next one is let in at once, unless as many again
    // as the bound are still on their way out (their sockets still count against the descriptors).
    while (!stopping.load()) {
        Held* oldest = nullptr;
        std::size_t leaving = 0;
        for (auto& [id, entry] : connections) {
            leaving += entry.evicted ? 1 : 0;
            if (!entry.answering && !entry.evicted && (oldest == nullptr || entry.waiting_since < oldest->waiting_since))
                oldest = &entry;
        }
        const std::size_t live = connections.size() - leaving;
        if (live < limits.max_connections && connections.size() < 2 * limits.max_connections)
            return;
        if (live >= limits.max_connections && oldest != nullptr) {
            oldest->evicted = true;
            // Wakes its thread's wait at once; that thread closes the socket.
            ::shutdown(oldest->fd, SHUT_RDWR);
            continue;
        }
        connection_ended.wait(held);
    }
}

void ThumbnailServer::State::accept_loop() noexcept
{
    while (!stopping.load()) {
        try {
            const int fd = ::accept4(acceptor->native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
            if (stopping.load()) {
                if (fd >= 0)
                    ::close(fd);
                break;
            }
            if (fd < 0) {
                if (errno != EINTR && errno != ECONNABORTED)
                    // Out of descriptors or memory: give the system a moment instead of spinning.
                    std::this_thread::sleep_for(std::chrono::milliseconds{50});
                continue;
            }
            tcp::socket socket{io};
            boost::system::error_code error;
            socket.assign(tcp::v4(), fd, error);
            if (error) {
                ::close(fd);
                continue;
            }
            std::uint64_t id = 0;
            {
                std::unique_lock held{connections_lock};
                make_room(held);
                id = next_connection++;
                connections.emplace(id, Held{fd, std::chrono::steady_clock::now(), false, false, {}});
            }
            // Daemon thread: it owns its socket and shares the server's state, and ends when
            // its client leaves, its deadline passes or shutdown() ends its connection;
            // shutdown() waits for it.
            try {
                std::thread{[self = shared_from_this(), s = std::move(socket), id]() mutable {
                    self->serve_connection(std::move(s), id);
                }}.detach();
            } catch (...) {
                {
                    const std::lock_guard held{connections_lock};
                    connections.erase(id);
                }
                connection_ended.notify_all();
                throw;
            }
        } catch (...) {
            log(fmt::format("HTTP accept failed: {}", platform::current_error_text()));
        }
    }
}

ThumbnailServer::ThumbnailServer(ServerParts parts, ConnectionLimits limits)
{
    if (!parts.store || !parts.thumbnails)
        throw std::invalid_argument{"the server needs an image store and the thumbnail values"};
    if (limits.max_connections == 0)
        throw std::invalid_argument{"the server needs room for at least one connection"};
    state_ = std::make_shared<State>(std::move(parts), limits);
}

ThumbnailServer::~ThumbnailServer()
{
    shutdown();
}

void ThumbnailServer::set_api(std::shared_ptr<ServerHost> api)
{
    const std::lock_guard held{state_->api_lock};
    state_->api = std::move(api);
}

std::uint16_t ThumbnailServer::start()
{
    const std::lock_guard held{state_->start_lock};
    if (state_->acceptor || state_->stopping.load())
        throw std::logic_error{"the server was started before"};
    tcp::acceptor acceptor{state_->io};
    const tcp::endpoint endpoint{asio::ip::make_address_v4("127.0.0.1"), 0};
    // Made close-on-exec from the start: a web process started meanwhile must not hold the port.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::system_error{errno, std::generic_category(), "the server's socket cannot be made"};
    boost::system::error_code assigned;
    acceptor.assign(endpoint.protocol(), fd, assigned);
    if (assigned) {
        ::close(fd);
        throw boost::system::system_error{assigned};
    }
    acceptor.bind(endpoint);
    acceptor.listen(asio::socket_base::max_listen_connections);
    state_->port.store(acceptor.local_endpoint().port());
    state_->acceptor.emplace(std::move(acceptor));
    state_->accept_thread = std::thread{[state = state_] { state->accept_loop(); }};
    return state_->port.load();
}

std::uint16_t ThumbnailServer::port() const noexcept
{
    return state_->port.load();
}

std::string ThumbnailServer::base_address(std::uint64_t generation) const
{
    return state_->base(generation);
}

std::string ThumbnailServer::token_address() const
{
    return fmt::format("http://127.0.0.1:{}/{}", state_->port.load(), state_->token);
}

bool ThumbnailServer::State::only_own_left() const noexcept
{
    const std::thread::id self = std::this_thread::get_id();
    return std::all_of(connections.begin(), connections.end(),
                       [self](const auto& entry) { return entry.second.serving == self; });
}

bool ThumbnailServer::State::stop(std::optional<std::chrono::milliseconds> limit) noexcept
{
    {
        const std::lock_guard held{start_lock};
        if (!stopping.exchange(true) && acceptor) {
            {
                // Wakes an accept loop waiting for room.
                const std::lock_guard room{connections_lock};
            }
            connection_ended.notify_all();
            // Ends the blocked accept: on Linux a listening socket that is shut down wakes its accept.
            ::shutdown(acceptor->native_handle(), SHUT_RDWR);
            if (accept_thread.joinable())
                accept_thread.join();
            boost::system::error_code ignored;
            acceptor->close(ignored);
        }
    }
    // The accept loop has ended, so no connection is counted in after this. Under the lock every
    // counted socket is still open (its thread counts it out before it closes it): a connection
    // waiting for its next request ends at once, one being answered finds its socket shut after.
    std::unique_lock held{connections_lock};
    for (const auto& [id, entry] : connections)
        ::shutdown(entry.fd, SHUT_RDWR);
    if (!limit) {
        connection_ended.wait(held, [this] { return only_own_left(); });
        return true;
    }
    return connection_ended.wait_for(held, *limit, [this] { return only_own_left(); });
}

bool ThumbnailServer::shutdown(std::optional<std::chrono::milliseconds> limit) noexcept
{
    return state_->stop(limit);
}

} // namespace vistaro
