#include "suite/http/http_client.hpp"

#include "testing/fake_http_service.hpp"
#include "testing/temp_folder.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <memory>
#include <thread>

namespace suite {
namespace {

using testing_kit::FakeHttpService;
using testing_kit::FakeRequest;
using testing_kit::FakeResponse;

// Closes this thread's kept connections when it goes, so a fake service declared before it
// stops at once instead of waiting for the idle connection.
struct ClosesConnections {
    ClosesConnections() = default;
    ClosesConnections(const ClosesConnections&) = delete;
    ClosesConnections& operator=(const ClosesConnections&) = delete;
    ~ClosesConnections() { http_close_connections(); }
};

// Returns the kind of HttpError the call throws, failing the test when it throws none.
template <typename Call>
std::optional<HttpErrorKind> error_kind_of(Call&& call)
{
    try {
        call();
    } catch (const HttpError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no HttpError";
    return std::nullopt;
}

TEST(HttpClient, GetEncodesTheQuerySendsHeadersAndReturnsTheAnswer)
{
    FakeHttpService service;
    const ClosesConnections closer;
    FakeResponse answer = FakeResponse::text(R"({"ok":true})");
    answer.headers = {{"X-Answer", "yes"}};
    service.on("GET", "/api/interpreter", answer);

    HttpRequest request;
    request.url = service.base_url() + "/api/interpreter";
    request.query = {{"data", "[out:json];node[\"name\"](around:25,1.5,2);out;"}, {"q", "Zürich & Genève"}};
    request.headers = {{"User-Agent", "Ortelo/1.0"}};
    const HttpResponse response = http_fetch(request);

    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, R"({"ok":true})");
    EXPECT_EQ(response.header("x-answer"), "yes");
    EXPECT_EQ(response.header("content-type"), "application/json");
    EXPECT_FALSE(response.header("X-Missing"));
    const auto received = service.requests();
    ASSERT_EQ(received.size(), 1U);
    EXPECT_EQ(received[0].param("data"), "[out:json];node[\"name\"](around:25,1.5,2);out;");
    EXPECT_EQ(received[0].param("q"), "Zürich & Genève");
    EXPECT_EQ(received[0].header("User-Agent"), "Ortelo/1.0");
}

TEST(HttpClient, ErrorStatusesAreAnswersNotFailures)
{
    FakeHttpService service;
    const ClosesConnections closer;
    for (const int status : {400, 404, 429, 500, 504}) {
        service.on("GET", "/s", FakeResponse::status_only(status, "body " + std::to_string(status)));
        HttpRequest request;
        request.url = service.base_url() + "/s";
        const auto response = http_fetch(request);
        EXPECT_EQ(response.status, status);
        EXPECT_EQ(response.body, "body " + std::to_string(status));
    }
}

TEST(HttpClient, PostSendsTheBodyAndHeadSendsNone)
{
    FakeHttpService service;
    const ClosesConnections closer;
    service.on("POST", "/v1/chat/completions", [](const FakeRequest& request) {
        return FakeResponse::text("echo:" + request.body);
    });
    service.on("GET", "/file", FakeResponse::text("0123456789", "application/octet-stream"));

    HttpRequest post;
    post.method = HttpMethod::Post;
    post.url = service.base_url() + "/v1/chat/completions";
    post.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer k"}};
    post.body = std::string(5000, 'x') + "é";
    const auto answer = http_fetch(post);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "echo:" + post.body);
    EXPECT_EQ(service.requests().back().header("Authorization"), "Bearer k");

    HttpRequest head;
    head.method = HttpMethod::Head;
    head.url = service.base_url() + "/file";
    const auto headed = http_fetch(head);
    EXPECT_EQ(headed.status, 200);
    EXPECT_EQ(headed.body, "");
    EXPECT_EQ(headed.header("Content-Length"), "10");
    EXPECT_EQ(service.requests().back().method, "HEAD");
}

TEST(HttpClient, SlowAnswerTimesOut)
{
    FakeHttpService service;
    const ClosesConnections closer;
    FakeResponse slow = FakeResponse::text("late");
    slow.delay = std::chrono::seconds(5);
    service.on("GET", "/slow", slow);
    HttpRequest request;
    request.url = service.base_url() + "/slow";
    request.timeout = std::chrono::milliseconds(200);
    EXPECT_EQ(error_kind_of([&] { (void)http_fetch(request); }), HttpErrorKind::Timeout);
}

TEST(HttpClient, ClosedPortIsAConnectionError)
{
    std::string url;
    {
        FakeHttpService gone;
        const ClosesConnections closer;
        url = gone.base_url() + "/x";
    }
    HttpRequest request;
    request.url = url;
    EXPECT_EQ(error_kind_of([&] { (void)http_fetch(request); }), HttpErrorKind::Connection);
}

TEST(HttpClient, PlainHttpToAnotherComputerIsRefusedBeforeSending)
{
    HttpRequest request;
    request.url = "http://192.0.2.1/never";
    request.timeout = std::chrono::milliseconds(100);
    EXPECT_EQ(error_kind_of([&] { (void)http_fetch(request); }), HttpErrorKind::InsecureUrl);
}

TEST(HttpClient, RedirectsAreReturnedUnlessTheCallerAsksToFollowThem)
{
    FakeHttpService service;
    const ClosesConnections closer;
    FakeResponse moved = FakeResponse::status_only(302, "moved");
    moved.headers = {{"Location", "/target"}};
    service.on("GET", "/start", moved);
    service.on("GET", "/target", FakeResponse::text("arrived"));

    HttpRequest request;
    request.url = service.base_url() + "/start";
    const auto unfollowed = http_fetch(request);
    EXPECT_EQ(unfollowed.status, 302);
    EXPECT_EQ(unfollowed.header("Location"), "/target");

    request.max_redirects = 3;
    const auto followed = http_fetch(request);
    EXPECT_EQ(followed.status, 200);
    EXPECT_EQ(followed.body, "arrived");
    EXPECT_EQ(followed.url, service.base_url() + "/target");
}

TEST(HttpClient, RedirectsThatMustNotBeFollowedEndInAnError)
{
    struct Case {
        const char* what;
        int status;
        const char* path;
        const char* location;
        int max_redirects;
        HttpErrorKind expected;
        std::size_t requests;  // what the service received before the client stopped
    };
    const Case cases[] = {
        {"to plain HTTP elsewhere", 301, "/start", "http://192.0.2.1/file.pbf", 5, HttpErrorKind::InsecureUrl, 1},
        {"a loop stops at the limit", 307, "/loop", "/loop", 3, HttpErrorKind::TooManyRedirects, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeHttpService service;
        const ClosesConnections closer;
        FakeResponse moved = FakeResponse::status_only(c.status);
        moved.headers = {{"Location", c.location}};
        service.on("GET", c.path, moved);
        HttpRequest request;
        request.url = service.base_url() + c.path;
        request.max_redirects = c.max_redirects;
        EXPECT_EQ(error_kind_of([&] { (void)http_fetch(request); }), c.expected);
        EXPECT_EQ(service.requests().size(), c.requests);
    }
}

TEST(HttpClient, RedirectToAnotherOriginDropsTheAuthorization)
{
    FakeHttpService first;
    FakeHttpService second;
    const ClosesConnections closer;
    FakeResponse moved = FakeResponse::status_only(303);
    moved.headers = {{"Location", second.base_url() + "/there"}};
    first.on("POST", "/here", moved);
    second.on("GET", "/there", FakeResponse::text("ok"));

    HttpRequest request;
    request.method = HttpMethod::Post;
    request.url = first.base_url() + "/here";
    request.body = "{}";
    request.headers = {{"Authorization", "Bearer secret"}, {"X-Keep", "1"}};
    request.max_redirects = 2;
    const auto response = http_fetch(request);
    EXPECT_EQ(response.body, "ok");
    const auto there = second.requests();
    ASSERT_EQ(there.size(), 1U);
    EXPECT_EQ(there[0].method, "GET");
    EXPECT_EQ(there[0].header("Authorization"), "");
    EXPECT_EQ(there[0].header("X-Keep"), "1");
}

TEST(HttpClient, StreamDeliversTheBodyInPiecesWithProgress)
{
    FakeHttpService service;
    const ClosesConnections closer;
    FakeResponse pieces;
    pieces.content_type = "application/octet-stream";
    pieces.chunks = {std::string(40000, 'a'), std::string(30000, 'b'), std::string(10, 'c')};
    service.on("GET", "/extract.osm.pbf", pieces);

    HttpRequest request;
    request.url = service.base_url() + "/extract.osm.pbf";
    std::string received;
    std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> reports;
    const auto response = http_stream(
        request,
        [&](std::string_view chunk) {
            received.append(chunk);
            return true;
        },
        [&](std::uint64_t done, std::optional<std::uint64_t> total) { reports.emplace_back(done, total); });
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "");
    EXPECT_EQ(received, pieces.chunks[0] + pieces.chunks[1] + pieces.chunks[2]);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().first, 70010U);
    EXPECT_EQ(reports.back().second, 70010U);
}

TEST(HttpClient, StreamWithoutAnnouncedLengthReportsNoTotal)
{
    FakeHttpService service;
    const ClosesConnections closer;
    FakeResponse pieces;
    pieces.chunked = true;
    pieces.chunks = {"abc", "defg"};
    service.on("GET", "/chunked", pieces);
    HttpRequest request;
    request.url = service.base_url() + "/chunked";
    std::string received;
    std::optional<std::uint64_t> last_total = 1;
    std::uint64_t last_received = 0;
    (void)http_stream(
        request,
        [&](std::string_view chunk) {
            received.append(chunk);
            return true;
        },
        [&](std::uint64_t done, std::optional<std::uint64_t> total) {
            last_received = done;
            last_total = total;
        });
    EXPECT_EQ(received, "abcdefg");
    EXPECT_EQ(last_received, 7U);
    EXPECT_EQ(last_total, std::nullopt);
}

TEST(HttpClient, StreamKeepsAnErrorBodyOutOfTheSink)
{
    FakeHttpService service;
    const ClosesConnections closer;
    service.on("GET", "/missing.pbf", FakeResponse::status_only(404, "not here"));
    HttpRequest request;
    request.url = service.base_url() + "/missing.pbf";
    std::string received;
    const auto response = http_stream(request, [&](std::string_view chunk) {
        received.append(chunk);
        return true;
    });
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(response.body, "not here");
    EXPECT_EQ(received, "");
}

TEST(HttpClient, AnAnswerPastItsSizeLimitFailsWithAClearError)
{
    FakeHttpService service;
    const ClosesConnections closer;
    struct Case {
        const char* what;
        FakeResponse answer;
        std::size_t limit;
        bool streamed;
        bool fails;
    };
    FakeResponse chunked_big;
    chunked_big.chunked = true;
    chunked_big.chunks = {std::string(600, 'a'), std::string(600, 'b')};
    const std::string big_error(MAX_ERROR_BODY_BYTES + 1, 'e');
    const Case cases[] = {
        {"a body of exactly the limit", FakeResponse::text(std::string(1000, 'x')), 1000, false, false},
        {"one byte more", FakeResponse::text(std::string(1001, 'x')), 1000, false, true},
        {"a chunked body without a length", chunked_big, 1000, false, true},
        {"an error body within the request's limit", FakeResponse::status_only(500, std::string(900, 'e')), 1000,
         false, false},
        {"an error body past the request's limit", FakeResponse::status_only(500, std::string(1001, 'e')), 1000,
         false, true},
        {"an error body past the error limit", FakeResponse::status_only(404, big_error), 1U << 30, false, true},
        {"a streamed error body past the error limit", FakeResponse::status_only(404, big_error), 1U << 30, true,
         true},
        {"a streamed 2xx body goes to the sink whatever its size", FakeResponse::text(std::string(5000, 's')), 1000,
         true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        service.on("GET", "/answer", c.answer);
        HttpRequest request;
        request.url = service.base_url() + "/answer";
        request.max_body_bytes = c.limit;
        std::string sunk;
        const auto send = [&] {
            if (c.streamed) {
                return http_stream(request, [&](std::string_view chunk) {
                    sunk.append(chunk);
                    return true;
                });
            }
            return http_fetch(request);
        };
        if (!c.fails) {
            const auto response = send();
            EXPECT_EQ(response.body.size() + sunk.size(), c.answer.body.size());
            continue;
        }
        try {
            (void)send();
            ADD_FAILURE() << "no HttpError";
        } catch (const HttpError& error) {
            EXPECT_EQ(error.kind(), HttpErrorKind::TooLarge);
            EXPECT_EQ(error.short_name(), "TooLarge");
            const auto limit = std::min(c.limit, c.answer.status == 200 ? c.limit : MAX_ERROR_BODY_BYTES);
            EXPECT_EQ(std::string{error.what()}, "The answer from " + service.base_url() + " (HTTP " +
                                                     std::to_string(c.answer.status) + ") is larger than " +
                                                     std::to_string(limit) + " bytes");
        }
    }
    // The connection is still good for the next request.
    service.on("GET", "/answer", FakeResponse::text("small"));
    HttpRequest request;
    request.url = service.base_url() + "/answer";
    EXPECT_EQ(http_fetch(request).body, "small");
}

TEST(HttpClient, StreamCanBeCancelledBySinkOrCancelCheck)
{
    FakeHttpService service;
    const ClosesConnections closer;
    FakeResponse slow;
    slow.chunks = {"first", "second", "third"};
    slow.chunk_delay = std::chrono::milliseconds(300);
    service.on("GET", "/slow.pbf", slow);
    HttpRequest request;
    request.url = service.base_url() + "/slow.pbf";

    EXPECT_EQ(error_kind_of([&] { (void)http_stream(request, [](std::string_view) { return false; }); }),
              HttpErrorKind::Cancelled);

    std::atomic<bool> stop{false};
    request.cancelled = [&stop] { return stop.load(); };
    std::string received;
    EXPECT_EQ(error_kind_of([&] {
                  (void)http_stream(request, [&](std::string_view chunk) {
                      received.append(chunk);
                      stop = true;
                      return true;
                  });
              }),
              HttpErrorKind::Cancelled);
    EXPECT_EQ(received.rfind("first", 0), 0U);
    EXPECT_EQ(received.find("third"), std::string::npos);
}

TEST(HttpClient, ReusesTheConnectionOfTheThread)
{
    FakeHttpService service;
    const ClosesConnections closer;
    service.on("GET", "/a", FakeResponse::text("a"));
    HttpRequest request;
    request.url = service.base_url() + "/a";
    (void)http_fetch(request);
    EXPECT_TRUE(http_fetch(request).reused_connection);
    bool other_thread_reused = true;
    std::thread([&] {
        other_thread_reused = http_fetch(request).reused_connection;
        http_close_connections();
    }).join();
    EXPECT_FALSE(other_thread_reused);
    http_close_connections();
    EXPECT_FALSE(http_fetch(request).reused_connection);
}

// Writes a self-signed certificate for 127.0.0.1 and its key into `folder`.
void write_self_signed(const std::filesystem::path& cert, const std::filesystem::path& key)
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey{EVP_RSA_gen(2048), &EVP_PKEY_free};
    ASSERT_TRUE(pkey);
    std::unique_ptr<X509, decltype(&X509_free)> x509{X509_new(), &X509_free};
    ASSERT_TRUE(x509);
    ASN1_INTEGER_set(X509_get_serialNumber(x509.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(x509.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(x509.get()), 3600);
    X509_set_pubkey(x509.get(), pkey.get());
    X509_NAME* name = X509_get_subject_name(x509.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(x509.get(), name);
    ASSERT_GT(X509_sign(x509.get(), pkey.get(), EVP_sha256()), 0);
    std::unique_ptr<FILE, decltype(&std::fclose)> cert_file{std::fopen(cert.c_str(), "w"), &std::fclose};
    std::unique_ptr<FILE, decltype(&std::fclose)> key_file{std::fopen(key.c_str(), "w"), &std::fclose};
    ASSERT_TRUE(cert_file && key_file);
    ASSERT_EQ(PEM_write_X509(cert_file.get(), x509.get()), 1);
    ASSERT_EQ(PEM_write_PrivateKey(key_file.get(), pkey.get(), nullptr, nullptr, 0, nullptr, nullptr), 1);
}

TEST(HttpClient, UntrustedCertificateIsRefused)
{
    testing_kit::TempFolder folder;
    const auto cert = folder.path() / "cert.pem";
    const auto key = folder.path() / "key.pem";
    write_self_signed(cert, key);
    httplib::SSLServer server(cert.c_str(), key.c_str());
    ASSERT_TRUE(server.is_valid());
    server.Get("/x", [](const httplib::Request&, httplib::Response& response) { response.set_content("tls", "text/plain"); });
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&] { server.listen_after_bind(); });
    while (!server.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    HttpRequest request;
    request.url = "https://127.0.0.1:" + std::to_string(port) + "/x";
    request.timeout = std::chrono::seconds(10);
    const auto kind = error_kind_of([&] { (void)http_fetch(request); });
    server.stop();
    serving.join();
    EXPECT_EQ(kind, HttpErrorKind::Tls);
}

TEST(HttpClient, UrlWithQueryAppendsWithTheRightSeparator)
{
    EXPECT_EQ(url_with_query("https://h/p", {}), "https://h/p");
    EXPECT_EQ(url_with_query("https://h/p", {{"a", "1 2"}, {"b", "x/y"}}), "https://h/p?a=1%202&b=x%2Fy");
    EXPECT_EQ(url_with_query("https://h/p?z=0", {{"a", "é"}}), "https://h/p?z=0&a=%C3%A9");
    EXPECT_EQ(url_with_query("https://h/p?", {{"a", "b"}}), "https://h/p?a=b");
}

} // namespace
} // namespace suite
