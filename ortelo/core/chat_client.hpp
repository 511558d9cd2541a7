#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace ortelo {

// A chat-completions request that failed for good (after its retries); the text is the one the
// AI window and the log show: "Error code: 429 - {...}", "Connection error.", "Request timed out.".
class ChatRequestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Time-outs, retries and waits of one chat-completions request; tests replace the waits.
struct ChatRequestPolicy {
    std::chrono::milliseconds timeout{600'000};        // the whole request
    std::chrono::milliseconds connect_timeout{5'000};  // opening the connection
    int max_retries = 2;                               // tries after the first
    std::function<void(std::chrono::milliseconds)> sleep{};  // empty: this thread sleeps
    std::function<double()> random{};                  // in [0, 1); empty: a per-thread generator
};

// Returns the wait before the next try: the answer's "retry-after-ms" or "retry-after" (seconds or
// an HTTP date) when it gives more than 0 and at most 60 seconds, else 0.5 s doubled per earlier
// retry, at most 8 s, shortened by `random` × a quarter. An HTTP date is measured from `now`.
[[nodiscard]] std::chrono::milliseconds chat_retry_wait(const std::optional<std::string>& retry_after_ms,
                                                        const std::optional<std::string>& retry_after,
                                                        int earlier_retries, double random, std::time_t now);

// An OpenAI-compatible chat-completions service reached with one key; safe to use from many
// threads at once (each thread uses its own connection).
class ChatClient {
public:
    // Makes a client for the service at `base_url` (its "/chat/completions" path) with `api_key`
    // as the bearer token. Sends nothing.
    ChatClient(std::string api_key, std::string base_url);

    // Returns the key the client sends.
    [[nodiscard]] const std::string& api_key() const noexcept { return api_key_; }
    // Returns the service's base address.
    [[nodiscard]] const std::string& base_url() const noexcept { return base_url_; }

    // Sends one chat-completions request with `body` and returns the parsed answer. A time-out, a
    // lost connection or the status 408, 409, 429 or 500 and above is tried again up to
    // policy.max_retries times (an "x-should-retry" header overrides the status rule). Throws
    // ChatRequestError with the failure text; the key never appears in it.
    [[nodiscard]] nlohmann::json create_completion(const nlohmann::ordered_json& body,
                                                   const ChatRequestPolicy& policy) const;

private:
    std::string api_key_;
    std::string base_url_;
};

// Returns the process-wide client for this key and endpoint setting (an empty endpoint means the
// default service): the cached client when both match the ones it was built with, else a new
// one that replaces it. Testing and replacing the cache is one step under its own lock.
[[nodiscard]] std::shared_ptr<const ChatClient> chat_client_for(const std::string& api_key,
                                                                const std::string& endpoint_setting);

} // namespace ortelo
