#pragma once

// What several benchmarks share: camera-like photo files and the reference tools run on every core.
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

// Returns the number of reference processes and workers: one per core.
[[nodiscard]] unsigned cores();

// Makes four photo-like 4000x3000 JPEGs (smooth texture, about the size of a camera file, a
// make and a capture date), with or without a 160x120 EXIF preview, and copies them to `count`
// files "photo_NNN.jpg" in `folder`; returns their paths. Throws std::runtime_error when ExifTool
// cannot tag them.
std::vector<std::string> make_camera_jpegs(const std::filesystem::path& folder, int count, bool preview);

// Makes thumbnails of every file at most `width` wide with vipsthumbnail told to shrink only
// (`--size "WIDTHx>"`: a smaller photo keeps its size, as the suite's thumbnails do): one process
// per core, each with one vips thread and its share of the files, written to `out`. Throws
// std::runtime_error when one fails.
void vipsthumbnail_all(const std::vector<std::string>& files, int width, const std::filesystem::path& out);

} // namespace bench
