#pragma once

#include "tagmend/engine/cache_tab_view.hpp"

#include <cstddef>
#include <string>

namespace tagmend {

// Returns a count of the cache tab's texts: decimal with "," between groups of three digits.
[[nodiscard]] std::string count_text(std::size_t value);

// Returns "{done} / {total}" with both counts as count_text writes them.
[[nodiscard]] std::string of_text(std::size_t done, std::size_t total);

// Returns the line that opens every action's closing lines: a line break and 40 "─" (U+2500).
[[nodiscard]] std::string closing_rule();

// From any thread: posts one log line of `text` with `tag` to the tab.
void post_log(CacheTabView& tab, std::string text, std::string tag);

} // namespace tagmend
