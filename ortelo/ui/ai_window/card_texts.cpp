/*
 * Builds the texts of the cards from a photo's place and its analysis. A finished card shows the
 * answer when the result is ok; otherwise it falls back on the status text, and with no status on
 * an empty label without a colour.
 */
#include "ortelo/ui/ai_window/card_texts.hpp"

#include <algorithm>
#include <array>

#include "ortelo/core/palette.hpp"
#include "platform/text.hpp"

namespace ortelo::ui {

std::string location_text(const std::optional<GeoInfo>& geo_info)
{
    if (!geo_info) {
        return {};
    }
    std::string text;
    // Empty parts leave no stray comma: "Italy", "", "", "Colosseum" gives "Italy, Colosseum".
    for (const std::string* part : std::array{&geo_info->country, &geo_info->city, &geo_info->sublocation, &geo_info->poi}) {
        if (part->empty()) {
            continue;
        }
        if (!text.empty()) {
            text += ", ";
        }
        text += *part;
    }
    return text;
}

std::string result_text(const AiResult& result)
{
    std::string tags;
    const std::size_t shown = std::min<std::size_t>(3, result.keywords.size());
    for (std::size_t i = 0; i < shown; ++i) {
        std::string keyword = result.keywords[i];
        // The keywords "old_town" and "sea" become "#old town #sea".
        std::replace(keyword.begin(), keyword.end(), '_', ' ');
        if (!tags.empty()) {
            tags += ' ';
        }
        tags += '#' + keyword;
    }
    // An empty description leaves the newline at the end of the text, hence the trim that follows.
    const std::string text = tags.empty() ? result.description : tags + "\n" + result.description;
    return platform::trimmed(text);
}

ResultLabel completed_label(const std::optional<AiResult>& result, const std::string& status)
{
    if (result && result->ok()) {
        return {result_text(*result), AI_TEXT_PURPLE};
    }
    if (!status.empty()) {
        return {status, status.find("❌") != std::string::npos ? C_ERROR : C_ACCENT};
    }
    return {"", std::nullopt};
}

} // namespace ortelo::ui
