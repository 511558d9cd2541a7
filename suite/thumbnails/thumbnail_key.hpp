#pragma once

#include <string>
#include <string_view>

namespace suite {

// Returns the file name of a photo's thumbnail of a width in the thumbnail folder: the
// lower-case hex MD5 of the UTF-8 text "<path key>|<width>" and ".jpg" (36 characters). The path
// key is normalise_path of the path, so every program names a photo's thumbnail alike; nothing of
// the photo file is looked at, and its modification time is not part of the name.
[[nodiscard]] std::string thumb_cache_key(const std::string& filepath, int width);

// Returns whether a file name has the form of a thumbnail: 32 lower-case hex digits and ".jpg".
[[nodiscard]] bool is_thumbnail_file_name(std::string_view name) noexcept;

} // namespace suite
