#include "ortelo/core/chat_client.hpp"

#include "ortelo/core/settings.hpp"
#include "suite/http/http_client.hpp"
#include "platform/text.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <mutex>
#include <random>
#include <thread>
#include <utility>

namespace ortelo {

namespace {

// The largest chat answer kept: far above any answer of ai_max_tokens tokens.
constexpr std::size_t MAX_CHAT_ANSWER_BYTES = 2 * 1024 * 1024;

// Returns the number a whole text spells, or nothing.
std::optional<double> number_of(const std::string& text)
{
    const std::string value = platform::trimmed(text);
    double number = 0.0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (value.empty() || error != std::errc{} || end != value.data() + value.size() || !std::isfinite(number)) {
        return std::nullopt;
    }
    return number;
}

// Returns the seconds a "retry-after-ms" or "retry-after" header asks for, or nothing.
std::optional<double> asked_wait(const std::optional<std::string>& retry_after_ms,
                                 const std::optional<std::string>& retry_after, std::time_t now)
{
    if (retry_after_ms) {
        if (const auto ms = number_of(*retry_after_ms)) {
            return *ms / 1000.0;
        }
    }
    if (!retry_after) {
        return std::nullopt;
    }
    if (const auto seconds = number_of(*retry_after)) {
        return *seconds;
    }
    const std::time_t when = curl_getdate(retry_after->c_str(), nullptr);
    if (when < 0) {
        return std::nullopt;
    }
    return std::difftime(when, now);
}

// Returns whether an answer with this status (and headers) deserves another try.
bool should_retry(const suite::HttpResponse& response)
{
    if (const auto header = response.header("x-should-retry")) {
        if (*header == "true") {
            return true;
        }
        if (*header == "false") {
            return false;
        }
    }
    const int status = response.status;
    return status == 408 || status == 409 || status == 429 || status >= 500;
}

// Returns the message a JSON error body gives ({"error": "..."}, {"error": {"message": "..."}}
// or {"message": "..."}), or "" when it gives none.
std::string service_message(const std::string& body)
{
    const nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
    if (!parsed.is_object()) {
        return {};
    }
    const auto text_of = [](const nlohmann::json& object, const char* key) -> std::string {
        const auto found = object.find(key);
        return found != object.end() && found->is_string() ? platform::trimmed(found->get<std::string>()) : "";
    };
    if (const auto error = parsed.find("error"); error != parsed.end()) {
        if (error->is_string()) {
            return platform::trimmed(error->get<std::string>());
        }
        if (error->is_object()) {
            return text_of(*error, "message");
        }
    }
    return text_of(parsed, "message");
}

// Returns the failure text of an error answer: the service's own message with the status
// ("Invalid API key (HTTP 401)") when its JSON body gives one, else the status and the body.
std::string status_error_text(const suite::HttpResponse& response)
{
    const std::string body = platform::trimmed(response.body);
    const std::string code = "Error code: " + std::to_string(response.status);
    if (body.empty()) {
        return code;
    }
    if (nlohmann::json::accept(body)) {
        const std::string message = service_message(body);
        if (!message.empty()) {
            return message + " (HTTP " + std::to_string(response.status) + ")";
        }
        return code + " - " + body;
    }
    return body;
}

// Returns a number in [0, 1) from this thread's generator.
double thread_random()
{
    thread_local std::mt19937_64 generator{std::random_device{}()};
    return std::uniform_real_distribution<double>{0.0, 1.0}(generator);
}

} // namespace

std::chrono::milliseconds chat_retry_wait(const std::optional<std::string>& retry_after_ms,
                                          const std::optional<std::string>& retry_after, int earlier_retries,
                                          double random, std::time_t now)
{
    if (const auto asked = asked_wait(retry_after_ms, retry_after, now); asked && *asked > 0.0 && *asked <= 60.0) {
        return std::chrono::milliseconds{static_cast<long long>(std::llround(*asked * 1000.0))};
    }
    const double base = std::min(0.5 * std::pow(2.0, std::min(earlier_retries, 1000)), 8.0);
    const double seconds = std::max(0.0, base * (1.0 - 0.25 * std::clamp(random, 0.0, 1.0)));
    return std::chrono::milliseconds{static_cast<long long>(std::llround(seconds * 1000.0))};
}

ChatClient::ChatClient(std::string api_key, std::string base_url)
    : api_key_(std::move(api_key)), base_url_(std::move(base_url))
{
}

nlohmann::json ChatClient::create_completion(const nlohmann::ordered_json& body, const ChatRequestPolicy& policy) const
{
    std::string url = base_url_;
    while (!url.empty() && url.back() == '/') {
        url.pop_back();
    }
    suite::HttpRequest request;
    request.method = suite::HttpMethod::Post;
    request.url = url + "/chat/completions";
    request.headers = {{"Authorization", "Bearer " + api_key_},
                       {"Content-Type", "application/json"},
                       {"Accept", "application/json"}};
    request.body = body.dump();
    request.timeout = policy.timeout;
    request.connect_timeout = policy.connect_timeout;
    request.max_body_bytes = MAX_CHAT_ANSWER_BYTES;

    for (int retries = 0;; ++retries) {
        const bool last_try = retries >= policy.max_retries;
        std::optional<suite::HttpResponse> response;
        std::string failure;
        try {
            response = suite::http_fetch(request);
        } catch (const suite::HttpError& error) {
            switch (error.kind()) {
            case suite::HttpErrorKind::Timeout:
                failure = "Request timed out.";
                break;
            case suite::HttpErrorKind::InsecureUrl:
            case suite::HttpErrorKind::InvalidUrl:
                throw ChatRequestError{std::string{"AI endpoint not allowed: "} + error.what()};
            case suite::HttpErrorKind::TooLarge:
                throw ChatRequestError{std::string{"AI service answer too large: "} + error.what()};
            default:
                failure = "Connection error.";
                break;
            }
        }
        if (response && response->status >= 200 && response->status <= 299) {
            auto answer = nlohmann::json::parse(response->body, nullptr, false);
            if (answer.is_discarded()) {
                throw ChatRequestError{"AI service answer is not valid JSON"};
            }
            return answer;
        }
        if (response && !should_retry(*response)) {
            throw ChatRequestError{status_error_text(*response)};
        }
        if (last_try) {
            throw ChatRequestError{response ? status_error_text(*response) : failure};
        }
        const auto wait = chat_retry_wait(response ? response->header("retry-after-ms") : std::nullopt,
                                          response ? response->header("retry-after") : std::nullopt, retries,
                                          policy.random ? policy.random() : thread_random(), std::time(nullptr));
        if (policy.sleep) {
            policy.sleep(wait);
        } else {
            std::this_thread::sleep_for(wait);
        }
    }
}

std::shared_ptr<const ChatClient> chat_client_for(const std::string& api_key, const std::string& endpoint_setting)
{
    // _ai_client and _ai_client_key: built on first use, replaced when the key or endpoint changes.
    static std::mutex cache_lock;
    static std::shared_ptr<const ChatClient> cached_client;
    static std::pair<std::string, std::string> cached_key;

    const std::lock_guard lock{cache_lock};
    const std::pair<std::string, std::string> wanted{api_key, endpoint_setting};
    if (!cached_client || cached_key != wanted) {
        const std::string base = endpoint_setting.empty() ? std::string{DEFAULT_AI_ENDPOINT} : endpoint_setting;
        cached_client = std::make_shared<const ChatClient>(api_key, base);
        cached_key = wanted;
    }
    return cached_client;
}

} // namespace ortelo
