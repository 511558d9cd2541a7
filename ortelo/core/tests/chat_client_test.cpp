/*
 * Tests how the chat client waits, caches, retries and words its failures. The wait calculation
 * and the client cache are called directly; the rest goes through a fixture that sends to a fake
 * local service under a policy of two retries, whose waits land in a list instead of passing. A
 * test registers its answers first, sends, and then compares the result or error text, often with
 * the number of requests and the waits recorded.
 */
#include "ortelo/core/chat_client.hpp"

#include "suite/http/http_client.hpp"
#include "testing/fake_http_service.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <thread>

namespace ortelo {
namespace {

using namespace std::chrono_literals;
using testing_kit::FakeHttpService;
using testing_kit::FakeResponse;

TEST(ChatRetryWait, HonoursTheServiceWithinAMinuteElseBacksOff)
{
    struct Case {
        std::optional<std::string> retry_after_ms;
        std::optional<std::string> retry_after;
        int earlier_retries;
        double random;
        std::chrono::milliseconds expected;
    };
    // The service's wish is read as milliseconds first, then as seconds, and counts if it is above
    // zero and at most 60 s. Otherwise the wait is 500 ms doubled per earlier retry, capped at
    // 8000 ms, less up to a quarter by the random number: one retry and 0.5 give 1000 x (1 -
    // 0.125) = 875 ms. Six retries would give 32000 ms and hit the cap.
    const Case cases[] = {
        {"1500", std::nullopt, 0, 0.0, 1500ms},
        {std::nullopt, "2", 0, 0.9, 2000ms},
        {std::nullopt, "0.25", 1, 0.0, 250ms},
        {"oops", "3", 0, 0.0, 3000ms},
        {std::nullopt, "60", 0, 0.0, 60000ms},
        {std::nullopt, "61", 0, 0.0, 500ms},
        {std::nullopt, "0", 1, 0.0, 1000ms},
        {std::nullopt, "-5", 0, 0.0, 500ms},
        {std::nullopt, std::nullopt, 0, 1.0, 375ms},
        {std::nullopt, std::nullopt, 3, 0.0, 4000ms},
        {std::nullopt, std::nullopt, 6, 0.0, 8000ms},
        {std::nullopt, "soon", 1, 0.5, 875ms},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chat_retry_wait(c.retry_after_ms, c.retry_after, c.earlier_retries, c.random, 0), c.expected)
            << c.retry_after_ms.value_or("-") << " " << c.retry_after.value_or("-");
    }
}

TEST(ChatRetryWait, ReadsAnHttpDate)
{
    // Sun, 06 Nov 1994 08:49:37 GMT is 784111777 seconds after the epoch.
    const std::time_t now = 784111777 - 30;
    EXPECT_EQ(chat_retry_wait(std::nullopt, "Sun, 06 Nov 1994 08:49:37 GMT", 0, 0.0, now), 30s);
    // A date already past asks for nothing: the backoff holds.
    EXPECT_EQ(chat_retry_wait(std::nullopt, "Sun, 06 Nov 1994 08:49:37 GMT", 0, 0.0, now + 60), 500ms);
}

TEST(ChatClientCache, RebuildsOnlyWhenKeyOrEndpointChanges)
{
    const auto first = chat_client_for("key-1", "http://127.0.0.1:1/v1");
    EXPECT_EQ(chat_client_for("key-1", "http://127.0.0.1:1/v1"), first);
    const auto other_key = chat_client_for("key-2", "http://127.0.0.1:1/v1");
    EXPECT_NE(other_key, first);
    EXPECT_EQ(other_key->api_key(), "key-2");
    const auto other_endpoint = chat_client_for("key-2", "http://127.0.0.1:2/v1");
    EXPECT_NE(other_endpoint, other_key);
    EXPECT_EQ(other_endpoint->base_url(), "http://127.0.0.1:2/v1");
    // An empty endpoint selects the default address.
    EXPECT_EQ(chat_client_for("key-2", "")->base_url(), "https://api.moonshot.ai/v1");

    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                // With (t + i) % 3 the threads ask for k0, k1 and k2 in shifted order, so they
                // compete for the cache with different keys. The comparison proves that a caller
                // gets the client for its own key and not another thread's.
                const std::string key = "k" + std::to_string((t + i) % 3);
                EXPECT_EQ(chat_client_for(key, "")->api_key(), key);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
}

// A fake chat service with a policy that records its waits instead of sleeping.
class ChatClientTest : public ::testing::Test {
protected:
    void TearDown() override { suite::http_close_connections(); }

    // Returns a client for the fake service.
    [[nodiscard]] ChatClient client() const { return ChatClient{"sk-test-secret", service_.base_url() + "/v1/"}; }

    // Sends a small body and returns the answer.
    nlohmann::json send() { return client().create_completion({{"model", "m"}}, policy_); }

    // Returns the failure text of a request that must fail.
    std::string failure_text()
    {
        // Only ChatRequestError is caught here, so an exception of another type fails the test
        // instead of passing as text.
        try {
            (void)send();
        } catch (const ChatRequestError& error) {
            return error.what();
        }
        ADD_FAILURE() << "the request did not fail";
        return {};
    }

    // Returns an answer with this status, JSON body and headers.
    static FakeResponse status(int code, std::string body, std::vector<std::pair<std::string, std::string>> headers = {})
    {
        FakeResponse response = FakeResponse::status_only(code, std::move(body));
        response.content_type = "application/json";
        response.headers = std::move(headers);
        return response;
    }

    FakeHttpService service_;
    std::vector<std::chrono::milliseconds> waits_;
    // The number 2 is the retry limit, hence three requests at most. The random value 0.0 takes
    // nothing off the backoff, so the recorded waits can be compared exactly.
    ChatRequestPolicy policy_{2s, 2s, 2, [this](std::chrono::milliseconds wait) { waits_.push_back(wait); },
                              [] { return 0.0; }};
};

TEST_F(ChatClientTest, PostsTheBodyWithTheBearerKey)
{
    // The client's base URL ends in a slash, so this path is hit only if the two parts are joined
    // without doubling it.
    service_.on("POST", "/v1/chat/completions", FakeResponse::text(R"({"choices":[]})"));
    EXPECT_EQ(send(), nlohmann::json::parse(R"({"choices":[]})"));
    const auto requests = service_.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-test-secret");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(nlohmann::json::parse(requests[0].body), nlohmann::json({{"model", "m"}}));
}

TEST_F(ChatClientTest, RetriesRateLimitsAndServerErrorsWithTheirWaits)
{
    // Both waits are 1000 ms for different reasons: the first comes from retry-after 1, the second
    // is the backoff after one earlier retry, 500 x 2.
    service_.on_sequence("POST", "/v1/chat/completions",
                         {status(429, R"({"error":"rate"})", {{"retry-after", "1"}}), status(503, ""),
                          FakeResponse::text(R"({"ok":1})")});
    EXPECT_EQ(send(), nlohmann::json({{"ok", 1}}));
    EXPECT_EQ(waits_, (std::vector<std::chrono::milliseconds>{1000ms, 1000ms}));
    EXPECT_EQ(service_.requests().size(), 3U);
}

TEST_F(ChatClientTest, GivesUpAfterTwoRetriesWithTheStatusText)
{
    service_.on("POST", "/v1/chat/completions",
                status(429, R"({"error":{"message":"Rate limit reached","type":"rate_limit_error"}})", {{"retry-after-ms", "20"}}));
    EXPECT_EQ(failure_text(), "Rate limit reached (HTTP 429)");
    EXPECT_EQ(service_.requests().size(), 3U);
    EXPECT_EQ(waits_, (std::vector<std::chrono::milliseconds>{20ms, 20ms}));
}

TEST_F(ChatClientTest, ErrorAnswersThatAreNotRetriedFailAtOnce)
{
    struct Case {
        FakeResponse response;
        std::string text;
        std::size_t requests;
    };
    // The x-should-retry header outranks the status: false stops a 500 after one request, true
    // repeats a 400 up to three. Without it 408 and 409 are retried, while 400, 401 and 404 are
    // not. The text comes from error, error.message or message, trimmed, with the status added; if
    // none is a text, the body is quoted after the code, and an empty body leaves the code alone.
    // The plain 404 body is given as it stands.
    const Case cases[] = {
        {status(400, R"({"error":"bad image"})"), "bad image (HTTP 400)", 1},
        {status(500, R"({"error":{"message":"The server had an error","type":"server_error"}})",
                {{"x-should-retry", "false"}}),
         "The server had an error (HTTP 500)", 1},
        {status(503, R"({"message":" Service unavailable "})", {{"x-should-retry", "false"}}),
         "Service unavailable (HTTP 503)", 1},
        {status(500, R"({"error":{"code":17}})", {{"x-should-retry", "false"}}), R"(Error code: 500 - {"error":{"code":17}})", 1},
        {FakeResponse::status_only(404, "Not Found"), "Not Found", 1},
        {status(401, ""), "Error code: 401", 1},
        {status(500, "{}", {{"x-should-retry", "false"}}), "Error code: 500 - {}", 1},
        {status(400, "{}", {{"x-should-retry", "true"}}), "Error code: 400 - {}", 3},
        {status(408, "{}"), "Error code: 408 - {}", 3},
        {status(409, "{}"), "Error code: 409 - {}", 3},
    };
    for (const auto& c : cases) {
        // Requests are counted per row, so those of the row before have to go first.
        service_.clear_requests();
        service_.on("POST", "/v1/chat/completions", c.response);
        EXPECT_EQ(failure_text(), c.text);
        EXPECT_EQ(service_.requests().size(), c.requests) << c.text;
    }
}

TEST_F(ChatClientTest, TimeOutsAndLostConnectionsAreRetriedThenNamed)
{
    FakeResponse slow = FakeResponse::text("{}");
    slow.delay = 3s;
    service_.on("POST", "/v1/chat/completions", slow);
    // Well below the 3 s delay of the answer, so each of the three attempts runs out of time.
    policy_.timeout = 150ms;
    EXPECT_EQ(failure_text(), "Request timed out.");
    EXPECT_EQ(service_.requests().size(), 3U);
    EXPECT_EQ(waits_.size(), 2U);

    std::string gone_url;
    {
        // The inner scope destroys the service but keeps its address, which leaves a port where
        // nobody is expected to listen.
        FakeHttpService gone;
        gone_url = gone.base_url();
    }
    try {
        (void)ChatClient{"k", gone_url}.create_completion({}, policy_);
        FAIL() << "no error";
    } catch (const ChatRequestError& error) {
        EXPECT_STREQ(error.what(), "Connection error.");
    }
}

TEST_F(ChatClientTest, AnOversizedAnswerFailsAtOnceSayingSo)
{
    // One byte above 2 x 1024 x 1024 = 2097152, the limit named in the error. Unlike a lost
    // connection, this failure is not retried.
    service_.on("POST", "/v1/chat/completions", FakeResponse::text(std::string(2 * 1024 * 1024 + 1, ' ')));
    EXPECT_EQ(failure_text(), "AI service answer too large: The answer from " + service_.base_url() +
                                  " (HTTP 200) is larger than 2097152 bytes");
    EXPECT_EQ(service_.requests().size(), 1U);
    EXPECT_TRUE(waits_.empty());
}

TEST_F(ChatClientTest, PlainHttpToAnotherComputerIsNeverSent)
{
    try {
        (void)ChatClient{"sk-never-sent", "http://192.0.2.1/v1"}.create_completion({}, policy_);
        FAIL() << "no error";
    } catch (const ChatRequestError& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find("HTTPS"), std::string::npos) << text;
        EXPECT_EQ(text.find("sk-never-sent"), std::string::npos);
    }
    // No wait was recorded, so the refusal is final and does not enter the retry loop.
    EXPECT_TRUE(waits_.empty());
}

} // namespace
} // namespace ortelo
