#include "suite/http/http_client.hpp"

#include "suite/http/url_policy.hpp"
#include "platform/text.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <exception>
#include <memory>

namespace suite {

namespace {

// Initialises libcurl once for the process; throws HttpError when it cannot.
void init_curl_once()
{
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (result != CURLE_OK) {
        throw HttpError{HttpErrorKind::Other, std::string{"libcurl failed to start: "} + curl_easy_strerror(result)};
    }
}

// One easy handle per thread: its connection cache lets later requests of the thread reuse
// open connections.
class ThreadHandle {
public:
    ThreadHandle() : handle_(curl_easy_init()) {}
    ThreadHandle(const ThreadHandle&) = delete;
    ThreadHandle& operator=(const ThreadHandle&) = delete;
    ~ThreadHandle()
    {
        if (handle_ != nullptr) {
            curl_easy_cleanup(handle_);
        }
    }
    // Returns the handle, or null when libcurl could not make one.
    [[nodiscard]] CURL* get() const noexcept { return handle_; }
    // Closes the handle's connections by replacing it with a fresh one.
    void renew() noexcept
    {
        if (handle_ != nullptr) {
            curl_easy_cleanup(handle_);
        }
        handle_ = curl_easy_init();
    }

private:
    CURL* handle_;
};

// Returns this thread's handle holder.
ThreadHandle& thread_holder()
{
    init_curl_once();
    thread_local ThreadHandle handle;
    return handle;
}

// Returns this thread's easy handle; throws HttpError when none can be made.
CURL* thread_handle()
{
    ThreadHandle& handle = thread_holder();
    if (handle.get() == nullptr) {
        handle.renew();
    }
    if (handle.get() == nullptr) {
        throw HttpError{HttpErrorKind::Other, "libcurl could not create a transfer handle"};
    }
    return handle.get();
}

// Owns a curl_slist.
struct SlistDeleter {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// Returns whether two header names are the same, ignoring case.
bool same_name(std::string_view a, std::string_view b) noexcept
{
    return platform::ascii_equal_ignoring_case(a, b);
}

// Returns whether a status is a redirect that carries a new address.
bool is_redirect(long status) noexcept
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// State of one transfer, shared with the libcurl callbacks.
struct Transfer {
    CURL* curl = nullptr;
    HttpResponse* response = nullptr;
    const HttpChunkSink* sink = nullptr;        // streamed requests only
    const HttpProgress* progress = nullptr;     // streamed requests only
    const std::function<bool()>* cancelled = nullptr;
    bool following_redirects = false;
    bool stopped_by_caller = false;
    std::size_t max_body_bytes = 0;             // limit of a body kept in memory
    std::optional<std::size_t> too_large{};     // the limit a kept body passed
    std::uint64_t received = 0;
    std::exception_ptr failure{};               // an exception thrown inside a callback
};

// Returns the status of the answer being received (0 before its status line).
long current_status(CURL* curl) noexcept
{
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

// libcurl header callback: collects the header lines of the latest answer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) noexcept
{
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    try {
        const std::string_view line{data, length};
        if (line.rfind("HTTP/", 0) == 0) {
            transfer.response->headers.clear();  // a new answer (after 1xx or a redirect) starts
            return length;
        }
        const auto colon = line.find(':');
        if (colon != std::string_view::npos && colon > 0) {
            transfer.response->headers.emplace_back(std::string{platform::trim(line.substr(0, colon))},
                                                    std::string{platform::trim(line.substr(colon + 1))});
        }
        return length;
    } catch (...) {
        transfer.failure = std::current_exception();
        return 0;
    }
}

// libcurl body callback: stores, streams or drops one piece of the body.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) noexcept
{
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    try {
        const long status = current_status(transfer.curl);
        if (transfer.following_redirects && is_redirect(status)) {
            return length;  // the body of a redirect that is followed is not wanted
        }
        const std::string_view chunk{data, length};
        const bool success = status >= 200 && status <= 299;
        if (transfer.sink == nullptr || !success) {
            const std::size_t limit =
                success ? transfer.max_body_bytes : std::min(transfer.max_body_bytes, MAX_ERROR_BODY_BYTES);
            auto& body = transfer.response->body;
            if (chunk.size() > limit - std::min(limit, body.size())) {
                transfer.too_large = limit;
                return 0;
            }
            body.append(chunk);
            return length;
        }
        if (!(*transfer.sink)(chunk)) {
            transfer.stopped_by_caller = true;
            return 0;
        }
        transfer.received += length;
        if (transfer.progress != nullptr && *transfer.progress) {
            curl_off_t announced = -1;
            curl_easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
            std::optional<std::uint64_t> total;
            if (announced >= 0) {
                total = static_cast<std::uint64_t>(announced);
            }
            (*transfer.progress)(transfer.received, total);
        }
        return length;
    } catch (...) {
        transfer.failure = std::current_exception();
        return 0;
    }
}

// libcurl progress callback: stops the transfer when the caller's cancel check says so.
int on_tick(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept
{
    auto& transfer = *static_cast<Transfer*>(user);
    try {
        if (transfer.cancelled != nullptr && *transfer.cancelled && (*transfer.cancelled)()) {
            transfer.stopped_by_caller = true;
            return 1;
        }
        return 0;
    } catch (...) {
        transfer.failure = std::current_exception();
        return 1;
    }
}

// Returns the error kind of a libcurl failure.
HttpErrorKind kind_of(CURLcode code) noexcept
{
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return HttpErrorKind::Timeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_WEIRD_SERVER_REPLY:
        return HttpErrorKind::Connection;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
        return HttpErrorKind::Tls;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return HttpErrorKind::InvalidUrl;
    default:
        return HttpErrorKind::Other;
    }
}

// Sets one libcurl option; throws HttpError when libcurl refuses it.
template <typename Value>
void set_option(CURL* curl, CURLoption option, Value value)
{
    const CURLcode result = curl_easy_setopt(curl, option, value);
    if (result != CURLE_OK) {
        throw HttpError{HttpErrorKind::Other, std::string{"libcurl refused an option: "} + curl_easy_strerror(result)};
    }
}

// Returns the header list for libcurl: the caller's headers, and an empty "Expect:" so a POST
// body is sent at once.
HeaderList header_list(const HttpFields& headers)
{
    HeaderList list;
    auto append = [&list](const std::string& line) {
        curl_slist* grown = curl_slist_append(list.get(), line.c_str());
        if (grown == nullptr) {
            throw HttpError{HttpErrorKind::Other, "out of memory for request headers"};
        }
        static_cast<void>(list.release());
        list.reset(grown);
    };
    for (const auto& [name, value] : headers) {
        if (name.find_first_of(":\r\n") != std::string::npos || value.find_first_of("\r\n") != std::string::npos) {
            throw HttpError{HttpErrorKind::Other, "a request header holds a line break or a colon in its name"};
        }
        append(value.empty() ? name + ";" : name + ": " + value);
    }
    append("Expect:");
    return list;
}

// Sends one request (one hop) and returns its answer, storing in `redirect_to` the address a
// redirect answer names ("" when none); throws HttpError.
HttpResponse perform_once(CURL* curl, const std::string& url, HttpMethod method, const std::string& body,
                          const HttpFields& headers, const HttpRequest& request, const HttpChunkSink* sink,
                          const HttpProgress* progress, std::string* redirect_to)
{
    redirect_to->clear();
    require_allowed_url(url);
    HttpResponse response;
    response.url = url;
    Transfer transfer;
    transfer.curl = curl;
    transfer.response = &response;
    transfer.sink = sink;
    transfer.progress = progress;
    transfer.cancelled = &request.cancelled;
    transfer.following_redirects = request.max_redirects > 0;
    transfer.max_body_bytes = request.max_body_bytes;

    std::array<char, CURL_ERROR_SIZE> error_text{};
    const HeaderList header_lines = header_list(headers);

    curl_easy_reset(curl);  // keeps the thread's open connections
    set_option(curl, CURLOPT_ERRORBUFFER, error_text.data());
    set_option(curl, CURLOPT_URL, url.c_str());
    set_option(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    set_option(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set_option(curl, CURLOPT_FOLLOWLOCATION, 0L);  // redirects are followed here, hop by hop
    set_option(curl, CURLOPT_NOSIGNAL, 1L);
    set_option(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    set_option(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    set_option(curl, CURLOPT_NOPROXY, "localhost,127.0.0.0/8,::1");
    set_option(curl, CURLOPT_ACCEPT_ENCODING, "");
    set_option(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
    set_option(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(0, request.timeout.count())));
    set_option(curl, CURLOPT_HTTPHEADER, header_lines.get());
    set_option(curl, CURLOPT_HEADERFUNCTION, &on_header);
    set_option(curl, CURLOPT_HEADERDATA, &transfer);
    set_option(curl, CURLOPT_WRITEFUNCTION, &on_body);
    set_option(curl, CURLOPT_WRITEDATA, &transfer);
    set_option(curl, CURLOPT_NOPROGRESS, 0L);
    set_option(curl, CURLOPT_XFERINFOFUNCTION, &on_tick);
    set_option(curl, CURLOPT_XFERINFODATA, &transfer);
    switch (method) {
    case HttpMethod::Get:
        set_option(curl, CURLOPT_HTTPGET, 1L);
        break;
    case HttpMethod::Head:
        set_option(curl, CURLOPT_NOBODY, 1L);
        break;
    case HttpMethod::Post:
        set_option(curl, CURLOPT_POST, 1L);
        set_option(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        set_option(curl, CURLOPT_POSTFIELDS, body.data());
        break;
    }

    const CURLcode result = curl_easy_perform(curl);
    response.status = static_cast<int>(current_status(curl));
    long connects = 0;
    curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &connects);
    response.reused_connection = connects == 0;
    if (result == CURLE_OK && is_redirect(response.status)) {
        char* location = nullptr;
        if (curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location != nullptr) {
            *redirect_to = location;
        }
    }
    // Nothing may point into this frame once the transfer is over; the connections stay open.
    curl_easy_reset(curl);
    if (transfer.failure) {
        std::rethrow_exception(transfer.failure);
    }
    if (transfer.stopped_by_caller) {
        throw HttpError{HttpErrorKind::Cancelled, "Request cancelled"};
    }
    if (transfer.too_large) {
        throw HttpError{HttpErrorKind::TooLarge, "The answer from " + url_origin(url) + " (HTTP " +
                                                     std::to_string(response.status) + ") is larger than " +
                                                     std::to_string(*transfer.too_large) + " bytes"};
    }
    if (result != CURLE_OK) {
        const std::string text = error_text[0] != '\0' ? std::string{error_text.data()} : curl_easy_strerror(result);
        throw HttpError{kind_of(result), text};
    }
    return response;
}

// Removes every header whose name is one of `names`.
void drop_headers(HttpFields& headers, std::initializer_list<std::string_view> names)
{
    std::erase_if(headers, [names](const auto& field) {
        return std::any_of(names.begin(), names.end(), [&field](std::string_view name) { return same_name(field.first, name); });
    });
}

// Sends the request, following redirects when the caller allows them; throws HttpError.
HttpResponse run(const HttpRequest& request, const HttpChunkSink* sink, const HttpProgress* progress)
{
    CURL* curl = thread_handle();
    std::string url = url_with_query(request.url, request.query);
    HttpMethod method = request.method;
    std::string body = request.method == HttpMethod::Post ? request.body : std::string{};
    HttpFields headers = request.headers;
    for (int hops = 0;; ++hops) {
        std::string next;
        HttpResponse response = perform_once(curl, url, method, body, headers, request, sink, progress, &next);
        if (request.max_redirects <= 0 || !is_redirect(response.status) || next.empty()) {
            return response;
        }
        if (hops >= request.max_redirects) {
            throw HttpError{HttpErrorKind::TooManyRedirects,
                            "Exceeded " + std::to_string(request.max_redirects) + " redirects."};
        }
        require_allowed_url(next);
        if (response.status == 303 || ((response.status == 301 || response.status == 302) && method == HttpMethod::Post)) {
            method = HttpMethod::Get;
            body.clear();
            drop_headers(headers, {"Content-Type", "Content-Length"});
        }
        if (url_origin(next) != url_origin(url)) {
            drop_headers(headers, {"Authorization", "Proxy-Authorization", "Cookie"});
        }
        url = next;
    }
}

} // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const
{
    for (const auto& [key, value] : headers) {
        if (same_name(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

HttpResponse http_fetch(const HttpRequest& request)
{
    return run(request, nullptr, nullptr);
}

HttpResponse http_stream(const HttpRequest& request, const HttpChunkSink& sink, const HttpProgress& progress)
{
    return run(request, &sink, &progress);
}

void http_close_connections() noexcept
{
    try {
        thread_holder().renew();
    } catch (...) {
        // libcurl never started, so nothing is open
    }
}

std::string url_encode(std::string_view text)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size() * 3);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            encoded.push_back(c);
        } else {
            encoded.push_back('%');
            encoded.push_back(digits[byte >> 4]);
            encoded.push_back(digits[byte & 0x0F]);
        }
    }
    return encoded;
}

std::string url_with_query(std::string_view url, const HttpFields& query)
{
    std::string result{url};
    if (query.empty()) {
        return result;
    }
    char separator = '?';
    if (const auto mark = result.find('?'); mark != std::string::npos) {
        separator = (result.back() == '?' || result.back() == '&') ? '\0' : '&';
    }
    for (const auto& [name, value] : query) {
        if (separator != '\0') {
            result.push_back(separator);
        }
        result += url_encode(name);
        result.push_back('=');
        result += url_encode(value);
        separator = '&';
    }
    return result;
}

} // namespace suite
