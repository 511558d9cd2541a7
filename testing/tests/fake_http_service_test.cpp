#include "testing/fake_http_service.hpp"

#include <stdexcept>

#include <gtest/gtest.h>
#include <httplib.h>

namespace testing_kit {
namespace {

// Returns a client for the service with a generous read time-out.
httplib::Client client_for(const FakeHttpService& service)
{
    httplib::Client client(service.base_url());
    client.set_read_timeout(std::chrono::seconds(10));
    return client;
}

TEST(FakeHttpService, AnswersAScriptedRouteAndRecordsTheRequest)
{
    FakeHttpService service;
    service.on("GET", "/reverse", [](const FakeRequest& request) {
        return FakeResponse::text(R"({"lat":")" + request.param("lat") + "\"}");
    });
    EXPECT_EQ(service.base_url(), "http://127.0.0.1:" + std::to_string(service.port()));

    auto client = client_for(service);
    const auto answer =
        client.Get("/reverse?lat=35.5&format=jsonv2&q=K%C3%B6ln%20Dom", {{"User-Agent", "kit-test/1.0"}});
    ASSERT_TRUE(answer) << httplib::to_string(answer.error());
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, R"({"lat":"35.5"})");
    EXPECT_EQ(answer->get_header_value("Content-Type"), "application/json");

    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/reverse");
    EXPECT_EQ(requests[0].target, "/reverse?lat=35.5&format=jsonv2&q=K%C3%B6ln%20Dom");
    EXPECT_EQ(requests[0].param("q"), "Köln Dom");
    EXPECT_EQ(requests[0].query.count("format"), 1U);
    EXPECT_EQ(requests[0].header("user-agent"), "kit-test/1.0");
    EXPECT_EQ(requests[0].header("REMOTE_ADDR"), "");
}

TEST(FakeHttpService, RecordsPostBodiesAndSetsStatusAndHeaders)
{
    FakeHttpService service;
    FakeResponse limited = FakeResponse::status_only(429, "slow down");
    limited.headers = {{"Retry-After", "3"}};
    service.on("POST", "/api/interpreter", limited);

    auto client = client_for(service);
    const auto answer = client.Post("/api/interpreter", "data=[out:json];node(1);out;", "text/plain");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 429);
    EXPECT_EQ(answer->body, "slow down");
    EXPECT_EQ(answer->get_header_value("Retry-After"), "3");

    const auto requests = service.requests("/api/interpreter");
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, "data=[out:json];node(1);out;");
    EXPECT_EQ(requests[0].header("Content-Type"), "text/plain");
}

TEST(FakeHttpService, UnknownRoutesAnswer404AndAreRecorded)
{
    FakeHttpService service;
    service.on("GET", "/known", FakeResponse::text("yes"));
    auto client = client_for(service);

    const auto wrong_path = client.Get("/unknown");
    ASSERT_TRUE(wrong_path);
    EXPECT_EQ(wrong_path->status, 404);
    const auto wrong_method = client.Post("/known", "", "text/plain");
    ASSERT_TRUE(wrong_method);
    EXPECT_EQ(wrong_method->status, 404);

    ASSERT_EQ(service.requests().size(), 2U);
    EXPECT_EQ(service.requests()[0].path, "/unknown");
    service.clear_requests();
    EXPECT_TRUE(service.requests().empty());
}

TEST(FakeHttpService, SequenceAnswersInTurnThenRepeatsTheLast)
{
    FakeHttpService service;
    service.on_sequence("GET", "/r", {FakeResponse::status_only(503), FakeResponse::text("one"),
                                      FakeResponse::text("last")});
    auto client = client_for(service);
    std::vector<std::string> seen;
    for (int i = 0; i < 4; ++i) {
        const auto answer = client.Get("/r");
        ASSERT_TRUE(answer);
        seen.push_back(std::to_string(answer->status) + ":" + answer->body);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"503:", "200:one", "200:last", "200:last"}));
    EXPECT_THROW(service.on_sequence("GET", "/e", {}), std::invalid_argument);
}

TEST(FakeHttpService, HandlerExceptionsAnswer500)
{
    FakeHttpService service;
    service.on("GET", "/boom", [](const FakeRequest&) -> FakeResponse { throw std::runtime_error("broken"); });
    auto client = client_for(service);
    const auto answer = client.Get("/boom");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 500);
    EXPECT_NE(answer->body.find("broken"), std::string::npos);
}

TEST(FakeHttpService, DelayHoldsTheAnswerBack)
{
    FakeHttpService service;
    FakeResponse slow = FakeResponse::text("late");
    slow.delay = std::chrono::milliseconds(300);
    service.on("GET", "/slow", slow);
    FakeResponse very_slow = FakeResponse::text("never");
    very_slow.delay = std::chrono::minutes(5);
    service.on("GET", "/stuck", very_slow);

    auto client = client_for(service);
    const auto start = std::chrono::steady_clock::now();
    const auto answer = client.Get("/slow");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "late");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));

    // A client that gives up first sees no answer; the service still stops at once.
    httplib::Client impatient(service.base_url());
    impatient.set_read_timeout(std::chrono::milliseconds(100));
    EXPECT_FALSE(impatient.Get("/stuck"));
}

TEST(FakeHttpService, StreamsChunksWithoutContentLength)
{
    FakeHttpService service;
    FakeResponse streamed;
    streamed.content_type = "application/octet-stream";
    streamed.chunks = {"first-", "", "second-", "third"};
    streamed.chunk_delay = std::chrono::milliseconds(10);
    streamed.chunked = true;
    service.on("GET", "/file.pbf", streamed);

    auto client = client_for(service);
    const auto answer = client.Get("/file.pbf");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "first-second-third");
    EXPECT_FALSE(answer->has_header("Content-Length"));
    EXPECT_EQ(answer->get_header_value("Transfer-Encoding"), "chunked");
}

TEST(FakeHttpService, StreamsChunksWithContentLength)
{
    FakeHttpService service;
    FakeResponse streamed;
    streamed.chunks = {"0123456789", "abcdef", "XYZ"};
    streamed.chunk_delay = std::chrono::milliseconds(10);
    service.on("GET", "/file.pbf", streamed);

    auto client = client_for(service);
    std::string received;
    std::vector<std::uint64_t> progress;
    const auto answer = client.Get(
        "/file.pbf",
        [&](const char* data, std::size_t size) {
            received.append(data, size);
            return true;
        },
        [&](std::uint64_t current, std::uint64_t total) {
            progress.push_back(total);
            return current <= total;
        });
    ASSERT_TRUE(answer);
    EXPECT_EQ(received, "0123456789abcdefXYZ");
    EXPECT_EQ(answer->get_header_value("Content-Length"), "19");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 19U);
}

} // namespace
} // namespace testing_kit
