#pragma once

#include "platform/utf8.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ortelo {

// What the AI analysis of one photo gave: either an error text alone, or a description,
// keywords and, when the service gave one, a quality verdict.
struct AiResult {
    std::optional<std::string> error{};       // set on failure; the other members are then empty
    std::string description{};                // at most 300 characters
    std::vector<std::string> keywords{};
    std::optional<nlohmann::json> quality{};  // the answer's "quality" member unchanged, when present

    // Returns whether the analysis succeeded.
    [[nodiscard]] bool ok() const noexcept { return !error.has_value(); }
    // Returns a failure record with this text.
    [[nodiscard]] static AiResult failure(std::string text);
};

// An answer whose JSON object has the wrong shape (not an object, a description that is not a text).
class AiAnswerShapeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Returns the JSON text inside an answer: the object of the first fenced block ("```json {...}```",
// the word json optional), else the text from the first "{" to the last "}", else the answer itself.
[[nodiscard]] std::string extract_ai_json(std::string_view raw);

// Parses the answer's JSON text; when it is not valid JSON, closes what a cut-off answer left open
// (trailing commas dropped, a missing double quote, then "]" and "}" as counted) and tries again,
// logging the salvage. Returns nothing when both fail.
[[nodiscard]] std::optional<nlohmann::json> parse_ai_json(const std::string& json_text);

// Returns the result record of a parsed answer: the description (cut to 297 characters + "..."
// when longer than 300), the non-empty keywords as trimmed texts, and the quality when present.
// Throws AiAnswerShapeError when the value is not an object or its description is not a text.
[[nodiscard]] AiResult ai_result_from_json(const nlohmann::json& answer);

using platform::first_characters;

// Returns the number of characters (code points) of a UTF-8 text.
[[nodiscard]] std::size_t character_count(std::string_view text) noexcept;

} // namespace ortelo
