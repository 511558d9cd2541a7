#pragma once

#include <string>
#include <string_view>

namespace suite {

// Returns whether a URL host names this computer: "localhost" (any letter case), an IPv4
// address in 127.0.0.0/8, or "::1" (with or without brackets).
[[nodiscard]] bool is_loopback_host(std::string_view host) noexcept;

// Returns the host of an absolute URL as written in it (brackets kept for IPv6), or "" when
// the URL cannot be parsed.
[[nodiscard]] std::string url_host(std::string_view url);

// Returns "scheme://host:port" of an absolute URL (lower-case scheme and host, the default port
// filled in), or "" when it cannot be parsed; two URLs with the same origin reach the same server.
[[nodiscard]] std::string url_origin(std::string_view url);

// Checks that the suite may send a request to `url`: an absolute https address, or plain http
// to a loopback host. Throws HttpError (InvalidUrl or InsecureUrl) otherwise; the message names
// the scheme and host only, never the path or query.
void require_allowed_url(std::string_view url);

} // namespace suite
