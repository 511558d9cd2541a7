#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tk/interp.hpp"

namespace ortelo::windows {

// One block of the Explain window's text: its style tag ("h1", "h2" or "body") and its text.
struct ExplainBlock {
    std::string_view tag;
    std::string_view text;
};

// Returns the Explain window's fixed content in display order.
[[nodiscard]] const std::vector<ExplainBlock>& explain_content();

// Help > Explain...: builds and shows the modal "How Ortelo Works" window over `parent` with the
// fixed text in a read-only text area and an OK button that destroys it. Returns the window's
// path at once. Throws tk::TclError when Tk refuses the window.
std::string show_explain_window(tk::Interp& interp, std::string_view parent);

} // namespace ortelo::windows
