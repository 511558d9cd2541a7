#pragma once

#include <string>
#include <string_view>

namespace ortelo::windows {

// Returns why the Rating row's text cannot be written ("" when it can): the row takes nothing
// (the photo keeps its rating) or a whole number from 0 to 5, as the suite writes ratings.
[[nodiscard]] std::string rating_refusal(std::string_view text);

} // namespace ortelo::windows
