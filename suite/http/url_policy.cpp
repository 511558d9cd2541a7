#include "suite/http/url_policy.hpp"

#include "suite/http/http_error.hpp"
#include "platform/text.hpp"

#include <curl/curl.h>

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>

namespace suite {

namespace {

// Owns a CURLU handle.
struct UrlDeleter {
    void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// Owns a text libcurl allocated.
struct CurlTextDeleter {
    void operator()(char* text) const noexcept { curl_free(text); }
};

// Returns one part of a parsed URL, or "" when it has none.
std::string url_part(CURLU* url, CURLUPart part)
{
    char* raw = nullptr;
    if (curl_url_get(url, part, &raw, 0) != CURLUE_OK || raw == nullptr) {
        return {};
    }
    const std::unique_ptr<char, CurlTextDeleter> owned{raw};
    return std::string{raw};
}

// Parses an absolute URL; returns nothing when it is not one.
UrlHandle parse_url(std::string_view text)
{
    UrlHandle url{curl_url()};
    if (!url) {
        return {};
    }
    const std::string copy{text};
    if (copy.find_first_of(std::string_view{"\r\n\0", 3}) != std::string::npos ||
        curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), 0) != CURLUE_OK) {
        return {};
    }
    return url;
}

} // namespace

bool is_loopback_host(std::string_view host) noexcept
{
    try {
        const std::string name = platform::ascii_lower(host);
        if (name == "localhost" || name == "::1" || name == "[::1]") {
            return true;
        }
        std::array<unsigned char, 4> address{};
        if (inet_pton(AF_INET, name.c_str(), address.data()) == 1) {
            return address[0] == 127;
        }
        return false;
    } catch (...) {
        return false;
    }
}

std::string url_host(std::string_view url)
{
    const auto parsed = parse_url(url);
    return parsed ? url_part(parsed.get(), CURLUPART_HOST) : std::string{};
}

std::string url_origin(std::string_view url)
{
    const auto parsed = parse_url(url);
    if (!parsed) {
        return {};
    }
    char* raw_port = nullptr;
    std::string port;
    if (curl_url_get(parsed.get(), CURLUPART_PORT, &raw_port, CURLU_DEFAULT_PORT) == CURLUE_OK && raw_port) {
        const std::unique_ptr<char, CurlTextDeleter> owned{raw_port};
        port = raw_port;
    }
    return platform::ascii_lower(url_part(parsed.get(), CURLUPART_SCHEME)) + "://" +
           platform::ascii_lower(url_part(parsed.get(), CURLUPART_HOST)) + ":" + port;
}

void require_allowed_url(std::string_view url)
{
    const auto parsed = parse_url(url);
    if (!parsed) {
        throw HttpError{HttpErrorKind::InvalidUrl, "Invalid URL: not an absolute http or https address"};
    }
    const std::string scheme = platform::ascii_lower(url_part(parsed.get(), CURLUPART_SCHEME));
    const std::string host = url_part(parsed.get(), CURLUPART_HOST);
    if (host.empty()) {
        throw HttpError{HttpErrorKind::InvalidUrl, "Invalid URL: no host"};
    }
    if (scheme == "https") {
        return;
    }
    if (scheme == "http") {
        if (is_loopback_host(host)) {
            return;
        }
        throw HttpError{HttpErrorKind::InsecureUrl,
                        "Refused plain HTTP to " + host + ": HTTPS is required except on this computer"};
    }
    throw HttpError{HttpErrorKind::InvalidUrl, "Invalid URL: unsupported scheme \"" + scheme + "\""};
}

} // namespace suite
