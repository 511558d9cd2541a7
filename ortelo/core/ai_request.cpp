#include "ortelo/core/ai_request.hpp"

#include "ortelo/core/ai_image.hpp"
#include "ortelo/core/ai_prompt.hpp"
#include "ortelo/core/corrupt_registry.hpp"
#include "ortelo/core/run_log.hpp"
#include "ortelo/core/settings.hpp"
#include "suite/thumbnails/image_library.hpp"
#include "platform/text.hpp"

#include <algorithm>
#include <cctype>

namespace ortelo {

namespace {

// Returns the text setting `key`, or `fallback` when it is missing or not a text.
std::string text_setting(std::string_view key, std::string_view fallback)
{
    try {
        return S.text(key);
    } catch (...) {
        return std::string{fallback};
    }
}

// Returns the numeric setting `key` as a whole number, or `fallback` when it is missing or not a number.
long long whole_setting(std::string_view key, long long fallback)
{
    try {
        return std::llround(S.number(key));
    } catch (...) {
        return fallback;
    }
}

// Returns whether the model name holds "kimi" in any letter case.
bool is_kimi(std::string model)
{
    return platform::ascii_lower(model).find("kimi") != std::string::npos;
}

// The steps after the key check; may throw, the caller turns that into an error record.
AiResult analyze(const std::filesystem::path& filepath, const std::optional<GeoInfo>& geo_info,
                 const AiRequestOptions& options, const std::string& api_key)
{
    const std::string path = filepath.string();
    auto failed = [&](const std::string& text) {
        const std::string safe = redact_secret(text, api_key);
        log().error("AI analysis failed for {}: {}", path, safe);
        return AiResult::failure(safe);
    };

    AiImage image;
    try {
        // A size below one pixel would send a dot and write the model's guess into the photo.
        const long long max_px = whole_setting("ai_max_image_px", 1024);
        image = prepare_ai_image(filepath, static_cast<int>(max_px < 1 ? 1024 : std::min<long long>(max_px, 1 << 20)));
    } catch (const AiImageUnreadable& error) {
        if (options.flag_corrupt) {
            options.flag_corrupt(path);
        } else {
            _flag_corrupt(path);
        }
        return failed(error.what());
    } catch (const AiImageNotEncodable& error) {
        return failed(error.what());
    } catch (const suite::ImageRefused& error) {
        // Not a damaged photo: never flagged as corrupt.
        return failed(error.what());
    }

    const std::string prompt = build_ai_prompt(geo_info, text_setting("ai_language", "English"));
    const auto client = chat_client_for(api_key, text_setting("ai_endpoint", ""));
    const std::string model = text_setting("ai_model", "kimi-k2.5");
    const auto body = ai_request_body(model, jpeg_data_url(image.jpeg), prompt, whole_setting("ai_max_tokens", 4096));
    image = {};

    nlohmann::json answer;
    try {
        answer = client->create_completion(body, options.policy);
    } catch (const ChatRequestError& error) {
        return failed(error.what());
    }

    const auto choices = answer.is_object() ? answer.find("choices") : answer.end();
    if (!answer.is_object() || choices == answer.end() || !choices->is_array() || choices->empty()) {
        return failed("AI response has no choices");
    }
    const auto& choice = choices->front();
    std::string content;
    std::string finish_reason;
    if (choice.is_object()) {
        if (const auto message = choice.find("message"); message != choice.end() && message->is_object()) {
            if (const auto text = message->find("content"); text != message->end() && text->is_string()) {
                content = text->get<std::string>();
            }
        }
        if (const auto finish = choice.find("finish_reason"); finish != choice.end() && finish->is_string()) {
            finish_reason = finish->get<std::string>();
        }
    }
    const std::string raw = platform::trimmed(content);
    if (raw.empty()) {
        return AiResult::failure(std::string{finish_reason == "length" ? AI_TRUNCATED_ERROR : AI_EMPTY_ERROR});
    }
    log().info("AI raw response ({} chars): {}", character_count(raw), redact_secret(first_characters(raw, 200), api_key));

    const std::string json_text = extract_ai_json(raw);
    const auto parsed = parse_ai_json(json_text);
    if (!parsed) {
        return AiResult::failure(redact_secret(std::string{AI_NOT_JSON_ERROR} + first_characters(json_text, 150), api_key));
    }
    try {
        return ai_result_from_json(*parsed);
    } catch (const AiAnswerShapeError& error) {
        return failed(error.what());
    }
}

} // namespace

nlohmann::ordered_json ai_request_body(const std::string& model, const std::string& image_url, const std::string& prompt,
                                       long long max_tokens)
{
    const bool kimi = is_kimi(model);
    nlohmann::ordered_json body;
    body["model"] = model;
    body["messages"] = nlohmann::ordered_json::array(
        {{{"role", "user"},
          {"content", nlohmann::ordered_json::array({{{"type", "image_url"}, {"image_url", {{"url", image_url}}}},
                                                     {{"type", "text"}, {"text", prompt}}})}}});
    if (kimi) {
        body["temperature"] = 1;
    } else {
        body["temperature"] = 0.6;
    }
    body["max_tokens"] = max_tokens;
    if (kimi) {
        body["chat_template_kwargs"] = {{"thinking", false}};
    }
    return body;
}

std::string redact_secret(std::string text, const std::string& secret)
{
    if (secret.empty()) {
        return text;
    }
    for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3)) {
        text.replace(at, secret.size(), "***");
    }
    return text;
}

AiResult ai_analyze_image(const std::filesystem::path& filepath, const std::optional<GeoInfo>& geo_info,
                          const AiRequestOptions& options) noexcept
{
    std::string api_key;
    try {
        api_key = text_setting("ai_api_key", "");
        if (api_key.empty()) {
            return AiResult::failure(std::string{AI_NO_KEY_ERROR});
        }
        return analyze(filepath, geo_info, options, api_key);
    } catch (const std::exception& error) {
        try {
            const std::string safe = redact_secret(error.what(), api_key);
            log().error("AI analysis failed for {}: {}", filepath.string(), safe);
            return AiResult::failure(safe);
        } catch (...) {
            return AiResult{std::string{"AI analysis failed"}, {}, {}, {}};
        }
    } catch (...) {
        return AiResult{std::string{"AI analysis failed"}, {}, {}, {}};
    }
}

} // namespace ortelo
