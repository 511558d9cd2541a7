#include "suite/http/url_policy.hpp"

#include "suite/http/http_error.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace suite {
namespace {

TEST(UrlPolicy, KnowsTheLoopbackHosts)
{
    struct Case {
        const char* host;
        bool loopback;
    };
    const Case cases[] = {
        {"localhost", true}, {"LocalHost", true},  {"127.0.0.1", true},   {"127.255.3.4", true},
        {"::1", true},       {"[::1]", true},      {"128.0.0.1", false},  {"10.0.0.1", false},
        {"example.com", false}, {"localhost.example.com", false}, {"127.0.0.1.nip.io", false}, {"", false},
        {"::2", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_loopback_host(c.host), c.loopback) << c.host;
    }
}

TEST(UrlPolicy, AllowsHttpsAnywhereAndPlainHttpOnlyToThisComputer)
{
    struct Case {
        const char* url;
        std::optional<HttpErrorKind> refused;
    };
    const Case cases[] = {
        {"https://example.com/api/interpreter", std::nullopt},
        {"https://10.1.2.3:8443/x", std::nullopt},
        {"http://127.0.0.1:8080/reverse", std::nullopt},
        {"http://localhost/v1", std::nullopt},
        {"http://[::1]:9000/", std::nullopt},
        {"http://example.com/v1", HttpErrorKind::InsecureUrl},
        {"http://192.168.1.10/v1", HttpErrorKind::InsecureUrl},
        {"HTTP://example.com/", HttpErrorKind::InsecureUrl},
        {"ftp://127.0.0.1/file", HttpErrorKind::InvalidUrl},
        {"file:///etc/passwd", HttpErrorKind::InvalidUrl},
        {"example.com/v1", HttpErrorKind::InvalidUrl},
        {"", HttpErrorKind::InvalidUrl},
        {"https://host/a\r\nInjected: 1", HttpErrorKind::InvalidUrl},
    };
    for (const auto& c : cases) {
        if (!c.refused) {
            EXPECT_NO_THROW(require_allowed_url(c.url)) << c.url;
            continue;
        }
        try {
            require_allowed_url(c.url);
            ADD_FAILURE() << "allowed " << c.url;
        } catch (const HttpError& error) {
            EXPECT_EQ(error.kind(), *c.refused) << c.url;
        }
    }
}

TEST(UrlPolicy, RefusalNamesTheHostButNotThePathOrQuery)
{
    try {
        require_allowed_url("http://example.com/v1?key=secret-value");
        FAIL() << "allowed";
    } catch (const HttpError& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find("example.com"), std::string::npos) << text;
        EXPECT_EQ(text.find("secret-value"), std::string::npos) << text;
    }
}

TEST(UrlPolicy, OriginAndHost)
{
    EXPECT_EQ(url_origin("https://Example.COM/a?b"), "https://example.com:443");
    EXPECT_EQ(url_origin("http://127.0.0.1:8080/x"), "http://127.0.0.1:8080");
    EXPECT_EQ(url_origin("not a url"), "");
    EXPECT_EQ(url_host("https://overpass.example.org/api/interpreter"), "overpass.example.org");
    EXPECT_EQ(url_host("http://[::1]:80/"), "[::1]");
}

} // namespace
} // namespace suite
