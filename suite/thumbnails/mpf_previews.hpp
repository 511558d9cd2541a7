#pragma once

#include <string>
#include <vector>

namespace suite {

// Largest preview mpf_previews reads, in bytes.
inline constexpr std::size_t MPF_PREVIEW_MAX_BYTES = 16 * 1024 * 1024;

// Returns the bytes of each further image that a JPEG's own MPF index (an APP2 "MPF" segment
// before the image data) names, in the index's order: the previews cameras and phones store after
// the photo. Entries that point outside the file, are empty or larger than MPF_PREVIEW_MAX_BYTES,
// or do not start as a JPEG are left out. Returns none for a file without such an index, one that
// is not a JPEG, or one that cannot be read. Reads only the segments before the image data and
// the previews themselves; never throws.
[[nodiscard]] std::vector<std::string> mpf_previews(const std::string& filepath) noexcept;

} // namespace suite
