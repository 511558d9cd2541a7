#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace suite {

// What made an HTTP request fail before a complete answer arrived.
enum class HttpErrorKind {
    InvalidUrl,        // not an absolute http(s) address
    InsecureUrl,       // plain HTTP to an address other than this computer
    Timeout,           // the connect or the whole-request time-out ran out
    Connection,        // no connection, refused, reset, or the answer was cut off
    Tls,               // TLS handshake or certificate verification failed
    TooManyRedirects,  // more redirects than the caller allowed
    Cancelled,         // the caller's cancel check or data sink asked to stop
    TooLarge,          // the answer's body passed the request's size limit
    Other,             // any other transfer failure
};

// A failed HTTP request; the message never holds the request's headers or body.
class HttpError : public std::runtime_error {
public:
    // Makes an error of `kind` with the message `what`.
    HttpError(HttpErrorKind kind, const std::string& what);

    // Returns what kind of failure this is.
    [[nodiscard]] HttpErrorKind kind() const noexcept { return kind_; }

    // Returns the short name of the kind ("Timeout", "ConnectionError", "SSLError", ...).
    [[nodiscard]] std::string_view short_name() const noexcept;

private:
    HttpErrorKind kind_;
};

// Returns the short name of an error kind, as HttpError::short_name does.
[[nodiscard]] std::string_view http_error_kind_name(HttpErrorKind kind) noexcept;

} // namespace suite
