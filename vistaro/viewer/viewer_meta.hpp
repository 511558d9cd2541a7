#pragma once

#include "vistaro/store/image_list.hpp"
#include "vistaro/viewer/viewer_page.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace vistaro {

// Returns the page values of image `idx` (`viewer_meta`): the record's name, path, location,
// keywords, description, rating, size, position and people, its date as display text.
[[nodiscard]] ViewerMeta make_viewer_meta(std::size_t idx, const ImageRecord& record);

// Returns a viewer window's title: the file name with every character outside ASCII (and every
// byte that is not UTF-8) written as "?".
[[nodiscard]] std::string viewer_title(std::string_view name);

} // namespace vistaro
