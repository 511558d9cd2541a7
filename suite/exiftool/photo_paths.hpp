#pragma once

#include "suite/exiftool/exiftool_runner.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace suite {

// What the path check says about one photo path.
enum class PathVerdict {
    ok,          // usable: given to ExifTool in its normal form
    line_break,  // holds CR, LF or NUL: refused, counted as failed
    not_utf8,    // not valid UTF-8: skipped (ExifTool's answer could not name it back)
    empty,       // empty text
};

// Returns the verdict for one path text.
[[nodiscard]] PathVerdict check_photo_path(std::string_view path) noexcept;

// One photo path as a caller gave it and as ExifTool gets it.
struct PhotoPath {
    std::string given;     // the caller's text, by which the caller keys its results
    std::string for_tool;  // absolute and lexically normal: what ExifTool gets and names in "SourceFile"
};

// The paths of one ExifTool call, sorted into usable and refused ones.
struct PhotoPaths {
    std::vector<PhotoPath> usable;         // in the given order
    std::vector<std::string> refused;      // given texts that hold CR, LF or NUL, or are empty
    std::vector<std::string> skipped;      // given texts that are not valid UTF-8

    // Returns the ExifTool texts of the usable paths, in order.
    [[nodiscard]] std::vector<std::string> for_tool() const;
    // Returns the number of paths that will not reach ExifTool.
    [[nodiscard]] std::size_t left_out() const noexcept { return refused.size() + skipped.size(); }
};

// Checks and normalises the paths of one call. Writes one warning line per refused or skipped
// path to `log` (when set); the line shows the path with its bad bytes escaped.
[[nodiscard]] PhotoPaths prepare_photo_paths(const std::vector<std::string>& paths, const ExiftoolLog& log = {});

// Returns a path text safe to show on one log line: control characters and bytes that are not
// UTF-8 written as \xNN.
[[nodiscard]] std::string printable_path(std::string_view path);

} // namespace suite
