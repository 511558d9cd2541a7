#include "suite/http/http_error.hpp"

namespace suite {

HttpError::HttpError(HttpErrorKind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}

std::string_view HttpError::short_name() const noexcept
{
    return http_error_kind_name(kind_);
}

std::string_view http_error_kind_name(HttpErrorKind kind) noexcept
{
    switch (kind) {
    case HttpErrorKind::InvalidUrl:
        return "InvalidURL";
    case HttpErrorKind::InsecureUrl:
        return "InsecureURL";
    case HttpErrorKind::Timeout:
        return "Timeout";
    case HttpErrorKind::Connection:
        return "ConnectionError";
    case HttpErrorKind::Tls:
        return "SSLError";
    case HttpErrorKind::TooManyRedirects:
        return "TooManyRedirects";
    case HttpErrorKind::Cancelled:
        return "Cancelled";
    case HttpErrorKind::TooLarge:
        return "TooLarge";
    case HttpErrorKind::Other:
        break;
    }
    return "RequestException";
}

} // namespace suite
