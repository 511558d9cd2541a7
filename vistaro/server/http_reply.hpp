#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vistaro {

// The server-identification header of every reply.
inline constexpr std::string_view SERVER_NAME = "Vistaro";

// One reply of the loopback server, before the server's own "Server" and "Date" headers.
struct Reply {
    unsigned status = 200;                                     // the status code; its reason phrase is the standard one
    std::vector<std::pair<std::string, std::string>> headers;  // in the order they are written
    std::string body;
    std::shared_ptr<const std::string> shared_body;            // sent instead of `body` when set
    bool close = false;                                        // close the connection after this reply
    std::function<void()> after_sent;                          // run once the reply is written (may be empty)
};

// Returns a JSON reply: "Content-Type" application/json with UTF-8, "Content-Length", then the
// value as one line with ", " and ": ", non-ASCII characters as UTF-8, members in their order.
// Throws what suite::py_json_dumps throws.
[[nodiscard]] Reply json_reply(const nlohmann::ordered_json& value, unsigned status = 200);

// Returns the standard error reply: a short HTML page naming the status and, when given, the
// message (HTML-escaped; it never reaches the status line), with "Connection: close".
[[nodiscard]] Reply error_reply(unsigned status, std::string_view message = {});

// Returns a 200 JPEG reply with "Content-Type", "Content-Length" and `cache_control`.
[[nodiscard]] Reply jpeg_reply(std::string jpeg, std::string_view cache_control);

// As above, sending shared bytes (not null) without a copy.
[[nodiscard]] Reply jpeg_reply(std::shared_ptr<const std::string> jpeg, std::string_view cache_control);

// Returns a 200 reply of one of the page's own files: its content type, "Content-Length" and
// "Cache-Control" "no-store" and the page's "Content-Security-Policy".
[[nodiscard]] Reply file_reply(std::string_view content, std::string_view content_type);

// Returns the preflight reply: 204 with the allowed methods and headers, no body, no length.
[[nodiscard]] Reply preflight_reply();

// Returns the standard reason phrase of a status ("Not Found"), "Unknown" for another code.
[[nodiscard]] std::string_view reason_phrase(unsigned status) noexcept;

// Returns the text with "&", "<", ">", '"' and "'" written as HTML character references.
[[nodiscard]] std::string html_escape(std::string_view text);

// Returns the HTTP date of a moment ("Sun, 06 Nov 1994 08:49:37 GMT").
[[nodiscard]] std::string http_date(std::chrono::system_clock::time_point when);

} // namespace vistaro
