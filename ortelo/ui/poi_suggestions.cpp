/*
 * Filters stored names by a typed fragment, lowering both sides so case does not matter, and stops
 * scanning at the limit.
 */
#include "ortelo/ui/poi_suggestions.hpp"

#include "platform/text.hpp"
#include "platform/utf8.hpp"

namespace ortelo::ui {

std::vector<std::string> match_suggestions(const std::vector<std::string>& names, std::string_view typed)
{
    std::vector<std::string> matches;
    const std::string key = platform::unicode_lower(platform::trim(typed));
    // An empty key is found in every string, so without this exit blanks would offer the first
    // stored names.
    if (key.empty()) {
        return matches;
    }
    for (const auto& name : names) {
        if (platform::unicode_lower(name).find(key) != std::string::npos) {
            matches.push_back(name);
            if (matches.size() == MAX_POI_SUGGESTIONS) {
                break;
            }
        }
    }
    return matches;
}

} // namespace ortelo::ui
