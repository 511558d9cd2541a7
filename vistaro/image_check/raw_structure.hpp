#pragma once

#include <optional>
#include <string>

namespace vistaro {

// Judges a raw camera file by its structure alone, through exiv2 (no pixel decoded): the file
// fails when it is empty or cannot be read, when it is not a photo by its content, when exiv2
// cannot read its directories, or when the image data a directory points to (strip or tile
// offsets plus their byte counts, and the JPEG thumbnail's offset plus length) runs past the end
// of the file. Returns nothing for a sound file, else the reason. Never throws.
[[nodiscard]] std::optional<std::string> raw_structure_fault(const std::string& filepath) noexcept;

} // namespace vistaro
