#pragma once

#include "suite/http/http_error.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace suite {

// The request methods the suite uses.
enum class HttpMethod { Get, Head, Post };

// Name and value pairs, in order (query parameters, headers).
using HttpFields = std::vector<std::pair<std::string, std::string>>;

// The largest body of an answer that is not 2xx (an error page or message) any request keeps.
inline constexpr std::size_t MAX_ERROR_BODY_BYTES = 64 * 1024;

// One HTTP request. Only https addresses are sent, and plain http only to this computer
// (require_allowed_url); TLS certificates and host names are always verified.
struct HttpRequest {
    HttpMethod method = HttpMethod::Get;
    std::string url{};                                     // absolute address, may hold a query already
    HttpFields query{};                                    // appended to the address, percent-encoded
    HttpFields headers{};                                  // sent as given
    std::string body{};                                    // POST only
    std::chrono::milliseconds connect_timeout{10'000};     // for opening the connection
    std::chrono::milliseconds timeout{30'000};             // for the whole request; 0 = no limit
    int max_redirects = 0;                                 // 0: a redirect answer is returned as it is
    std::size_t max_body_bytes = 16 * 1024 * 1024;         // largest body kept in memory; an answer that is
                                                           // not 2xx keeps at most MAX_ERROR_BODY_BYTES
    std::function<bool()> cancelled{};                     // polled during the transfer; true stops it
};

// The answer to a request (the last one when redirects were followed).
struct HttpResponse {
    int status = 0;
    HttpFields headers{};          // in order, names as sent
    std::string body{};            // empty after http_stream for a 2xx answer
    std::string url{};             // the address that gave this answer
    bool reused_connection = false;  // true when no new connection had to be opened

    // Returns the first value of a header (name compared without case), or nothing.
    [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
};

// Receives the body of a 2xx answer piece by piece; returning false cancels the request.
using HttpChunkSink = std::function<bool(std::string_view chunk)>;

// Told the bytes received so far and the announced total (when the answer gave one).
using HttpProgress = std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)>;

// Sends the request on this thread's reusable connection and returns the answer, whatever its
// status. Throws HttpError when no complete answer arrives (see HttpErrorKind), and
// HttpErrorKind::TooLarge as soon as the body passes its limit (request.max_body_bytes; for an
// answer that is not 2xx, MAX_ERROR_BODY_BYTES when that is smaller).
[[nodiscard]] HttpResponse http_fetch(const HttpRequest& request);

// Like http_fetch, but a 2xx answer's body goes to `sink` as it arrives, with no size limit, and
// `progress` is told after each piece; other answers keep their body in the response, within the
// limit http_fetch applies. Throws HttpError; HttpErrorKind::Cancelled when `sink` or
// request.cancelled stopped it.
HttpResponse http_stream(const HttpRequest& request, const HttpChunkSink& sink, const HttpProgress& progress = {});

// Closes the connections this thread keeps open for reuse; the next request opens a new one.
void http_close_connections() noexcept;

// Returns `url` with the query parameters appended ("?" or "&" as needed), each name and value
// percent-encoded as UTF-8 (everything but letters, digits and "-._~").
[[nodiscard]] std::string url_with_query(std::string_view url, const HttpFields& query);

// Returns a text percent-encoded for a URL query (everything but letters, digits and "-._~").
[[nodiscard]] std::string url_encode(std::string_view text);

} // namespace suite
