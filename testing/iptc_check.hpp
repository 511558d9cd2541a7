#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace testing_kit {

// What a photo's IPTC looks like to the real ExifTool, taken before and after a write to tell
// what the write changed besides the fields it wrote.
struct IptcState {
    nlohmann::json datasets;           // "-json -G1 -a -IPTC:all", keyed "Group1:Tag" ("IPTC2:City")
    std::set<std::string> warnings;    // the lines of "-validate -warning -a", without the count line
    std::vector<std::string> mwg_keywords;  // "-use MWG -MWG:Keywords" as a list
};

// Returns the IPTC state of `file`. Throws std::runtime_error when ExifTool fails.
[[nodiscard]] IptcState iptc_state(const std::filesystem::path& file);

// Returns, sorted, the IPTC keys that differ between `before` and `after` other than the tags in
// `written` ("IPTC:City"), the UTF-8 marker "IPTC:CodedCharacterSet" and the record versions
// ExifTool adds with the first dataset of a record the photo lacked.
[[nodiscard]] std::vector<std::string> unwritten_iptc_changes(const IptcState& before, const IptcState& after,
                                                              const std::vector<std::string>& written);

// Returns, sorted, the validation warnings of `after` that `before` lacks.
[[nodiscard]] std::vector<std::string> new_warnings(const IptcState& before, const IptcState& after);

// Returns whether `state` shows an empty keyword, in its IPTC datasets or to MWG readers.
[[nodiscard]] bool has_empty_keyword(const IptcState& state);

} // namespace testing_kit
