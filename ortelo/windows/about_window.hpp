#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tk/interp.hpp"

namespace ortelo::windows {

// The name of ExifTool's author, as ExifTool's own documentation gives it.
inline constexpr std::string_view EXIFTOOL_AUTHOR = "Phil Harvey";

// Returns the About window's credit rows (label, value) in display order; the ExifTool row reads
// "v" + `exiftool_version` + " by " + EXIFTOOL_AUTHOR.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> about_credits(std::string_view exiftool_version);

// Help > About...: builds and shows the modal "About Ortelo" window over `parent` with the
// program name and version, the credit rows, the description and the disclaimer; its OK button
// and the close button destroy it. Returns the window's path at once. The caller asks ExifTool for
// `exiftool_version` ("unknown" when it could not) before calling. Throws tk::TclError when Tk
// refuses the window.
std::string show_about_window(tk::Interp& interp, std::string_view parent, std::string_view exiftool_version);

} // namespace ortelo::windows
