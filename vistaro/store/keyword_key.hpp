#pragma once

#include <string>
#include <string_view>

namespace vistaro {

// Returns a UTF-8 text in Unicode lower case (GLib's mapping), the form by which keywords are
// indexed and texts are compared without case; bytes that are not UTF-8 are first replaced by
// U+FFFD.
[[nodiscard]] std::string unicode_lower(std::string_view text);

} // namespace vistaro
