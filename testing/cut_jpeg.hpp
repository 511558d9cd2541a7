#pragma once

#include <string>
#include <string_view>

namespace testing_kit {

// Returns `jpeg` with its (last) scan's coded data cut to half and the end-of-image marker
// appended, as a writer stopped mid-file and a careless mend leave it: both end markers are
// right, the picture is not. Throws std::invalid_argument when `jpeg` has no scan.
[[nodiscard]] std::string cut_scan_keeping_end_marker(std::string_view jpeg);

// Returns whether libvips decodes `jpeg` at full size with neither an error nor a warning of
// the JPEG decoder.
[[nodiscard]] bool decodes_whole(std::string_view jpeg);

} // namespace testing_kit
