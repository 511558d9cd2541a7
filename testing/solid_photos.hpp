#pragma once

#include <array>
#include <filesystem>

namespace testing_kit {

// A colour as 8-bit red, green and blue.
using Rgb = std::array<double, 3>;

// Writes a JPEG of `width` x `height` filled with `colour` (no metadata) to `file`, replacing any
// file there through a new file renamed over it, so the photo gets a new file time and inode as
// an editor's save gives it; returns `file`. Throws std::runtime_error when libvips cannot write.
std::filesystem::path write_solid_jpeg(const std::filesystem::path& file, int width, int height, const Rgb& colour);

// Returns the average colour of an image file's pixels as libvips decodes it (grey counts in all
// three channels). Throws std::runtime_error when it cannot be decoded.
[[nodiscard]] Rgb average_colour(const std::filesystem::path& file);

} // namespace testing_kit
