#include "ortelo/core/ai_answer.hpp"

#include "ortelo/core/run_log.hpp"
#include "suite/py_format.hpp"
#include "platform/text.hpp"

#include <algorithm>

namespace ortelo {

namespace {

// Returns whether a byte is white space as the answer's patterns see it.
bool is_space(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Returns whether a byte starts a character (is not a UTF-8 continuation byte).
bool starts_character(char c) noexcept
{
    return (static_cast<unsigned char>(c) & 0xC0U) != 0x80U;
}

// Returns the JSON object of a fenced block starting at `fence` (three backticks), or nothing.
std::optional<std::string_view> fenced_object_at(std::string_view raw, std::size_t fence)
{
    // The word json is optional; try with it first, then without.
    for (const bool with_word : {true, false}) {
        std::size_t at = fence + 3;
        if (with_word) {
            if (raw.compare(at, 4, "json") != 0) {
                continue;
            }
            at += 4;
        }
        while (at < raw.size() && is_space(raw[at])) {
            ++at;
        }
        if (at >= raw.size() || raw[at] != '{') {
            continue;
        }
        // The shortest text from "{" to a "}" that is followed by optional space and a fence.
        for (std::size_t close = raw.find('}', at); close != std::string_view::npos; close = raw.find('}', close + 1)) {
            std::size_t after = close + 1;
            while (after < raw.size() && is_space(raw[after])) {
                ++after;
            }
            if (raw.compare(after, 3, "```") == 0) {
                return raw.substr(at, close + 1 - at);
            }
        }
    }
    return std::nullopt;
}

// Returns the text of a JSON value as a keyword.
std::string keyword_text(const nlohmann::json& value)
{
    if (value.is_string()) {
        return value.get<std::string>();
    }
    if (value.is_boolean()) {
        return value.get<bool>() ? "True" : "False";
    }
    if (value.is_number_integer()) {
        return value.dump();
    }
    if (value.is_number_float()) {
        return suite::float_repr(value.get<double>());
    }
    return value.dump();
}

// Returns whether a JSON value counts as empty (an empty text, zero, false, null, [] or {}).
bool is_empty_value(const nlohmann::json& value)
{
    if (value.is_null()) {
        return true;
    }
    if (value.is_string()) {
        return value.get_ref<const std::string&>().empty();
    }
    if (value.is_array() || value.is_object()) {
        return value.empty();
    }
    if (value.is_boolean()) {
        return !value.get<bool>();
    }
    if (value.is_number()) {
        return value.get<double>() == 0.0;
    }
    return false;
}

} // namespace

AiResult AiResult::failure(std::string text)
{
    AiResult result;
    result.error = std::move(text);
    return result;
}

std::string extract_ai_json(std::string_view raw)
{
    for (std::size_t fence = raw.find("```"); fence != std::string_view::npos; fence = raw.find("```", fence + 1)) {
        if (const auto object = fenced_object_at(raw, fence)) {
            return std::string{*object};
        }
    }
    const auto open = raw.find('{');
    const auto close = raw.rfind('}');
    if (open != std::string_view::npos && close != std::string_view::npos && close > open) {
        return std::string{raw.substr(open, close + 1 - open)};
    }
    return std::string{raw};
}

std::optional<nlohmann::json> parse_ai_json(const std::string& json_text)
{
    auto parsed = nlohmann::json::parse(json_text, nullptr, false);
    if (!parsed.is_discarded()) {
        return parsed;
    }
    std::string fixed = json_text;
    while (!fixed.empty() && is_space(fixed.back())) {
        fixed.pop_back();
    }
    while (!fixed.empty() && fixed.back() == ',') {
        fixed.pop_back();
    }
    if (std::count(fixed.begin(), fixed.end(), '"') % 2 == 1) {
        fixed += '"';
    }
    const auto open_brackets = std::count(fixed.begin(), fixed.end(), '[') - std::count(fixed.begin(), fixed.end(), ']');
    const auto open_braces = std::count(fixed.begin(), fixed.end(), '{') - std::count(fixed.begin(), fixed.end(), '}');
    if (open_brackets > 0) {
        fixed.append(static_cast<std::size_t>(open_brackets), ']');
    }
    if (open_braces > 0) {
        fixed.append(static_cast<std::size_t>(open_braces), '}');
    }
    parsed = nlohmann::json::parse(fixed, nullptr, false);
    if (parsed.is_discarded()) {
        return std::nullopt;
    }
    log().info("AI: salvaged truncated JSON ({} chars)", character_count(json_text));
    return parsed;
}

AiResult ai_result_from_json(const nlohmann::json& answer)
{
    if (!answer.is_object()) {
        throw AiAnswerShapeError{"AI response is not a JSON object"};
    }
    AiResult result;
    if (const auto found = answer.find("description"); found != answer.end()) {
        if (!found->is_string()) {
            throw AiAnswerShapeError{"AI response description is not a text"};
        }
        result.description = found->get<std::string>();
    }
    if (character_count(result.description) > 300) {
        result.description = first_characters(result.description, 297) + "...";
    }
    if (const auto found = answer.find("keywords"); found != answer.end() && found->is_array()) {
        for (const auto& entry : *found) {
            if (!is_empty_value(entry)) {
                result.keywords.push_back(platform::trimmed(keyword_text(entry)));
            }
        }
    }
    if (const auto found = answer.find("quality"); found != answer.end()) {
        result.quality = *found;
    }
    return result;
}

std::size_t character_count(std::string_view text) noexcept
{
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), starts_character));
}

} // namespace ortelo
