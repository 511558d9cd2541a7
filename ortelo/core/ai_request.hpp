#pragma once

#include "ortelo/core/ai_answer.hpp"
#include "ortelo/core/chat_client.hpp"
#include "ortelo/core/geo_info.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace ortelo {

// The error text when no AI key is set.
inline constexpr std::string_view AI_NO_KEY_ERROR = "No API key configured (Settings > AI)";
// The error text when the answer is empty because the model ran out of tokens.
inline constexpr std::string_view AI_TRUNCATED_ERROR =
    "AI response truncated (max_tokens too low for this model). Try increasing image compression.";
// The error text when the answer is empty for another reason.
inline constexpr std::string_view AI_EMPTY_ERROR = "AI returned empty response";
// The start of the error text when the answer holds no usable JSON.
inline constexpr std::string_view AI_NOT_JSON_ERROR = "AI response is not valid JSON: ";

// What ai_analyze_image uses besides the settings; tests and callers may replace parts.
struct AiRequestOptions {
    ChatRequestPolicy policy{};                                    // time-outs, retries, waits
    std::function<void(const std::string& filepath)> flag_corrupt{};  // told of a photo that cannot be read;
                                                                      // empty: the corrupt-image registry
};

// Sends one photo, shrunk to a JPEG, with what is known of its place to the chat service set in
// S (ai_api_key, ai_endpoint, ai_model, ai_max_image_px, ai_max_tokens, ai_language) and returns
// its description, keywords and quality, or an error record; never throws. A photo that cannot be
// opened or decoded is handed to options.flag_corrupt (by default _flag_corrupt); one the image
// library refuses (not a photo, too many pixels) only fails. The key is sent only over HTTPS (or to
// this computer) and is removed from every error text and log line.
[[nodiscard]] AiResult ai_analyze_image(const std::filesystem::path& filepath,
                                        const std::optional<GeoInfo>& geo_info = std::nullopt,
                                        const AiRequestOptions& options = {}) noexcept;

// Returns the request body for a model, prompt and image: "model", "messages" (one user message:
// the image part, then the text part), "temperature" (1 for models whose name holds "kimi" in any
// case, else 0.6), "max_tokens" and, for kimi models only, "chat_template_kwargs" {"thinking": false}.
[[nodiscard]] nlohmann::ordered_json ai_request_body(const std::string& model, const std::string& image_url,
                                                     const std::string& prompt, long long max_tokens);

// Returns `text` with every occurrence of `secret` replaced by "***" (unchanged for an empty secret).
[[nodiscard]] std::string redact_secret(std::string text, const std::string& secret);

} // namespace ortelo
