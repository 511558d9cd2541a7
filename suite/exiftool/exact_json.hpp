#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace suite {

// Parses ExifTool's "-json" answer so that every value keeps the text ExifTool meant: numbers
// come back as their raw digits ("1.50" stays "1.50", not 1.5), true and false as the texts
// "true" and "false"; strings, null, lists and objects as they are. Throws
// std::runtime_error for text that is not JSON.
[[nodiscard]] nlohmann::json parse_exiftool_json(std::string_view text);

// Returns a member of an ExifTool object as text: a string as it is, a list as its items joined
// with ", ", nothing for a missing or null member.
[[nodiscard]] std::optional<std::string> member_text(const nlohmann::json& object, const std::string& key);

// Returns a member as a list of texts: a list's items, a single value as one item, none when
// missing or null.
[[nodiscard]] std::vector<std::string> member_list(const nlohmann::json& object, const std::string& key);

// Pairs the objects of a batch answer with the paths that were asked for, by each object's
// "SourceFile" (never by position): returns path -> object for every asked path that has one;
// `surplus` (when given) receives the objects whose SourceFile was not asked for.
[[nodiscard]] std::map<std::string, nlohmann::json> index_by_source_file(const nlohmann::json& answer,
                                                                         const std::vector<std::string>& paths,
                                                                         std::vector<nlohmann::json>* surplus = nullptr);

} // namespace suite
