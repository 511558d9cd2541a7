#pragma once

#include "vistaro/server/server_host.hpp"
#include "vistaro/server/server_parts.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vistaro {

// How long the server waits for its clients and how many it holds at once.
struct ConnectionLimits {
    // A connection that has not sent a whole request head this long after it was accepted or its
    // last reply was written is closed, as is one that then takes as long again for the body.
    std::chrono::milliseconds request_deadline{std::chrono::seconds{5}};
    // A reply of which no byte could be written this long closes its connection.
    std::chrono::milliseconds write_stall{std::chrono::seconds{30}};
    // How long a connection with nothing to read keeps looking before its thread sleeps: a page
    // asks its next thumbnail within microseconds of a reply, and waking a sleeping thread costs
    // more than that.
    std::chrono::microseconds read_spin{50};
    // The most connections held at once, far below the usual limit of 1,024 descriptors; a new
    // one closes the connection that has waited longest for a request, or waits for a free place
    // while every connection is being answered. Closed connections whose threads have not ended
    // yet may hold as many descriptors again.
    std::size_t max_connections = 128;
};

// The photo browser's HTTP server on 127.0.0.1: thumbnails, full images and the viewer windows'
// JSON API. Every address is http://127.0.0.1:PORT/TOKEN/GEN/<route>, TOKEN being a secret made
// at construction (128 random bits) and GEN the host's folder generation; a request with another
// token or a "Host" other than 127.0.0.1:PORT is refused with 403 before anything else, one with
// two "Host" headers with 400. The
// accept loop runs on one thread that shutdown() joins; every connection is served on its own
// detached thread, with persistent HTTP/1.1 connections, within the ConnectionLimits, and
// shutdown() ends and waits for them. Every socket it makes is close-on-exec, so no child process
// holds one.
class ThumbnailServer {
public:
    // Makes a server that is not listening yet (port 0) with a fresh token. Throws
    // std::invalid_argument when the store or the thumbnail values are missing or the limits allow
    // no connection, std::system_error when the system's random source fails.
    explicit ThumbnailServer(ServerParts parts, ConnectionLimits limits = {});
    ThumbnailServer(const ThumbnailServer&) = delete;
    ThumbnailServer& operator=(const ThumbnailServer&) = delete;
    // Ends the server and waits for its connections (shutdown()).
    ~ThumbnailServer();

    // Attaches the host object whose calls the JSON API makes and whose folder generation the
    // addresses carry; until then the API answers 500 {"error": "API not available"} and the
    // current generation counts as 0. Safe from any thread.
    void set_api(std::shared_ptr<ServerHost> api);

    // Binds 127.0.0.1 with port 0 once, listens, starts the accept loop and returns the port the
    // system gave. Throws std::system_error when the socket cannot be made or bound, and
    // std::logic_error on a second call.
    std::uint16_t start();

    // Returns the listening port; 0 before start().
    [[nodiscard]] std::uint16_t port() const noexcept;

    // Returns "http://127.0.0.1:PORT/TOKEN/GEN" for a folder generation: the base of the
    // addresses of that folder's thumbnails, full images and API. Never log it.
    [[nodiscard]] std::string base_address(std::uint64_t generation) const;

    // Returns "http://127.0.0.1:PORT/TOKEN", the base of addresses that belong to no folder
    // (the page's own files). Never log it.
    [[nodiscard]] std::string token_address() const;

    // Stops accepting, waits until the accept loop has ended, ends every connection waiting for
    // its next request and waits until the requests being answered have ended, without limit
    // when `limit` is empty. Returns whether no connection is left (false when `limit` passed
    // first); once it returns true, no host call or use of the parts is running on the server's
    // threads and none begins, so the owner may take away what they use. A later call only waits
    // again. A host call that ends the server does not wait for its own connection. Never call it
    // without a limit on a thread that a host call may wait for (the GTK thread while the main
    // page still runs scripts).
    bool shutdown(std::optional<std::chrono::milliseconds> limit = std::nullopt) noexcept;

    struct State;  // shared by the accept loop and every connection thread

private:
    std::shared_ptr<State> state_;
};

} // namespace vistaro
